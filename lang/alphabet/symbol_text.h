// Symbol texts as the alphabets read them: the UTF-8 bytes of a cluster
// given in any charset, symbol texts over whole buffers, and the code points
// of UTF-8 text. Short texts stay in inline storage, so that looking up an
// already UTF-8 cluster allocates nothing.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// The text of a SymbolText in UTF-8: its own span when the codec is UTF-8,
// else a conversion (decoders give U+FFFD for bad input).
class SymbolKey {
public:
    explicit SymbolKey(EngineCore* engine) : engine_(engine) {}
    ~SymbolKey() {
        if (heap_.bytes) release();
    }
    SymbolKey(const SymbolKey&) = delete;
    SymbolKey& operator=(const SymbolKey&) = delete;

    // False (QU_ERR_OUT_OF_MEMORY recorded) when a conversion cannot grow.
    bool read(const SymbolText* text) {
        const ByteBuffer* buffer = text->buffer;
        uint32_t end = text->next.offset < buffer->length ? text->next.offset : buffer->length;
        uint32_t start = text->clusterStart.offset < end ? text->clusterStart.offset : end;
        uint64_t id = text->codec->id;
        if (id != QU_CHARSET_UTF8 && id != QU_CHARSET_UTF8_BOM) return convert(text, end);
        bytes_ = buffer->bytes + start;
        length_ = end - start;
        return true;
    }
    const uint8_t* bytes() const { return bytes_; }
    uint32_t length() const { return length_; }

private:
    bool convert(const SymbolText* text, uint32_t end);
    void release();

    EngineCore* engine_;
    const uint8_t* bytes_ = nullptr;
    uint32_t length_ = 0;
    ByteBuffer heap_{};
};

// One symbol text spanning the whole buffer, whatever clusters it holds
// (behind a byte-order mark in the charsets that take one).
SymbolText SymbolText_wholeEncoded(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec);
inline SymbolText SymbolText_whole(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec) {
    if (codec->id != QU_CHARSET_UTF8) return SymbolText_wholeEncoded(engine, buffer, codec);
    // Plain UTF-8 has no mark to skip: a leading U+FEFF is text.
    SymbolText text;
    text.buffer = buffer;
    text.codec = codec;
    text.clusterStart = {0, QU_BYTE_ORDER_NONE, QU_CODEC_DEFAULT_REPLACEMENT};
    text.next = {buffer->length, QU_BYTE_ORDER_NONE, QU_CODEC_DEFAULT_REPLACEMENT};
    return text;
}

// Writes the UTF-8 form of a code point; answers its byte count (1 to 4).
uint32_t Utf8_encode(uint32_t codePoint, uint8_t* out);
bool Utf8_append(EngineCore* engine, ByteBuffer* buffer, uint32_t codePoint);
// Grapheme clusters of UTF-8 bytes, read from the first byte on.
uint32_t Utf8_clusterCount(EngineCore* engine, const uint8_t* bytes, uint32_t length);

// The code points of UTF-8 bytes; inline up to a few dozen.
class CodePointList {
public:
    explicit CodePointList(EngineCore* engine) : engine_(engine) {}
    ~CodePointList();
    CodePointList(const CodePointList&) = delete;
    CodePointList& operator=(const CodePointList&) = delete;

    // Replaces the list by the code points of the bytes, read from the first
    // byte on (a leading U+FEFF is a code point here); false on memory failure.
    bool decode(const uint8_t* bytes, uint32_t length);
    bool push(uint32_t codePoint);
    const uint32_t* data() const { return items_; }
    uint32_t size() const { return count_; }
    uint32_t operator[](uint32_t i) const { return items_[i]; }

private:
    static constexpr uint32_t kInline = 32;
    EngineCore* engine_;
    uint32_t inline_[kInline];
    uint32_t* items_ = inline_;
    uint32_t count_ = 0;
    uint32_t capacity_ = kInline;
};

}  // namespace qu

// Symbol texts: UTF-8 keys, whole-buffer texts and code-point lists.
#include "lang/alphabet/symbol_text.h"

#include <cstring>

#include "base/charset/codec_support.h"
#include "base/charset/utf8_codec.h"
#include "base/unicode/unicode_data.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/memory/growth_rule.h"

namespace qu {

void SymbolKey::release() { CoreServices_free(engine_, heap_.bytes); }

// Decodes from the cluster's start up to the end offset and writes the code points back as UTF-8.
// heap_ keeps its storage between reads, and bytes_ is set after the loop because appending may
// move the buffer.
bool SymbolKey::convert(const SymbolText* text, uint32_t end) {
    heap_.length = 0;
    // A copy, so that decoding does not advance the caller's text; it carries the byte order and
    // replacement along with the offset.
    CodecIterator at = text->clusterStart;
    uint8_t encoded[4];
    while (at.offset < end) {
        uint32_t codePoint = text->codec->next(engine_, text->buffer, &at);
        if (!ByteBuffer_append(engine_, 1, &heap_, encoded, Utf8_encode(codePoint, encoded))) return false;
    }
    bytes_ = heap_.bytes;
    length_ = heap_.length;
    return true;
}

SymbolText SymbolText_wholeEncoded(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec) {
    SymbolText text{};
    text.buffer = buffer;
    text.codec = codec;
    codec->init(engine, buffer, &text.clusterStart);
    // next starts as a copy of the initialised iterator, so both ends agree on the byte order;
    // then its offset alone moves to the buffer's end.
    text.next = text.clusterStart;
    text.next.offset = buffer->length;
    text.pendingProperty = 0xFFFFFFFFu;
    return text;
}

// U+20AC takes the three-byte branch and gives E2 82 AC. The caller's array needs room for four
// bytes.
uint32_t Utf8_encode(uint32_t c, uint8_t* out) {
    if (c < 0x80) {
        out[0] = uint8_t(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = uint8_t(0xC0 | c >> 6);
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = uint8_t(0xE0 | c >> 12);
        out[1] = uint8_t(0x80 | (c >> 6 & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    // Values past the Unicode range become U+FFFD, which takes three bytes.
    if (c > 0x10FFFF) return Utf8_encode(0xFFFD, out);
    out[0] = uint8_t(0xF0 | c >> 18);
    out[1] = uint8_t(0x80 | (c >> 12 & 0x3F));
    out[2] = uint8_t(0x80 | (c >> 6 & 0x3F));
    out[3] = uint8_t(0x80 | (c & 0x3F));
    return 4;
}

bool Utf8_append(EngineCore* engine, ByteBuffer* buffer, uint32_t codePoint) {
    uint8_t encoded[4];
    return ByteBuffer_append(engine, 1, buffer, encoded, Utf8_encode(codePoint, encoded));
}

uint32_t Utf8_clusterCount(EngineCore* engine, const uint8_t* bytes, uint32_t length) {
    ByteBuffer view{const_cast<uint8_t*>(bytes), length, length};
    GraphemeIterator it;
    UnicodeData_graphemesBegin(engine, &it, &view, &Utf8Codec);
    // All three offsets go back to zero together, so that counting starts at the first byte even
    // if the begin call moved past a leading mark.
    it.clusterStart.offset = it.next.offset = it.lookahead.offset = 0;
    uint32_t count = 0;
    while (UnicodeData_graphemesHasNext(engine, &it)) {
        UnicodeData_graphemesNext(engine, &it, nullptr, 0);
        ++count;
    }
    return count;
}

CodePointList::~CodePointList() {
    if (items_ != inline_) CoreServices_free(engine_, items_);
}

bool CodePointList::push(uint32_t codePoint) {
    if (count_ == capacity_) {
        // The sum is taken in 64 bits so that it cannot wrap.
        uint32_t capacity = uint32_t(GrowthRule_capacity(capacity_, uint64_t(count_) + 1));
        auto* grown = static_cast<uint32_t*>(CoreServices_allocate(engine_, sizeof(uint32_t), capacity));
        if (!grown) return Error_failUnlessHeld(engine_, QU_ERR_OUT_OF_MEMORY);
        std::memcpy(grown, items_, count_ * sizeof(uint32_t));
        // The old items are given up after the copy, so a failed allocation leaves the list as it
        // was. The inline array is part of the object and must not be freed.
        if (items_ != inline_) CoreServices_free(engine_, items_);
        items_ = grown;
        capacity_ = capacity;
    }
    items_[count_++] = codePoint;
    return true;
}

bool CodePointList::decode(const uint8_t* bytes, uint32_t length) {
    count_ = 0;
    ByteBuffer view{const_cast<uint8_t*>(bytes), length, length};
    CodecIterator at{0, QU_BYTE_ORDER_NONE, QU_CODEC_DEFAULT_REPLACEMENT};
    while (at.offset < length)
        if (!push(Utf8Codec.next(engine_, &view, &at))) return false;
    return true;
}

}  // namespace qu

/*
 * Gives callers' text to the engine as UTF-8 and sends UTF-8 back out in the caller's charset. The
 * constructor does all the reading and sets text_ only once nothing more can fail, so a null text_
 * marks failure. The text lies in a literal, the caller's memory or buffer_, and only buffer_ is
 * freed.
 */
#include "base/charset/utf8_argument.h"

#include <cstring>

#include "base/charset/charset_object.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_charset.h"
#include "core/memory/byte_buffer.h"

namespace qu {

Utf8Argument::Utf8Argument(EngineCore* engine, ObjectReference* charsetRef, const MemoryStreamParams* text,
                           bool allowEmpty)
    : engine_(engine) {
    Charset* charset = Charset_resolve(engine, charsetRef, QU_ERR_INVALID_OBJECT_KIND);
    if (!charset) return;
    if (!text) {
        Error_fail(engine, QU_ERR_INVALID_POINTER);
        return;
    }
    if (!text->data) {
        // Null data passes as empty text when its size is zero or unknown, whatever allowEmpty
        // says.
        if (text->size && text->size != kTextUnknownSize) {
            Error_fail(engine, QU_ERR_INVALID_POINTER);
            return;
        }
        text_ = "";
        return;
    }
    bool utf8 = charset->codec && charset->codec->id == QU_CHARSET_UTF8;
    // Only text of unknown size is borrowed: a counted text need not have a NUL behind it.
    if (utf8 && text->size == kTextUnknownSize) {
        text_ = reinterpret_cast<const char*>(text->data);
        length_ = std::strlen(text_);
        return;
    }
    uint32_t flags = kDecodeCopySameCodec | (allowEmpty ? uint32_t{kDecodeAllowEmpty} : 0u);
    if (!Charset_decodeInto(engine, charset, text, &buffer_, EngineCharset_codec(engine, QU_CHARSET_UTF8), flags))
        return;
    if (!ByteBuffer_reserve(engine, 1, &buffer_, buffer_.length)) return;
    // Even empty text needs storage here, since the NUL is written through bytes; length_ leaves
    // it out.
    if (!buffer_.bytes && !ByteBuffer_reserve(engine, 1, &buffer_, 0)) return;
    buffer_.bytes[buffer_.length] = 0;
    text_ = reinterpret_cast<const char*>(buffer_.bytes);
    length_ = buffer_.length;
}

Utf8Argument::~Utf8Argument() { CoreServices_free(engine_, buffer_.bytes); }

bool Utf8Argument_encode(EngineCore* engine, const uint8_t* bytes, uint32_t length, ObjectReference* charset,
                         MemoryStreamParams* output) {
    ByteBuffer source{const_cast<uint8_t*>(bytes), length, length};
    return Charset_encodeCodec(engine, &source, EngineCharset_codec(engine, QU_CHARSET_UTF8), charset, output);
}

}  // namespace qu

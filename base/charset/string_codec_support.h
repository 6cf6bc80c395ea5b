// Writing code points into a buffer through its codec, shared by engine
// strings, their transformations and charset objects.
#pragma once

#include "base/charset/charset_codec.h"
#include "base/unicode/unicode_data.h"

namespace qu {

constexpr uint32_t kTextReplacement = 26;  // what strings write for what a charset cannot hold

// Inserts n code points at the iterator, which ends behind them.
inline bool CodecWriter_insert(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                               const uint32_t* codePoints, int32_t n) {
    uint32_t at = it->offset;
    return codec->replace(engine, buffer, &at, it, codePoints, n);
}

// An iterator over the buffer (byte order learnt from its start) placed at
// the end of the text, ready for appending.
inline CodecIterator CodecWriter_atEnd(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec) {
    CodecIterator it;
    codec->init(engine, buffer, &it);
    it.replacement = kTextReplacement;
    it.offset = buffer->length;
    return it;
}

// Combining classes compared as signed numbers would put a code point
// without a class (0xFFFFFFFF) before the preceding starter; the engine
// treats such code points as starters, as the Unicode Standard does.
inline uint32_t CombiningClass_orStarter(uint32_t codePoint) {
    uint32_t combiningClass = UnicodeData_combiningClass(codePoint);
    return combiningClass == 0xFFFFFFFFu ? 0 : combiningClass;
}

}  // namespace qu

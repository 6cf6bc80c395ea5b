// Decodes code points from a byte stream through one charset codec
// (TextReader, type 26). The reader does not own its stream.
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

#include "base/charset/charset_codec.h"
#include "core/stream/input_stream.h"
#include "core/text/text_codec_params.h"

namespace qu {

constexpr uint32_t kTextReaderTypeId = 26;

struct TextReader {
    const MethodTable* methods;
    InputStream* stream;
    uint8_t nulEnds;  // memory of unknown length: a zero code point ends the text
    const CharsetCodec* codec;
    CodecStream streamState;  // state and replacement
};
static_assert(offsetof(TextReader, stream) == 8 && offsetof(TextReader, nulEnds) == 16, "TextReader layout");
static_assert(offsetof(TextReader, codec) == 24 && offsetof(TextReader, streamState) == 32, "TextReader layout");
static_assert(sizeof(TextReader) == 40, "TextReader layout");

bool TextReader_construct(EngineCore* engine, void* reader, const void* params, uint64_t size);
void TextReader_destroy(EngineCore* engine, void* reader);
// Construction in memory of the caller's; false with the error recorded.
bool TextReader_init(EngineCore* engine, TextReader* reader, InputStream* stream, const CharsetCodec* codec,
                     uint32_t replacement);

// False at the end of the text (QU_ERR_END_OF_DATA) or on bad input, with
// the stream's or the codec's error recorded.
bool TextReader_readCodePoint(EngineCore* engine, TextReader* reader, uint32_t* codePoint);

// Public table (ServiceDispatch slot 6).
struct TextReaderFunctions {
    bool (*readCodePoint)(EngineCore*, TextReader*, uint32_t*);
};

extern const TextReaderFunctions TextReader_functions;
extern const ClassTable TextReader_classTable;
extern const TypeRecord TextReader_typeRecord;

}  // namespace qu

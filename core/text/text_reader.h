// Decodes code points from a byte stream through one charset codec
// (TextReader, type 26). The reader does not own its stream.
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

#include "core/stream/input_stream.h"
#include "core/text/text_codec_params.h"

namespace qu {

constexpr uint32_t kTextReaderTypeId = QU_TYPE_TEXT_READER;

using ::TextReader;

bool TextReader_construct(EngineCore* engine, void* reader, const void* params, uint64_t size);
void TextReader_destroy(EngineCore* engine, void* reader);
// Construction in memory of the caller's; false with the error recorded.
bool TextReader_init(EngineCore* engine, TextReader* reader, InputStream* stream, const CharsetCodec* codec,
                     uint32_t replacement);

// False at the end of the text (QU_ERR_END_OF_DATA) or on bad input, with
// the stream's or the codec's error recorded.
bool TextReader_readCodePoint(EngineCore* engine, TextReader* reader, uint32_t* codePoint);

using ::TextReaderFunctions;

extern const TextReaderFunctions TextReader_functions;
extern const ClassTable TextReader_classTable;
extern const TypeRecord TextReader_typeRecord;

}  // namespace qu

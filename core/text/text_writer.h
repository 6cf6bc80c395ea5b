// Encodes code points to a byte stream through one charset codec
// (TextWriter, type 27). The writer does not own its stream. A memory
// stream that runs full goes on counting, so that its final position is
// the length the whole text needs.
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

#include "core/stream/output_stream.h"
#include "core/text/text_codec_params.h"

namespace qu {

constexpr uint32_t kTextWriterTypeId = QU_TYPE_TEXT_WRITER;

using ::TextWriter;

bool TextWriter_construct(EngineCore* engine, void* writer, const void* params, uint64_t size);
void TextWriter_destroy(EngineCore* engine, void* writer);
bool TextWriter_init(EngineCore* engine, TextWriter* writer, OutputStream* stream, const CharsetCodec* codec,
                     uint32_t replacement);

bool TextWriter_writeCodePoint(EngineCore* engine, TextWriter* writer, uint32_t codePoint);

using ::TextWriterFunctions;

extern const TextWriterFunctions TextWriter_functions;
extern const ClassTable TextWriter_classTable;
extern const TypeRecord TextWriter_typeRecord;

}  // namespace qu

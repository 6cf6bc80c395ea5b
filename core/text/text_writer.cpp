/*
 * Sends code points one at a time through a charset codec into an output stream, keeping the
 * codec's state in the writer between calls. TextWriter_init packs its arguments into a parameter
 * block and constructs through the class table, whose constructor slot leads to
 * TextWriter_construct. A write that finds a memory stream full turns that stream into one without
 * a buffer and repeats the code point, so the call succeeds and later calls go on from the new
 * position.
 */
#include "core/text/text_writer.h"

#include "core/engine/core_services.h"
#include "core/object/in_place.h"
#include "core/stream/memory_stream.h"
#include "core/object/object.h"
#include "core/stream/stream_base.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

bool writeThroughCodec(EngineCore* engine, TextWriter* writer, uint32_t codePoint) {
    OutputStream* stream = writer->stream;
    return writer->codec->write(engine, &writer->streamState.state, codePoint, stream->methods->write, stream);
}

const MethodTable TextWriter_methods = {TextWriter_destroy, &TextWriter_typeRecord};
const ConstructorTable TextWriter_constructors = {nullptr, nullptr, TextWriter_construct};

}  // namespace

bool TextWriter_construct(EngineCore* engine, void* raw, const void* params, uint64_t size) {
    const TextCodecParams* p = TextCodecParams_accept(engine, params, size);
    // The parameters are checked first, so a rejected block leaves the raw memory without a
    // constructed base object.
    if (!p || !Object_construct(engine, raw)) return false;
    auto* writer = static_cast<TextWriter*>(raw);
    writer->stream = static_cast<OutputStream*>(p->stream);
    writer->codec = p->codec;
    writer->streamState = CodecStream{{{0, 0, 0}, 0}, TextCodecParams_replacement(p)};
    return true;
}

void TextWriter_destroy(EngineCore* engine, void* writer) { Object_destroy(engine, writer); }

bool TextWriter_init(EngineCore* engine, TextWriter* writer, OutputStream* stream, const CharsetCodec* codec,
                     uint32_t replacement) {
    TextCodecParams params{stream, codec, replacement, 0};
    return InPlace_constructWith(engine, writer, sizeof *writer, &TextWriter_classTable, &params, sizeof params);
}

bool TextWriter_writeCodePoint(EngineCore* engine, TextWriter* writer, uint32_t codePoint) {
    // Any other kind of stream leaves this null, and its write errors then go straight back to the
    // caller.
    auto* memory = Stream_isA(writer->stream, kMemoryOutputStreamTypeId)
                       ? reinterpret_cast<MemoryOutputStream*>(writer->stream)
                       : nullptr;
    uint64_t position = memory ? memory->position : 0;
    // The state too is taken back before the code point is counted again:
    // a byte-order mark that fitted before the stream ran full must be
    // counted once more, or the measured length comes out short.
    CodecStream state = writer->streamState;
    if (writeThroughCodec(engine, writer, codePoint)) return true;
    // Only a full memory stream is recovered from; another error, such as one from the codec,
    // stays recorded.
    if (!memory || Error_current(engine) != QU_ERR_END_OF_DATA) return false;
    // Cleared before the retry, or a call that succeeds would leave the end-of-data error behind.
    CoreServices_setError(engine, QU_ERR_NONE, nullptr);
    // The stream lets go of the buffer here; what earlier calls wrote into it stays there.
    memory->data = nullptr;
    memory->capacity = kMemoryStreamUnknownSize;
    memory->position = position;
    writer->streamState = state;
    return writeThroughCodec(engine, writer, codePoint);
}

const TextWriterFunctions TextWriter_functions = {TextWriter_writeCodePoint};

const ClassTable TextWriter_classTable =
    ClassKit_table(ClassKit_instanceSize<TextWriter>, &TextWriter_methods, &TextWriter_constructors);

const TypeRecord TextWriter_typeRecord =
    ClassKit_class(kTextWriterTypeId, kObjectTypeId, &TextWriter_classTable, {.publicTable = &TextWriter_functions});

}  // namespace qu

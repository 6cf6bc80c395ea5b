#include "core/text/text_reader.h"

#include "core/engine/core_services.h"
#include "core/object/in_place.h"
#include "core/stream/memory_stream.h"
#include "core/object/object.h"
#include "core/stream/stream_base.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

// Memory of unknown length has no end of its own: the text ends at its
// first zero code point.
bool endsAtNul(const InputStream* stream) {
    return Stream_isA(stream, kMemoryInputStreamTypeId) &&
           reinterpret_cast<const MemoryInputStream*>(stream)->size == kMemoryStreamUnknownSize;
}

const MethodTable TextReader_methods = {TextReader_destroy, &TextReader_typeRecord};
const ConstructorTable TextReader_constructors = {nullptr, nullptr, TextReader_construct};

}  // namespace

bool TextReader_construct(EngineCore* engine, void* raw, const void* params, uint64_t size) {
    const TextCodecParams* p = TextCodecParams_accept(engine, params, size);
    if (!p || !Object_construct(engine, raw)) return false;
    auto* reader = static_cast<TextReader*>(raw);
    reader->stream = static_cast<InputStream*>(p->stream);
    reader->nulEnds = endsAtNul(reader->stream) ? 1 : 0;
    reader->codec = p->codec;
    reader->streamState = CodecStream{{{0, 0, 0}, 0}, TextCodecParams_replacement(p)};
    return true;
}

void TextReader_destroy(EngineCore* engine, void* reader) { Object_destroy(engine, reader); }

bool TextReader_init(EngineCore* engine, TextReader* reader, InputStream* stream, const CharsetCodec* codec,
                     uint32_t replacement) {
    TextCodecParams params{stream, codec, replacement, 0};
    return InPlace_constructWith(engine, reader, sizeof *reader, &TextReader_classTable, &params, sizeof params);
}

bool TextReader_readCodePoint(EngineCore* engine, TextReader* reader, uint32_t* codePoint) {
    InputStream* stream = reader->stream;
    if (!reader->codec->read(engine, &reader->streamState.state, codePoint, stream->methods->read, stream)) {
        // A byte-order mark against the chosen order fails the read with no
        // error of the codec's own; unmarked, a caller would take the
        // failure for the end of the text and drop the rest silently.
        Error_recordUnlessHeld(engine, QU_ERR_INVALID_ARGUMENT);
        return false;
    }
    if (reader->nulEnds && *codePoint == 0) return Error_fail(engine, QU_ERR_END_OF_DATA);
    return true;
}

const TextReaderFunctions TextReader_functions = {TextReader_readCodePoint};

const ClassTable TextReader_classTable =
    ClassKit_table(ClassKit_instanceSize<TextReader>, &TextReader_methods, &TextReader_constructors);

const TypeRecord TextReader_typeRecord =
    ClassKit_class(kTextReaderTypeId, kObjectTypeId, &TextReader_classTable, {.publicTable = &TextReader_functions});

}  // namespace qu

#include "core/stream/counting_output_stream.h"

#include "core/object/in_place.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

CountingOutputStream* self(OutputStream* stream) { return reinterpret_cast<CountingOutputStream*>(stream); }

bool add(EngineCore* engine, OutputStream* stream, uint64_t elemSize, uint64_t count) {
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n)) return false;
    self(stream)->count += n;
    return true;
}

bool CountingOutputStream_writeByte(EngineCore*, OutputStream* stream, uint8_t) {
    self(stream)->count += 1;
    return true;
}

bool CountingOutputStream_write(EngineCore* engine, OutputStream* stream, const void*, uint64_t elemSize,
                                uint64_t count) {
    return add(engine, stream, elemSize, count);
}

uint64_t CountingOutputStream_alignPadding(EngineCore*, OutputStream* stream, uint64_t alignment) {
    return Stream_alignPadding(self(stream)->count, alignment);
}

uint64_t CountingOutputStream_position(EngineCore*, OutputStream* stream) { return self(stream)->count; }

bool CountingOutputStream_construct(EngineCore* engine, void* object) {
    if (!Stream_construct(engine, object)) return false;
    static_cast<CountingOutputStream*>(object)->count = 0;
    return true;
}

const OutputStreamMethods CountingOutputStream_methods = {
    {Stream_destroy, &CountingOutputStream_typeRecord},
    OutputStream_noInner,
    CountingOutputStream_writeByte,
    CountingOutputStream_write,
    CountingOutputStream_alignPadding,
    add,
    OutputStream_flushNothing,
    CountingOutputStream_position,
};
const ConstructorTable CountingOutputStream_constructors = {CountingOutputStream_construct, nullptr, nullptr};

}  // namespace

bool CountingOutputStream_init(EngineCore* engine, CountingOutputStream* stream, uint64_t start) {
    if (!InPlace_construct(engine, stream, sizeof *stream, &CountingOutputStream_classTable)) return false;
    stream->count = start;
    return true;
}

const ClassTable CountingOutputStream_classTable =
    ClassKit_table(ClassKit_instanceSize<CountingOutputStream>, &CountingOutputStream_methods.header,
                   &CountingOutputStream_constructors);

const TypeRecord CountingOutputStream_typeRecord =
    ClassKit_class(kCountingOutputStreamTypeId, kOutputStreamTypeId, &CountingOutputStream_classTable);

}  // namespace qu

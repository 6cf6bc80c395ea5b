// Stored ink views into the view loader: the first byte picks the byte
// order, the rest is the payload of a view record (version 256), the nested
// ink record included. A view that loads wraps an ink input; it must store,
// load back and store to the same bytes, and its sample slots must agree
// with one another (every counted stroke copies all its points, nothing past
// the last stroke or outside a stroke copies).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/object/in_place.h"
#include "core/object/object.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/callback_stream.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"
#include "ink/input/ink_input.h"
#include "ink/view/ink_view.h"
#include "library/engine_create.h"

using namespace qu;

namespace {

using Bytes = std::vector<uint8_t>;

#define VIEW_CHECK(condition)                                                           \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "%s:%d: %s failed\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

void* allocateZeroed(uint64_t count, uint64_t size) { return std::calloc(count, size); }
void* allocate(uint64_t size) { return std::malloc(size); }
void* reallocate(void* block, uint64_t size) { return std::realloc(block, size); }
const MemoryFunctions kMemory = {1, 0, allocateZeroed, std::free, allocate, reallocate, nullptr};

EngineCore* engine() {
    static EngineCore* core = [] {
        EngineCore* e = EngineCore_create(&kMemory, nullptr, nullptr);
        VIEW_CHECK(e && Engine_registerModuleTypes(e));
        return e;
    }();
    return core;
}

void putWord(Bytes& out, uint32_t v, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> 8 * (big ? bytes - 1 - i : i)));
}

void* load(EngineCore* e, const Bytes& bytes) {
    MemoryInputStream in;
    VIEW_CHECK(MemoryInputStream_init(e, &in, bytes.data(), bytes.size()));
    void* object = ObjectReader_loadObject(e, &in.base, 0);
    InPlace_destroy(e, &in);
    return object;
}

uint64_t appendTo(const void* bytes, uint64_t n, void* context) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
    return n;
}

Bytes store(EngineCore* e, void* object, bool big) {
    Bytes out;
    StreamCallbackParams params = {reinterpret_cast<void*>(&appendTo), &out};
    CallbackOutputStream stream;
    VIEW_CHECK(InPlace_constructWith(e, &stream, sizeof stream, &CallbackOutputStream_classTable, &params,
                                     sizeof params));
    VIEW_CHECK(ObjectWriter_storeObject(e, &stream.base, object, big ? kObjectWriterBigEndian : 0));
    InPlace_destroy(e, &stream);
    return out;
}

void checkSamples(EngineCore* e, void* view) {
    const auto* samples = static_cast<const IInkViewSamples*>(Object_queryInterface(e, view, kIInkViewSamplesTypeId));
    VIEW_CHECK(samples);
    const uint32_t strokes = samples->countStrokes(e, view);
    std::vector<float> out;
    for (uint32_t i = 0; i < strokes && i < 64; ++i) {
        const uint32_t points = samples->strokePointCount(e, view, i);
        out.assign(points + 1, 0.0f);
        VIEW_CHECK(samples->copyStrokeX(e, view, int32_t(i), 0, int32_t(points), out.data()));
        VIEW_CHECK(samples->copyStrokeY(e, view, int32_t(i), 0, int32_t(points), out.data()));
        VIEW_CHECK(!samples->copyStrokeX(e, view, int32_t(i), 1, int32_t(points), out.data()));
    }
    VIEW_CHECK(samples->strokePointCount(e, view, strokes) == 0);
    VIEW_CHECK(!samples->copyStrokeY(e, view, int32_t(strokes), 0, 0, out.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    EngineCore* e = engine();
    const bool big = data[0] & 1;
    Bytes record;
    putWord(record, 0xFE90, 2, big);
    putWord(record, 0x0101, 2, big);
    putWord(record, uint32_t(8 + size - 1), 4, big);
    putWord(record, kInkViewTypeId, 4, big);
    putWord(record, 0, 2, big);
    putWord(record, kInkViewStorageVersion, 2, big);
    record.insert(record.end(), data + 1, data + size);

    void* view = load(e, record);
    if (!view) {
        VIEW_CHECK(CoreServices_getError(e, nullptr) != QU_ERR_NONE);
        return 0;
    }
    auto* loaded = static_cast<InkView*>(view);
    VIEW_CHECK(loaded->ink && Object_isInstanceOf(e, loaded->ink, TypeRegistry_find(e, kInkInputTypeId)));
    checkSamples(e, view);
    const Bytes first = store(e, view, big);
    void* again = load(e, first);
    VIEW_CHECK(again);
    VIEW_CHECK(store(e, again, big) == first);
    TypeRegistry_destroyObject(e, again);
    TypeRegistry_destroyObject(e, view);
    return 0;
}

// Stored ink into the loaders of flat and structured ink, current and older
// versions, either byte order. The first byte picks the class, the second
// the byte order and the record's storage version; the rest is the payload.
// What loads must store, load back and store to the same bytes again.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/object/in_place.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/callback_stream.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"
#include "library/engine_create.h"

using namespace qu;

namespace {

using Bytes = std::vector<uint8_t>;

#define INK_CHECK(condition)                                                      \
    do {                                                                          \
        if (!(condition)) {                                                       \
            std::fprintf(stderr, "%s:%d: %s failed\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                         \
        }                                                                         \
    } while (0)

void* allocateZeroed(uint64_t count, uint64_t size) { return std::calloc(count, size); }
void* allocate(uint64_t size) { return std::malloc(size); }
void* reallocate(void* block, uint64_t size) { return std::realloc(block, size); }
const MemoryFunctions kMemory = {1, 0, allocateZeroed, std::free, allocate, reallocate, nullptr};

EngineCore* engine() {
    static EngineCore* core = [] {
        EngineCore* e = EngineCore_create(&kMemory, nullptr, nullptr);
        INK_CHECK(e && Engine_registerModuleTypes(e));
        return e;
    }();
    return core;
}

constexpr uint32_t kClasses[] = {QU_TYPE_FLAT_INK_FLOAT,       QU_TYPE_FLAT_INK_INT32,
                                 QU_TYPE_FLAT_INK_INT16,       QU_TYPE_STRUCTURED_INK_FLOAT,
                                 QU_TYPE_STRUCTURED_INK_INT32, QU_TYPE_STRUCTURED_INK_INT16};
constexpr uint16_t kVersions[] = {256, 257, 258, 259};

void put16(Bytes& out, uint16_t v, bool big) {
    out.push_back(uint8_t(big ? v >> 8 : v));
    out.push_back(uint8_t(big ? v : v >> 8));
}
void put32(Bytes& out, uint32_t v, bool big) {
    put16(out, uint16_t(big ? v >> 16 : v), big);
    put16(out, uint16_t(big ? v : v >> 16), big);
}

void* load(EngineCore* e, const Bytes& bytes) {
    MemoryInputStream in;
    INK_CHECK(MemoryInputStream_init(e, &in, bytes.data(), bytes.size()));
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
    INK_CHECK(InPlace_constructWith(e, &stream, sizeof stream, &CallbackOutputStream_classTable, &params,
                                    sizeof params));
    INK_CHECK(ObjectWriter_storeObject(e, &stream.base, object, big ? kObjectWriterBigEndian : 0));
    InPlace_destroy(e, &stream);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    EngineCore* e = engine();
    const uint32_t typeId = kClasses[data[0] % 6];
    const bool big = data[1] & 1;
    const uint16_t version = kVersions[(data[1] >> 1) & 3];
    Bytes record;
    put16(record, 0xFE90, big);
    put16(record, 0x0101, big);
    put32(record, uint32_t(8 + size - 2), big);
    put32(record, typeId, big);
    put16(record, 0, big);
    put16(record, version, big);
    record.insert(record.end(), data + 2, data + size);

    void* object = load(e, record);
    if (!object) {
        INK_CHECK(CoreServices_getError(e, nullptr) != QU_ERR_NONE);
        return 0;
    }
    const Bytes first = store(e, object, big);
    void* again = load(e, first);
    INK_CHECK(again);
    INK_CHECK(store(e, again, big) == first);
    INK_CHECK(store(e, again, !big) == store(e, object, !big));
    TypeRegistry_destroyObject(e, again);
    TypeRegistry_destroyObject(e, object);
    return 0;
}

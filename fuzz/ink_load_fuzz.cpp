// Stored ink into the loaders of flat and structured ink, current and older
// versions, either byte order. The first byte picks the class, the second
// the byte order and the record's storage version; the rest is the payload.
// What loads must store, load back and store to the same bytes again.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/engine/core_services.h"
#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

using Bytes = std::vector<uint8_t>;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    EngineCore* e = Fuzz_engine();
    CoreServices_setError(e, 0, nullptr);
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

    void* object = Fuzz_loadObject(e, record);
    if (!object) {
        FUZZ_CHECK(CoreServices_getError(e, nullptr) != QU_ERR_NONE);
        return 0;
    }
    const Bytes first = Fuzz_storeObject(e, object, big ? kObjectWriterBigEndian : 0);
    void* again = Fuzz_loadObject(e, first);
    FUZZ_CHECK(again);
    FUZZ_CHECK(Fuzz_storeObject(e, again, big ? kObjectWriterBigEndian : 0) == first);
    FUZZ_CHECK(Fuzz_storeObject(e, again, (!big) ? kObjectWriterBigEndian : 0) == Fuzz_storeObject(e, object, (!big) ? kObjectWriterBigEndian : 0));
    TypeRegistry_destroyObject(e, again);
    TypeRegistry_destroyObject(e, object);
    return 0;
}

// Feeds bytes to the packed array's loader as a payload, bare or inside a
// leaf record, at a chosen stream offset, borrowing or copying. A loaded
// array must lie inside the input when borrowed, load the same whether
// borrowed or copied, and survive store then load unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/packed/packed_int_array.h"
#include "core/engine/engine_core.h"
#include "core/object/in_place.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/memory_stream.h"

namespace {

using namespace qu;

// Created on the first call and kept for the whole process, so all inputs share one engine.
EngineCore* engine() {
    static EngineCore* e = EngineCore_create(nullptr, nullptr, nullptr);
    return e;
}

void check(bool ok) {
    if (!ok) std::abort();
}

// Returns null when the skip, the record or the array is refused. A borrowed array points into
// bytes, so the caller must keep that vector alive and unchanged while using the result.
PackedIntArray* load(const std::vector<uint8_t>& bytes, uint32_t offset, bool record, bool allowBorrow) {
    EngineCore* e = engine();
    MemoryInputStream in;
    check(MemoryInputStream_init(e, &in, bytes.data(), bytes.size()));
    ObjectReader reader;
    ObjectReaderParams params = {&in.base, uint8_t(allowBorrow)};
    check(InPlace_constructWith(e, &reader, sizeof reader, &ObjectReader_classTable, &params, sizeof params));
    PackedIntArray* array = nullptr;
    if (InputStream_skip(e, &in.base, 1, offset) && (!record || ObjectReader_beginRecord(e, &reader, nullptr, nullptr)))
        array = PackedIntArray_load(e, &reader);
    InPlace_destroy(e, &reader);
    return array;
}

uint64_t byteSize(const PackedIntArray* a) { return 4 * PackedIntArray_wordsFor(a->bits, a->count); }

// Count and width are compared first, because only then do both arrays have the byte size that
// memcmp is given.
bool sameArray(const PackedIntArray* a, const PackedIntArray* b) {
    return a->count == b->count && a->bits == b->bits && std::memcmp(a->words, b->words, byteSize(a)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    EngineCore* e = engine();
    // Bit 0 allows borrowing, bit 1 adds the record and bits 2 and 3 hold the offset: 0x0B means
    // borrow, record and offset 2.
    const uint8_t flags = data[0], cut = data[1];
    const uint32_t offset = (flags >> 2) & 3;
    const bool record = flags & 2, allowBorrow = flags & 1;
    const uint8_t* payload = data + 2;
    const size_t payloadSize = size - 2;

    std::vector<uint8_t> bytes(offset, 0xEE);
    if (record) {
        const uint16_t mark = 0xFEA0, version = 1;
        // The record can claim up to 7 bytes less than follow it. With 20 payload bytes and a cut
        // of 11 the length is 17; a payload no longer than the cut keeps its full length.
        const uint32_t length = uint32_t(payloadSize > cut % 8 ? payloadSize - cut % 8 : payloadSize);
        uint8_t header[8];
        std::memcpy(header, &mark, 2);
        std::memcpy(header + 2, &version, 2);
        std::memcpy(header + 4, &length, 4);
        bytes.insert(bytes.end(), header, header + 8);
    }
    bytes.insert(bytes.end(), payload, payload + payloadSize);

    PackedIntArray* a = load(bytes, offset, record, allowBorrow);
    if (!a) return 0;
    check(a->bits <= 32);
    if (a->borrowed) {
        const uint8_t* at = reinterpret_cast<const uint8_t*>(a);
        // A borrowed array is its own place in the input, so the 8 bytes before the words and the
        // words themselves must both fit.
        check(at >= bytes.data() && at + 8 + byteSize(a) <= bytes.data() + bytes.size());
    }
    // The other way of loading gives the same array.
    PackedIntArray* other = load(bytes, offset, record, !allowBorrow);
    check(other && sameArray(a, other));
    PackedIntArray_free(e, other);

    uint32_t values[64];
    const uint32_t n = a->count < 64 ? a->count : 64;
    PackedIntArray_getRun(e, a, 0, values, int32_t(n));
    // Width 32 is tested first because shifting a 32-bit 1 by 32 is undefined. At width 5 each
    // value must be below 32.
    for (uint32_t i = 0; i < n; ++i) check(a->bits == 32 || values[i] < (1u << a->bits));

    // Store then load: the same count, width and words.
    std::vector<uint8_t> stored(64 + byteSize(a));
    MemoryOutputStream out;
    check(MemoryOutputStream_init(e, &out, stored.data(), stored.size()));
    ObjectWriter writer;
    ObjectWriterParams writerParams = {&out.base, 0};
    check(InPlace_constructWith(e, &writer, sizeof writer, &ObjectWriter_classTable, &writerParams,
                                sizeof writerParams));
    check(PackedIntArray_store(e, a, &writer));
    InPlace_destroy(e, &writer);
    // Trimmed to what was written, so the load below cannot draw on the spare bytes of the buffer.
    stored.resize(out.position);
    PackedIntArray* again = load(stored, 0, false, false);
    check(again && sameArray(a, again));
    PackedIntArray_free(e, again);
    // Freed last, since both comparisons read it, and while the input vector it may point into
    // still exists.
    PackedIntArray_free(e, a);
    return 0;
}

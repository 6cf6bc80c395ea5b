// The string set's stored form (version 257; 256 stored the offsets as u16).
// Each array's size follows from the one before it, so a load checks every
// base and bucket number against the sizes it read, and the starts and
// offsets for order, before the set answers a lookup.
#include <algorithm>

#include "core/engine/core_services.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/record_stream.h"
#include "lang/predicate/symbol_predicate.h"

namespace qu {
namespace {

// Bits of the header byte. The second is set when the set is empty and nothing follows the header.
constexpr uint8_t kAcceptBit = 1;
constexpr uint8_t kNoIndexBit = 2;
constexpr uint16_t kEmpty = 0xFFFF;
constexpr uint16_t kU32OffsetsVersion = 257;

// The size after the last non-empty entry scanned from the end: its value
// plus the block, or `otherwise` when every entry is empty.
uint32_t sizeAfterLast(const uint16_t* values, uint32_t count, uint32_t block, uint32_t otherwise) {
    // The last used entry holds the highest number because the build numbers blocks in slot order.
    // With level1 entries 0 and 32 in use, the size is 32 + 32 = 64.
    for (uint32_t i = count; i-- > 0;)
        if (values[i] != kEmpty) return values[i] + block;
    return otherwise;
}

// A base must start a block that lies wholly inside the next array. For block 32 and size 64, 0
// and 32 pass, while 16 and 64 do not.
bool basesFit(const uint16_t* values, uint32_t count, uint32_t block, uint32_t size) {
    return std::all_of(values, values + count,
                       [&](uint16_t v) { return v == kEmpty || (v % block == 0 && v + block <= size); });
}

template <class T>
bool nonDecreasing(const T* values, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i)
        if (values[i] < values[i - 1]) return false;
    return true;
}

template <class T>
bool readArray(EngineCore* engine, InputStream* in, T** out, uint64_t count) {
    // Compared before anything is allocated, so a damaged count cannot ask for more than the
    // stream holds; dividing avoids an overflow in count times size.
    if (count > InputStream_bytesLeft(engine, in) / sizeof(T)) return Error_fail(engine, QU_ERR_IO_FAILURE);
    *out = static_cast<T*>(count ? InputStream_readNew(engine, in, sizeof(T), count)
                                 : CoreServices_allocate(engine, sizeof(T), 1));
    return *out != nullptr;
}

// Arrays are hung on the set as soon as they are read, so on failure the caller's clear can free
// them.
bool loadIndex(EngineCore* engine, StringSetPredicate* set, InputStream* in, uint16_t version) {
    if (!InputStream_read(engine, in, set->level1, 2, 16)) return false;
    set->size2 = sizeAfterLast(set->level1, 16, 32, 16);
    if (!readArray(engine, in, &set->level2, set->size2)) return false;
    set->size3 = sizeAfterLast(set->level2, set->size2, 64, set->size2);
    if (!readArray(engine, in, &set->level3, set->size3)) return false;
    set->bucketCount = sizeAfterLast(set->level3, set->size3, 1, set->size3);
    if (!readArray(engine, in, &set->bucketStarts, uint64_t(set->bucketCount) + 1)) return false;
    // The closing start is the number of members, so no count is stored.
    set->count = set->bucketStarts[set->bucketCount];
    if (version >= kU32OffsetsVersion) {
        if (!readArray(engine, in, &set->offsets, uint64_t(set->count) + 1)) return false;
    } else {
        uint16_t* narrow = nullptr;
        if (!readArray(engine, in, &narrow, uint64_t(set->count) + 1)) return false;
        set->offsets = static_cast<uint32_t*>(CoreServices_allocate(engine, 4, uint64_t(set->count) + 1));
        if (set->offsets) std::copy(narrow, narrow + set->count + 1, set->offsets);
        // The narrow copy is freed before the result is checked, so it does not leak when the wide
        // allocation fails.
        CoreServices_free(engine, narrow);
        if (!set->offsets) return false;
    }
    // These checks keep the indexes used by a lookup inside the arrays. Ordered offsets also never
    // exceed the last one, which gives the blob's size, so they come before the blob is read.
    if (!basesFit(set->level1, 16, 32, set->size2) || !basesFit(set->level2, set->size2, 64, set->size3) ||
        !std::all_of(set->level3, set->level3 + set->size3,
                     [&](uint16_t v) { return v == kEmpty || v < set->bucketCount; }) ||
        !nonDecreasing(set->bucketStarts, set->bucketCount + 1) || !nonDecreasing(set->offsets, set->count + 1))
        return Error_fail(engine, QU_ERR_IO_FAILURE);
    return readArray(engine, in, &set->blob, set->offsets[set->count]);
}

}  // namespace

bool StringSetPredicate_load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t version) {
    auto* set = static_cast<StringSetPredicate*>(object);
    // A load replaces the contents, so the old arrays are freed before new pointers overwrite
    // them.
    StringSetPredicate_clear(engine, set);
    uint8_t header = 0;
    if (!InputStream_read(engine, reader->currentStream, &header, 1, 1))
        return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    set->head.accept = header & kAcceptBit;
    // The mode alone is a complete set: with no members, mode 0 accepts all and mode 1 nothing.
    if (header & kNoIndexBit) return true;
    if (!loadIndex(engine, set, reader->currentStream, version)) {
        StringSetPredicate_clear(engine, set);
        return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    }
    // Set last, since lookups, footprint and store read the arrays only when it is on.
    set->hasIndex = 1;
    return true;
}

bool StringSetPredicate_store(EngineCore* engine, void* object, ObjectWriter* writer) {
    const auto* set = static_cast<const StringSetPredicate*>(object);
    OutputStream* out = writer->currentStream;
    // Mode 1 with an index gives 1; mode 0 without one gives 2.
    const uint8_t header = uint8_t((set->head.accept ? kAcceptBit : 0) | (set->hasIndex ? 0 : kNoIndexBit));
    if (!OutputStream_write(engine, out, &header, 1, 1)) return false;
    if (!set->hasIndex) return true;
    auto write = [&](const void* values, uint64_t size, uint64_t count) {
        // Empty arrays are skipped, such as the blob of a set whose only member is the empty text.
        return !count || OutputStream_write(engine, out, values, size, count);
    };
    // The order must match loadIndex, which derives each size from the array before. Offsets go
    // out as 32-bit values, as version 257 expects.
    return write(set->level1, 2, 16) && write(set->level2, 2, set->size2) && write(set->level3, 2, set->size3) &&
           write(set->bucketStarts, 2, uint64_t(set->bucketCount) + 1) &&
           write(set->offsets, 4, uint64_t(set->count) + 1) && write(set->blob, 1, set->offsets[set->count]);
}

}  // namespace qu

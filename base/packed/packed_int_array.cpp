#include "base/packed/packed_int_array.h"

#include <array>
#include <cstring>
#include <utility>

#include "core/engine/core_services.h"
#include "core/serial/object_reader.h"
#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"
#include "core/stream/record_stream.h"
#include "core/stream/stream_base.h"

namespace qu {
namespace {

constexpr uint8_t kStoredBorrowed = 1;

constexpr uint32_t widthMask(uint32_t bits) { return bits >= 32 ? ~0u : (1u << bits) - 1u; }

// Value `index` of a width: its low part from its word, the high part from
// the next one when it crosses (which then exists).
template <uint32_t Bits>
inline uint32_t readOne(const uint32_t* words, uint64_t index) {
    const uint64_t bit = index * Bits;
    const uint32_t offset = static_cast<uint32_t>(bit % 32);
    const uint32_t* word = words + bit / 32;
    uint64_t value = *word >> offset;
    if (offset + Bits > 32) value |= uint64_t(word[1]) << (32 - offset);
    return static_cast<uint32_t>(value) & widthMask(Bits);
}

// Reads a run with each word read once per field it holds: the fields up
// to the first word boundary one by one, then groups of 32 values, which
// fill exactly Bits words, unrolled so that every shift is a constant, then
// the rest. One instance per width; value k goes to out[k x stride].
template <uint32_t Bits>
void readRun(const PackedIntArray* array, uint32_t start, uint32_t* out, uint64_t stride, int32_t n) {
    if constexpr (Bits == 0) {
        for (int32_t i = 0; i < n; ++i) out[i * stride] = 0;
    } else if constexpr (Bits == 32) {
        for (int32_t i = 0; i < n; ++i) out[i * stride] = array->words[uint64_t(start) + i];
    } else {
        const uint32_t* words = array->words;
        uint64_t index = start;
        const uint64_t end = uint64_t(start) + uint32_t(n);
        for (; index < end && index % 32 != 0; ++index, out += stride) *out = readOne<Bits>(words, index);
        for (; index + 32 <= end; index += 32, out += 32 * stride) {
            const uint32_t* group = words + index / 32 * Bits;
#pragma GCC unroll 32
            for (uint32_t j = 0; j < 32; ++j) out[j * stride] = readOne<Bits>(group, j);
        }
        for (; index < end; ++index, out += stride) *out = readOne<Bits>(words, index);
    }
}

// The window gathers whole words before they are written once each; it
// starts with the bits of the first word below the run, and the last word
// keeps its bits above it.
template <uint32_t Bits>
void writeRun(PackedIntArray* array, uint32_t start, const uint32_t* values, int32_t n) {
    if constexpr (Bits == 32) {
        for (int32_t i = 0; i < n; ++i) array->words[uint64_t(start) + i] = values[i];
    } else if constexpr (Bits != 0) {
        constexpr uint32_t mask = widthMask(Bits);
        const uint64_t firstBit = uint64_t(start) * Bits;
        uint32_t* word = array->words + firstBit / 32;
        uint32_t filled = static_cast<uint32_t>(firstBit % 32);
        uint64_t window = filled ? *word & ((1u << filled) - 1u) : 0;
        for (int32_t i = 0; i < n; ++i) {
            window |= uint64_t(values[i] & mask) << filled;
            filled += Bits;
            if (filled >= 32) {
                *word++ = static_cast<uint32_t>(window);
                window >>= 32;
                filled -= 32;
            }
        }
        if (filled) *word = (*word & ~((1u << filled) - 1u)) | static_cast<uint32_t>(window);
    }
}

using ReadRun = void (*)(const PackedIntArray*, uint32_t, uint32_t*, uint64_t, int32_t);
using WriteRun = void (*)(PackedIntArray*, uint32_t, const uint32_t*, int32_t);

template <uint32_t... Widths>
constexpr std::array<ReadRun, sizeof...(Widths)> readRuns(std::integer_sequence<uint32_t, Widths...>) {
    return {readRun<Widths>...};
}
template <uint32_t... Widths>
constexpr std::array<WriteRun, sizeof...(Widths)> writeRuns(std::integer_sequence<uint32_t, Widths...>) {
    return {writeRun<Widths>...};
}

constexpr auto kReadRuns = readRuns(std::make_integer_sequence<uint32_t, kPackedIntArrayMaxBits + 1>{});
constexpr auto kWriteRuns = writeRuns(std::make_integer_sequence<uint32_t, kPackedIntArrayMaxBits + 1>{});

// Whether n more bytes can lie in the stream: inside the enclosing record
// and, for streams that show their bytes, inside the data. Streams that show
// nothing are bounded by their reads alone.
bool fits(EngineCore* engine, InputStream* stream, uint64_t n) {
    if (n > InputStream_bytesLeft(engine, stream)) return false;
    if (!InputStream_peek(engine, stream, 1, 0)) return true;
    return InputStream_peek(engine, stream, 1, n) != nullptr;
}

// The short-read code of the stream (end of data) becomes the load's own;
// an error a caller callback recorded stays.
PackedIntArray* loadFailure(EngineCore* engine, PackedIntArray* array) {
    PackedIntArray_free(engine, array);
    const uint32_t held = Error_current(engine);
    if (held == QU_ERR_NONE || held == QU_ERR_END_OF_DATA || held == QU_ERR_INVALID_ARGUMENT)
        Error_fail(engine, QU_ERR_IO_FAILURE);
    return nullptr;
}

bool skipPadding(EngineCore* engine, InputStream* stream) {
    return InputStream_skip(engine, stream, 1, InputStream_alignPadding(engine, stream, 4));
}

// The stored block in place, or NULL to load by copying. Only a block that
// lies wholly in the shown bytes, in the reader's byte order, aligned for its
// words, and marked borrowed is taken.
PackedIntArray* borrow(EngineCore* engine, ObjectReader* reader) {
    InputStream* stream = reader->currentStream;
    const uint8_t wasBorrowed = reader->borrowed;
    const uint32_t held = Error_current(engine);
    const uint8_t* at = ObjectReader_borrowBytes(engine, reader);
    PackedIntArray* array = nullptr;
    if (at && reinterpret_cast<uintptr_t>(at) % alignof(uint32_t) == 0 &&
        fits(engine, stream, kPackedIntArrayHeaderSize)) {
        auto* block = reinterpret_cast<const PackedIntArray*>(at);
        const uint64_t size = kPackedIntArrayHeaderSize + 4 * PackedIntArray_wordsFor(block->bits, block->count);
        if (block->bits <= kPackedIntArrayMaxBits && block->borrowed == kStoredBorrowed &&
            fits(engine, stream, size) && CoreServices_isReadable(engine, at, size) &&
            InputStream_skip(engine, stream, 1, size))
            array = const_cast<PackedIntArray*>(block);
    }
    if (!array) {
        // Declined: no pointer into the source is kept, and probing leaves
        // no error behind for the copy to inherit.
        reader->borrowed = wasBorrowed;
        if (Error_current(engine) != held) CoreServices_setError(engine, held, nullptr);
    }
    return array;
}

}  // namespace

PackedIntArray* PackedIntArray_create(EngineCore* engine, uint8_t bits, uint32_t count) {
    if (bits > kPackedIntArrayMaxBits) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    const uint64_t words = PackedIntArray_wordsFor(bits, count);
    auto* array = static_cast<PackedIntArray*>(
        CoreServices_allocateZeroed(engine, kPackedIntArrayHeaderSize + 4 * words, 1));
    if (!array) return nullptr;
    array->count = count;
    array->bits = bits;
    array->borrowed = 0;
    return array;
}

void PackedIntArray_free(EngineCore* engine, PackedIntArray* array) {
    if (array && !array->borrowed) CoreServices_free(engine, array);
}

int64_t PackedIntArray_wordCount(EngineCore*, const PackedIntArray* array) {
    return static_cast<int64_t>(PackedIntArray_wordsFor(array->bits, array->count));
}

// Widths above 32 occur only in damaged blocks: they read and write nothing.
void PackedIntArray_setRun(EngineCore*, PackedIntArray* array, uint32_t start, const uint32_t* values, int32_t n) {
    if (n > 0 && array->bits <= kPackedIntArrayMaxBits) kWriteRuns[array->bits](array, start, values, n);
}

void PackedIntArray_getRun(EngineCore*, const PackedIntArray* array, uint32_t start, uint32_t* out, int32_t n) {
    if (n > 0 && array->bits <= kPackedIntArrayMaxBits) kReadRuns[array->bits](array, start, out, 1, n);
}

void PackedIntArray_getRunStrided(EngineCore*, const PackedIntArray* array, uint32_t start, uint32_t* out,
                                  uint32_t stride, int32_t n) {
    if (n > 0 && array->bits <= kPackedIntArrayMaxBits) kReadRuns[array->bits](array, start, out, stride, n);
}

bool PackedIntArray_store(EngineCore* engine, const PackedIntArray* array, ObjectWriter* writer) {
    OutputStream* out = writer->currentStream;
    const uint32_t version = kPackedIntArrayVersion;
    const uint8_t borrowed = kStoredBorrowed;
    return OutputStream_write(engine, out, &version, 4, 1) &&
           OutputStream_fill(engine, out, 1, OutputStream_alignPadding(engine, out, 4)) &&
           OutputStream_write(engine, out, &array->count, 4, 1) && OutputStream_write(engine, out, &array->bits, 1, 1) &&
           OutputStream_write(engine, out, &borrowed, 1, 1) &&
           OutputStream_fill(engine, out, 1, OutputStream_alignPadding(engine, out, 4)) &&
           OutputStream_write(engine, out, array->words, 4, PackedIntArray_wordsFor(array->bits, array->count));
}

PackedIntArray* PackedIntArray_load(EngineCore* engine, ObjectReader* reader) {
    InputStream* in = reader->currentStream;
    uint32_t version = 0;
    if (!InputStream_read(engine, in, &version, 4, 1)) return loadFailure(engine, nullptr);
    const bool padded = version > kPackedIntArrayOldestStoredVersion;
    if (padded) {
        if (!skipPadding(engine, in)) return loadFailure(engine, nullptr);
        if (reader->allowBorrow)
            if (PackedIntArray* array = borrow(engine, reader)) return array;
    }
    uint32_t count = 0;
    uint8_t bits = 0;
    if (!InputStream_read(engine, in, &count, 4, 1) || !InputStream_read(engine, in, &bits, 1, 1) ||
        (padded && !InputStream_skip(engine, in, 1, 1)))
        return loadFailure(engine, nullptr);
    // Refused before allocating: a width the array cannot have, or more
    // words than the data around them can hold (with at most 3 pad bytes).
    const uint64_t words = PackedIntArray_wordsFor(bits, count);
    const uint64_t padding = padded ? InputStream_alignPadding(engine, in, 4) : 0;
    if (bits > kPackedIntArrayMaxBits || !fits(engine, in, padding + 4 * words)) return loadFailure(engine, nullptr);
    if (!InputStream_skip(engine, in, 1, padding)) return loadFailure(engine, nullptr);
    // The words arrive first into a block that grows with them, so that a
    // record stating more bytes than a source of unknown length (a
    // callback) holds costs memory only as its data comes.
    auto* arrived = words ? static_cast<uint32_t*>(InputStream_readNew(engine, in, 4, words)) : nullptr;
    if (words && !arrived) return loadFailure(engine, nullptr);
    PackedIntArray* array = PackedIntArray_create(engine, bits, count);
    if (array && words) std::memcpy(array->words, arrived, 4 * words);
    CoreServices_free(engine, arrived);
    return array;
}

const PackedIntArrayFunctions PackedIntArray_functions = {
    PackedIntArray_create, PackedIntArray_free,  PackedIntArray_wordCount, PackedIntArray_load,
    PackedIntArray_store,  PackedIntArray_setRun, PackedIntArray_getRun,   PackedIntArray_getRunStrided,
};

const TypeRecord PackedIntArray_typeRecord =
    ClassKit_service(kPackedIntArrayTypeId, &PackedIntArray_functions, {.version = kPackedIntArrayVersion});

}  // namespace qu

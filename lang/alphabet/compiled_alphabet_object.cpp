// The object form of a compiled alphabet: the index and tables as they are
// in memory, so that loading needs no index build. Versions 256 to 258 are
// read and converted. A load checks every count and table against the
// build's invariants before trusting it, and reads long blocks in steps, so
// that a damaged record allocates little and is refused.
#include <cstring>
#include <initializer_list>

#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/serial/serializable.h"
#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/compiled_alphabet.h"

namespace qu {
namespace {

// Loads and stores the compiled alphabet in one fixed order: header, index levels, entries, text,
// symbol entries, flags and case data; both directions must keep to it. Apart from level 1, the
// index blocks carry no length: each is derived from the block before, so values are checked
// before they size the next read. Blocks go into the object as they are read, and a failure in the
// body makes load clear the whole object. Script ranges, variant tables, accent rings and width
// pairs are not stored; load computes them again at the end.
constexpr uint32_t kLevel2Max = 16 * 32;
// The two limits are 512 and 32768 slots. A block start must lie below its limit on a block
// boundary, so the largest start is 480 in level 1 and 32704 in level 2.
constexpr uint32_t kLevel3Max = 16 * 32 * 64;

bool damaged(EngineCore* engine) { return Error_fail(engine, QU_ERR_IO_FAILURE); }

// A zero count succeeds without touching the pointer, so an empty block may be passed as null.
template <class T>
bool put(EngineCore* engine, OutputStream* out, const T* values, uint64_t count) {
    return count == 0 || OutputStream_write(engine, out, values, sizeof(T), count);
}

// Reads count elements into a new block, in steps of at most 64 KiB, so
// that a count larger than the stream holds fails before it is allocated.
template <class T>
bool readArray(EngineCore* engine, InputStream* in, T** out, uint64_t count) {
    // Counted in elements: a step is 32768 two-byte values or 65536 single bytes.
    constexpr uint64_t kStep = (1 << 16) / sizeof(T);
    *out = nullptr;
    T* block = nullptr;
    // The second condition runs the loop once for a zero count, so the caller gets a one-element
    // block instead of null.
    for (uint64_t done = 0; done < count || !block;) {
        uint64_t n = count - done < kStep ? count - done : kStep;
        // The block never runs more than one step ahead of the data: 70000 two-byte values take
        // sizes of 32768, 65536 and then 70000 elements.
        T* grown = static_cast<T*>(CoreServices_reallocate(engine, block, sizeof(T), (done + n) ? done + n : 1));
        if (!grown) {
            // The old block is still owned here when growing fails. The caller's pointer stays
            // null on both failure paths, so nothing is released twice.
            CoreServices_free(engine, block);
            return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
        }
        block = grown;
        if (n && !InputStream_read(engine, in, block + done, sizeof(T), n)) {
            CoreServices_free(engine, block);
            return false;
        }
        done += n;
        if (count == 0) break;
    }
    *out = block;
    return true;
}

template <class T>
bool get(EngineCore* engine, InputStream* in, T* value) {
    return InputStream_read(engine, in, value, sizeof *value, 1);
}

// The length after the last used slot of a table, or the given default.
uint32_t usedLength(const uint16_t* table, uint32_t length, uint32_t block, uint32_t none) {
    // The last used slot decides, not the largest value: slots {0, 64, 32} with a block of 32 give
    // 64, not 96. That is why readIndex compares the slots with the resulting length afterwards.
    uint32_t last = none;
    for (uint32_t i = 0; i < length; ++i)
        if (table[i] != kNoSymbol) last = table[i] + block;
    return last;
}

bool readIndex(EngineCore* engine, InputStream* in, CompiledAlphabet* c, uint16_t version) {
    if (!readArray(engine, in, &c->level1, 16)) return false;
    for (uint32_t i = 0; i < 16; ++i)
        if (c->level1[i] != kNoSymbol && (c->level1[i] % 32 || c->level1[i] >= kLevel2Max)) return damaged(engine);
    // A last start of 64 gives level 2 a length of 96. When level 1 has no used slot, the length
    // is 16.
    c->level2Length = usedLength(c->level1, 16, 32, 16);
    if (!readArray(engine, in, &c->level2, c->level2Length)) return false;
    for (uint32_t i = 0; i < c->level2Length; ++i)
        if (c->level2[i] != kNoSymbol && (c->level2[i] % 64 || c->level2[i] >= kLevel3Max)) return damaged(engine);
    c->level3Length = usedLength(c->level2, c->level2Length, 64, c->level2Length);
    // Every slot of level 1 and level 2 lies inside the next level.
    for (uint32_t i = 0; i < 16; ++i)
        if (c->level1[i] != kNoSymbol && c->level1[i] + 32u > c->level2Length) return damaged(engine);
    for (uint32_t i = 0; i < c->level2Length; ++i)
        if (c->level2[i] != kNoSymbol && c->level2[i] + 64u > c->level3Length) return damaged(engine);
    if (!readArray(engine, in, &c->level3, c->level3Length)) return false;
    // Level 3 holds bucket numbers rather than block starts, so the block size is 1 and the count
    // is the last used number plus one.
    c->bucketCount = usedLength(c->level3, c->level3Length, 1, c->level3Length);
    if (c->bucketCount > 0xFFFF) return damaged(engine);
    // There is one start more than there are buckets: bucket k ends where bucket k + 1 starts, and
    // the final start is the number of entries.
    if (!readArray(engine, in, &c->bucketStarts, uint64_t(c->bucketCount) + 1)) return false;
    for (uint32_t k = 0; k < c->bucketCount; ++k)
        if (c->bucketStarts[k] > c->bucketStarts[k + 1]) return damaged(engine);
    c->entryCount = c->bucketStarts[c->bucketCount];
    // The symbol count comes from a 16-bit field, so this also bounds the entry block before it is
    // allocated.
    if (c->entryCount > c->symbolCount) return damaged(engine);
    // One closing element follows the entries; its offset is the length of the text block.
    uint64_t entries = uint64_t(c->entryCount) + 1;
    if (version >= 258) {
        // {u32, u16, u16} elements in the stream's byte order, in steps.
        for (uint64_t e = 0; e < entries; ++e) {
            // The object's pointer is replaced after each growth, so a failed read leaves the
            // current block for load to release. For 10000 elements the room is 8192, then 10000.
            if (e % 8192 == 0) {
                uint64_t room = e + 8192 < entries ? e + 8192 : entries;
                void* grown = CoreServices_reallocate(engine, c->entries, sizeof(CompiledEntry), room);
                if (!grown) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
                c->entries = static_cast<CompiledEntry*>(grown);
            }
            CompiledEntry& entry = c->entries[e];
            if (!get(engine, in, &entry.offset) || !get(engine, in, &entry.symbol) || !get(engine, in, &entry.reserved))
                return false;
        }
    } else {
        // Older forms hold 16-bit pairs of offset and symbol. This block does not belong to the
        // object, so it has to be freed on each path from here.
        uint16_t* pairs = nullptr;
        if (!readArray(engine, in, &pairs, 2 * entries)) return false;
        c->entries = static_cast<CompiledEntry*>(CoreServices_allocate(engine, sizeof(CompiledEntry), entries));
        if (!c->entries) {
            CoreServices_free(engine, pairs);
            return false;
        }
        // Values {0, 5, 3, 7} become offset 0 with symbol 5 and offset 3 with symbol 7; the offset
        // widens to 32 bits.
        for (uint64_t e = 0; e < entries; ++e) c->entries[e] = {pairs[2 * e], pairs[2 * e + 1], 0};
        CoreServices_free(engine, pairs);
    }
    // The text of an entry ends at the next entry's offset, so offsets may repeat but not fall.
    // Reading element e + 1 is valid for the last entry because of the closing element.
    for (uint32_t e = 0; e < c->entryCount; ++e) {
        if (c->entries[e].offset > c->entries[e + 1].offset) return damaged(engine);
        if (c->entries[e].symbol >= c->symbolCount) return damaged(engine);
    }
    return readArray(engine, in, &c->textBlock, c->entries[c->entryCount].offset);
}

bool readCases(EngineCore* engine, InputStream* in, CompiledAlphabet* c, uint16_t version) {
    uint16_t recordCount = 0;
    if (!get(engine, in, &recordCount)) return false;
    // No flags word or tables follow a zero count; store stops at the same place.
    if (recordCount == 0) return true;
    uint16_t* raw = nullptr;
    if (!readArray(engine, in, &raw, 3 * uint64_t(recordCount))) return false;
    CaseTriple* records = reinterpret_cast<CaseTriple*>(raw);
    // The object owns the block before the records are checked, so a refusal below needs no free
    // here.
    c->caseRecords = records;
    c->recordCount = recordCount;
    // A record is acceptable when each of its three values is either kNoSymbol or an existing
    // symbol.
    auto named = [&](const CaseTriple& t) {
        for (uint16_t v : {t.lower, t.upper, t.upperPlain})
            if (v != kNoSymbol && v >= c->symbolCount) return false;
        return true;
    };
    if (version >= 259) {
        for (uint32_t r = 0; r < recordCount; ++r)
            if (!named(records[r])) return damaged(engine);
        c->usableRecordCount = recordCount;
    } else {
        // Older forms may end in records that name nothing: all zeros, or
        // symbols beyond the count.
        uint32_t n = 0;
        // The first unusable record ends the list, even if good ones follow: with five records of
        // which the third is all zeros, two are usable.
        while (n < recordCount && named(records[n]) &&
               !(records[n].lower == 0 && records[n].upper == 0 && records[n].upperPlain == 0))
            ++n;
        c->usableRecordCount = n;
    }
    // Version 256 has no flags word, and the default of 1 means that only table 0 is present.
    uint32_t tableFlags = 1;
    if (version >= 257 && !get(engine, in, &tableFlags)) return false;
    // Taken while recordCount is still the stored count, because that count set the element size
    // in the stream.
    uint32_t width = CompiledAlphabet_caseIndexWidth(c);
    for (uint32_t k = 0; k < 3; ++k) {
        if (!(tableFlags & (1u << k))) continue;
        if (width == 1) {
            uint8_t* table = nullptr;
            if (!readArray(engine, in, &table, c->symbolCount)) return false;
            c->caseIndex[k] = table;
        } else {
            int16_t* table = nullptr;  // two-byte elements: the stream's byte order
            if (!readArray(engine, in, &table, c->symbolCount)) return false;
            c->caseIndex[k] = table;
        }
        // An index of -1 means no record. The upper bound is the usable count, so dropping the
        // trailing records below leaves no index that points past the end.
        for (uint32_t s = 0; s < c->symbolCount; ++s) {
            int32_t index = CompiledAlphabet_caseIndex(c, k, s);
            if (index < -1 || index >= int32_t(c->usableRecordCount)) return damaged(engine);
        }
    }
    // Unusable trailing records are dropped; the tables take the width the
    // usable count implies.
    if (c->usableRecordCount != c->recordCount) {
        uint32_t oldWidth = width;
        // From here on, helpers that derive the width from recordCount expect the new element
        // size, so the tables must be converted before they are read again.
        c->recordCount = c->usableRecordCount;
        uint32_t newWidth = CompiledAlphabet_caseIndexWidth(c);
        if (c->recordCount == 0) {
            for (void*& table : c->caseIndex) {
                CoreServices_free(engine, table);
                table = nullptr;
            }
        } else if (newWidth != oldWidth) {
            // The count can only shrink, so the change is from two bytes to one. With 130 stored
            // and 100 usable records, the indexes run from -1 to 99 and fit a signed byte.
            for (void*& table : c->caseIndex) {
                if (!table) continue;
                auto* narrow = static_cast<int8_t*>(CoreServices_allocate(engine, 1, c->symbolCount ? c->symbolCount : 1));
                // Some tables may already be narrow and others not; load clears the object on this
                // failure, so the mixture is never used.
                if (!narrow) return false;
                for (uint32_t s = 0; s < c->symbolCount; ++s) narrow[s] = int8_t(static_cast<int16_t*>(table)[s]);
                CoreServices_free(engine, table);
                table = narrow;
            }
        }
    }
    return true;
}

bool load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t version) {
    auto* c = static_cast<CompiledAlphabet*>(object);
    InputStream* in = reader->currentStream;
    uint16_t head[9];
    if (!InputStream_read(engine, in, head, 2, 9)) return false;
    c->base.specialSymbol1 = head[0];
    c->base.specialSymbol2 = head[1];
    c->base.specialSymbol3 = head[2];
    c->base.specialSymbol4 = head[3];
    c->base.lineFeedSymbol = head[4];
    c->base.spaceSymbol = head[5];
    c->base.noBreakSpaceSymbol = head[6];
    c->symbolCount = head[7];
    // An empty alphabet consists of the header alone.
    if (c->symbolCount == 0) return true;
    uint16_t level1Length = head[8];
    // Nothing has been allocated yet, so this exit needs no clearing.
    if (level1Length != 0 && level1Length != 16) return damaged(engine);
    bool ok = (level1Length == 0 || readIndex(engine, in, c, version)) &&
              readArray(engine, in, &c->symbolEntries, c->symbolCount);
    // Without an index, each symbol entry must be kNoSymbol; with one, it must name an existing
    // entry.
    for (uint32_t s = 0; ok && s < c->symbolCount; ++s)
        if (c->symbolEntries[s] != kNoSymbol && (!c->level1 || c->symbolEntries[s] >= c->entryCount)) ok = damaged(engine);
    ok = ok && CompiledAlphabet_buildBmpTable(engine, c);
    if (ok && c->level1) {
        uint8_t hasFlags = 0;
        // One bit per symbol, rounded up to whole bytes: 10 symbols take 2 bytes.
        ok = get(engine, in, &hasFlags) && (hasFlags == 0 || readArray(engine, in, &c->symbolFlags, (uint64_t(c->symbolCount) + 7) / 8)) &&
             readCases(engine, in, c, version);
    }
    if (!ok) {
        CompiledAlphabet_clear(engine, c);
        return false;
    }
    // The ranges only answer the script tests: they are computed whenever
    // there is an index, so that alphabets without flags or case data keep
    // them through the stored form.
    bool full = c->symbolFlags || c->usableRecordCount;
    // The member follows the index alone, while the local value also needs flags or case records
    // and decides how the ring and pair builders treat ideographs.
    c->full = c->level1 != nullptr;
    // The ranges come first because the variant tables are skipped when certain ranges are
    // present.
    ok = (!c->level1 || CompiledAlphabet_buildRanges(engine, c)) && CompiledAlphabet_buildVariantTables(engine, c) &&
         CompiledAlphabet_buildAccentRings(engine, c, full) && CompiledAlphabet_buildWidthPairs(engine, c, full);
    if (!ok) CompiledAlphabet_clear(engine, c);
    return ok;
}

uint16_t storageVersion(EngineCore*, void*) { return kCompiledAlphabetStorageVersion; }

bool store(EngineCore* engine, void* object, ObjectWriter* writer) {
    const auto* c = static_cast<const CompiledAlphabet*>(object);
    OutputStream* out = writer->currentStream;
    const uint16_t head[] = {c->base.specialSymbol1, c->base.specialSymbol2, c->base.specialSymbol3,
                             c->base.specialSymbol4, c->base.lineFeedSymbol, c->base.spaceSymbol,
                             c->base.noBreakSpaceSymbol, uint16_t(c->symbolCount), uint16_t(c->level1 ? 16 : 0)};
    if (!put(engine, out, head, 9)) return false;
    if (c->symbolCount == 0) return true;
    if (c->level1) {
        if (!put(engine, out, c->level1, 16) || !put(engine, out, c->level2, c->level2Length) ||
            !put(engine, out, c->level3, c->level3Length) ||
            !put(engine, out, c->bucketStarts, uint64_t(c->bucketCount) + 1))
            return false;
        // The bound is inclusive so that the closing element, which gives the text length, is
        // written too.
        for (uint32_t e = 0; e <= c->entryCount; ++e) {
            const CompiledEntry& entry = c->entries[e];
            // Fields go out one by one because their widths differ and each has to be written as
            // an element of its own size.
            if (!put(engine, out, &entry.offset, 1) || !put(engine, out, &entry.symbol, 1) ||
                !put(engine, out, &entry.reserved, 1))
                return false;
        }
        if (!put(engine, out, c->textBlock, c->entries[c->entryCount].offset)) return false;
    }
    if (!put(engine, out, c->symbolEntries, c->symbolCount)) return false;
    if (!c->level1) return true;
    const uint8_t hasFlags = c->symbolFlags ? 1 : 0;
    if (!put(engine, out, &hasFlags, 1) || (hasFlags && !put(engine, out, c->symbolFlags, (uint64_t(c->symbolCount) + 7) / 8)))
        return false;
    // The usable count is written, so trailing unusable records never reach the stream.
    const uint16_t recordCount = uint16_t(c->usableRecordCount);
    if (!put(engine, out, &recordCount, 1)) return false;
    if (recordCount == 0) return true;
    for (uint32_t r = 0; r < recordCount; ++r) {
        const CaseTriple& t = c->caseRecords[r];
        const uint16_t values[] = {t.lower, t.upper, t.upperPlain};
        if (!put(engine, out, values, 3)) return false;
    }
    // Bit k stands for table k; tables 0 and 2 give 5. The tables follow in ascending order
    // without any other mark, so load depends on this word.
    uint32_t tableFlags = 0;
    for (uint32_t k = 0; k < 3; ++k)
        if (c->caseIndex[k]) tableFlags |= 1u << k;
    if (!put(engine, out, &tableFlags, 1)) return false;
    for (const void* table : c->caseIndex) {
        if (!table) continue;
        bool ok = CompiledAlphabet_caseIndexWidth(c) == 1 ? put(engine, out, static_cast<const int8_t*>(table), c->symbolCount)
                                                           : put(engine, out, static_cast<const int16_t*>(table), c->symbolCount);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

const ISerializable CompiledAlphabet_serializable = {load, storageVersion, store, nullptr};

}  // namespace qu

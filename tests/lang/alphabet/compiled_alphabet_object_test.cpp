// The object form of compiled alphabets: round trips in both byte orders,
// the fields in the stored order, the older versions, and damaged records
// refused without a large allocation.
#include <cstring>

#include "core/object/in_place.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_record.h"
#include "core/serial/object_writer.h"
#include "core/stream/memory_stream.h"
#include "lang/alphabet/compiled_alphabet.h"
#include "tests/lang/alphabet/alphabet_test_support.h"

namespace qu::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian fields of a payload, written or read in order.
struct Fields {
    Bytes bytes;
    // The read position. The r functions advance it and the u functions leave it alone, since they
    // append at the end.
    size_t at = 0;
    void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void u16(uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void u32(uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> 8 * i)); }
    // Reading goes through vector::at, so a payload shorter than the test expects throws instead
    // of reading past the end.
    uint32_t r8() { return bytes.at(at++); }
    uint32_t r16() { uint32_t v = bytes.at(at) | bytes.at(at + 1) << 8; at += 2; return v; }
    // The low half is read in a statement of its own, because the order in which the operands of |
    // are evaluated is unspecified.
    uint32_t r32() { uint32_t v = r16(); return v | r16() << 16; }
};

// Alphabets are stored as object records and loaded again, or a payload is assembled field by
// field with Fields and wrapped by record to imitate older or damaged data. store and load run the
// real writer and reader over memory streams; record and payloadOf convert between a payload and a
// whole record. The tables inside CompiledAlphabet serve as the reference for what the payload
// must hold.
class ObjectFormTest : public AlphabetTest {
protected:
    Alphabet* compile(const std::vector<std::string>& texts, bool full = true) {
        return track(DynamicAlphabet_compile(engine, make(texts), full));
    }
    // The flags go to the writer and select the byte order; 0 gives the little-endian records that
    // Fields can read.
    Bytes store(Alphabet* a, uint64_t flags = 0) {
        Bytes out(1 << 20);
        MemoryOutputStream stream;
        EXPECT_TRUE(MemoryOutputStream_init(engine, &stream, out.data(), out.size()));
        EXPECT_TRUE(ObjectWriter_storeObject(engine, &stream.base, a, flags)) << std::hex << lastError();
        out.resize(stream.position);
        InPlace_destroy(engine, &stream);
        return out;
    }
    // The load flags are 0 for both byte orders, so the reader has to recognise the order from the
    // record itself. A refused record gives nullptr and leaves the error set.
    Alphabet* load(const Bytes& bytes) {
        MemoryInputStream stream;
        EXPECT_TRUE(MemoryInputStream_init(engine, &stream, bytes.data(), bytes.size()));
        auto* a = static_cast<Alphabet*>(ObjectReader_loadObject(engine, &stream.base, 0));
        InPlace_destroy(engine, &stream);
        return track(a);
    }
    // A record of the compiled class around a little-endian payload.
    static Bytes record(const Bytes& payload, uint16_t version) {
        Fields f;
        f.u16(QU_OBJECT_RECORD_MARK);
        f.u16(QU_OBJECT_RECORD_VERSION);
        // The length counts what follows it: the type id, the zero u16, the class version,
        // together 8 bytes, and the payload. It lies at bytes 4 to 7 of the record, which the
        // damage test overwrites. The mark, record version and length add another 8, so the
        // payload begins at byte 16.
        f.u32(uint32_t(8 + payload.size()));
        f.u32(kCompiledAlphabetTypeId);
        f.u16(0);
        f.u16(version);
        f.bytes.insert(f.bytes.end(), payload.begin(), payload.end());
        return f.bytes;
    }
    static Bytes payloadOf(const Bytes& record) { return Bytes(record.begin() + kObjectRecordHeaderSize, record.end()); }

    // classes: compare the classification too (a load computes the script
    // ranges that a plain build leaves out).
    void expectAlike(Alphabet* a, Alphabet* b, bool classes = true) {
        // A failed ASSERT leaves this function but not the test that called it, so callers check
        // for null again before using the alphabet.
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(m(a)->symbolCount(engine, a), m(b)->symbolCount(engine, b));
        if (classes) {
            EXPECT_TRUE(Alphabet_equals(engine, a, b));
        }
        for (uint16_t s = 0; s < m(a)->symbolCount(engine, a); ++s) {
            EXPECT_EQ(text(a, s), text(b, s));
            // An empty symbol has no text to be found by, so its id is compared by position alone.
            if (!text(a, s).empty()) {
                EXPECT_EQ(find(b, text(a, s)), s);
            }
            for (CaseKind kind : {0u, 1u, 2u}) {
                CaseTriple x{}, y{};
                EXPECT_EQ(m(a)->mapCase(engine, a, s, kind, &x), m(b)->mapCase(engine, b, s, kind, &y));
                EXPECT_TRUE(x.lower == y.lower && x.upper == y.upper && x.upperPlain == y.upperPlain) << s;
            }
            EXPECT_EQ(m(a)->nextAccentVariant(engine, a, s), m(b)->nextAccentVariant(engine, b, s));
        }
    }
    // The ids matter to the tests below: 0 ά, 1 Ά, 2 Α, 3 σ, 4 Σ, 5 ς, 6 empty, 7 x. The accented
    // pair beside the plain capital makes the case kinds differ over accents, and the two small
    // sigmas make them differ over the final form.
    const std::vector<std::string> greek = {utf8(0x03AC), utf8(0x0386), utf8(0x0391), utf8(0x03C3), utf8(0x03A3),
                                            utf8(0x03C2), "", "x"};
};

TEST_F(ObjectFormTest, RoundTripsInBothByteOrders) {
    // Besides the Greek set these cover texts that are prefixes of each other, accent groups, a
    // wide and a narrow A, an alphabet of empty symbols and one with no symbols at all.
    const std::vector<std::string> alphabets[] = {
        greek,
        {"a", "ab", "abc", "\xC3\xA9", "e", "\xC3\xA8", "", "1", "2"},
        {"\xE3\x80\x82", "\xE4\xBA\x8C", "\xE4\xB8\x80", "\xEF\xBC\xA1", "A"},
        {"", ""},
        {},
    };
    for (const auto& texts : alphabets) {
        for (bool full : {true, false}) {
            Alphabet* c = compile(texts, full);
            for (uint64_t flags : {uint64_t(0), kObjectWriterBigEndian}) {
                SCOPED_TRACE(testing::Message() << texts.size() << " symbols, full " << full << ", flags " << flags);
                Bytes bytes = store(c, flags);
                Alphabet* back = load(bytes);
                expectAlike(back, c, full);
                if (back) {
                    // Comparing the bytes of a second store also covers stored fields that no
                    // method of the alphabet shows.
                    EXPECT_EQ(store(back, flags), bytes) << "stores the same bytes again";
                }
            }
        }
    }
    // Uncased ideographs keep their ranges without flags or case data.
    Alphabet* cjk = load(store(compile({"\xE3\x80\x82", "\xE4\xB8\x80", "\xE4\xBA\x8C"})));
    ASSERT_NE(cjk, nullptr);
    EXPECT_EQ(m(cjk)->testIdeographic(engine, cjk, 1), 1);
    EXPECT_EQ(m(cjk)->testIdeographic(engine, cjk, 2), 1);
}

// The payload read back field by field in the stored order must give the
// alphabet's own tables and end exactly at the end of the record.
TEST_F(ObjectFormTest, FieldsFollowTheStoredOrder) {
    Alphabet* a = compile(greek);
    CompiledAlphabet* c = CompiledAlphabet_of(a);
    // Starts reading at the first byte after the record header.
    Fields f{payloadOf(store(a)), 0};
    for (uint16_t v : {a->specialSymbol1, a->specialSymbol2, a->specialSymbol3, a->specialSymbol4, a->lineFeedSymbol,
                       a->spaceSymbol, a->noBreakSpaceSymbol})
        EXPECT_EQ(f.r16(), v);
    // The symbol count, at byte 14 after the seven special symbols, and then the level-1 length at
    // byte 16.
    EXPECT_EQ(f.r16(), 8u);
    EXPECT_EQ(f.r16(), 16u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(f.r16(), c->level1[i]);
    // The payload states no length for levels 2 and 3. Their sizes follow from the level above: 32
    // slots for each used level-1 slot and 64 for each used level-2 slot.
    for (uint32_t i = 0; i < c->level2Length; ++i) EXPECT_EQ(f.r16(), c->level2[i]);
    for (uint32_t i = 0; i < c->level3Length; ++i) EXPECT_EQ(f.r16(), c->level3[i]);
    // One more start than there are buckets: the last closes the final bucket, so bucket i runs
    // from its own start to the next one.
    for (uint32_t i = 0; i <= c->bucketCount; ++i) EXPECT_EQ(f.r16(), c->bucketStarts[i]);
    // Here too one more than the count is stored. The extra entry holds the end of the text block
    // as its offset.
    for (uint32_t e = 0; e <= c->entryCount; ++e) {
        EXPECT_EQ(f.r32(), c->entries[e].offset);
        EXPECT_EQ(f.r16(), c->entries[e].symbol);
        EXPECT_EQ(f.r16(), 0u);
    }
    // The text length has no field of its own; it is the offset in the closing entry, read just
    // before.
    for (uint32_t i = 0; i < c->entries[c->entryCount].offset; ++i) EXPECT_EQ(f.r8(), c->textBlock[i]);
    for (uint32_t s = 0; s < 8; ++s) EXPECT_EQ(f.r16(), c->symbolEntries[s]);
    EXPECT_EQ(f.r8(), 0u) << "no symbol flags";
    // A u16 count of case records, then three symbol ids for each record.
    uint32_t records = f.r16();
    EXPECT_EQ(records, c->recordCount);
    for (uint32_t r = 0; r < records; ++r) {
        EXPECT_EQ(f.r16(), c->caseRecords[r].lower);
        EXPECT_EQ(f.r16(), c->caseRecords[r].upper);
        EXPECT_EQ(f.r16(), c->caseRecords[r].upperPlain);
    }
    uint32_t tableFlags = f.r32();
    EXPECT_EQ(tableFlags, 7u) << "kind 1 keeps the accent, kind 2 the final sigma";
    // Three tables follow, kind by kind, with one byte for each symbol. The int8_t cast keeps the
    // sign, so a stored 0xFF compares as -1 and not as 255.
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t s = 0; s < 8; ++s) EXPECT_EQ(int8_t(f.r8()), CompiledAlphabet_caseIndex(c, k, s));
    // Bytes left over would mean a field that the order above does not know.
    EXPECT_EQ(f.at, f.bytes.size());
}

// Older versions from the same fields: 8-byte entries from 258 on, table
// flags from 257 on; records of 258 and before may end in unusable ones.
TEST_F(ObjectFormTest, OlderVersionsLoadAndStoreAs259) {
    Alphabet* a = compile(greek);
    CompiledAlphabet* c = CompiledAlphabet_of(a);
    // Builds a whole record of the given version from the tables of the compiled alphabet.
    // zeroRecord appends one case record of zeros and counts it, to imitate an older record that
    // ends in an unusable one.
    auto image = [&](uint16_t version, bool zeroRecord) {
        Fields f;
        for (uint16_t v : {a->specialSymbol1, a->specialSymbol2, a->specialSymbol3, a->specialSymbol4,
                           a->lineFeedSymbol, a->spaceSymbol, a->noBreakSpaceSymbol})
            f.u16(v);
        f.u16(8);
        f.u16(16);
        for (uint32_t i = 0; i < 16; ++i) f.u16(c->level1[i]);
        for (uint32_t i = 0; i < c->level2Length; ++i) f.u16(c->level2[i]);
        for (uint32_t i = 0; i < c->level3Length; ++i) f.u16(c->level3[i]);
        for (uint32_t i = 0; i <= c->bucketCount; ++i) f.u16(c->bucketStarts[i]);
        for (uint32_t e = 0; e <= c->entryCount; ++e) {
            if (version >= 258) {
                f.u32(c->entries[e].offset);
                f.u16(c->entries[e].symbol);
                f.u16(0);
            } else {
                // Before 258 an entry is 4 bytes, with a 16-bit offset. The Greek texts take 13
                // bytes in all, so the narrowing loses nothing.
                f.u16(c->entries[e].offset);
                f.u16(c->entries[e].symbol);
            }
        }
        f.bytes.insert(f.bytes.end(), c->textBlock, c->textBlock + c->entries[c->entryCount].offset);
        for (uint32_t s = 0; s < 8; ++s) f.u16(c->symbolEntries[s]);
        f.u8(0);
        // The bool adds 1 to the count when the extra record is appended below.
        f.u16(c->recordCount + zeroRecord);
        for (uint32_t r = 0; r < c->recordCount; ++r) {
            f.u16(c->caseRecords[r].lower);
            f.u16(c->caseRecords[r].upper);
            f.u16(c->caseRecords[r].upperPlain);
        }
        if (zeroRecord) f.bytes.insert(f.bytes.end(), 6, 0);
        if (version >= 257) f.u32(7);
        // Version 256 has no flags field and a single table, the one of kind 0; later versions
        // carry three here.
        for (uint32_t k = 0; k < (version >= 257 ? 3 : 1); ++k)
            for (uint32_t s = 0; s < 8; ++s) f.u8(uint8_t(CompiledAlphabet_caseIndex(c, k, s)));
        return record(f.bytes, version);
    };
    Bytes current = store(a);
    // Checks the model before it is used: if it reproduces a current record byte for byte, the
    // older images differ just where the version switches say.
    EXPECT_EQ(image(259, false), current) << "the model writes what the alphabet stores";
    for (uint16_t version : {256, 257, 258}) {
        SCOPED_TRACE(version);
        Alphabet* old = load(image(version, version == 258));
        ASSERT_NE(old, nullptr);
        // The loaded count of usable records leaves out the zero record that the 258 image carries
        // at its end.
        EXPECT_EQ(CompiledAlphabet_of(old)->usableRecordCount, c->recordCount);
        if (version == 256) {
            // Only the kind-0 table: kind 1 falls back to it.
            CaseTriple t{};
            // With its own table kind 1 would map ά (0) to Ά (1); through the kind-0 table it gets
            // the plain Α (2).
            EXPECT_TRUE(m(old)->mapCase(engine, old, 0, 1, &t));
            EXPECT_EQ(t.upper, 2) << "ά keeps no accent without its kind-1 table";
        } else {
            expectAlike(old, a);
            EXPECT_EQ(store(old), current) << "stored again as 259";
        }
    }
    // A record naming a symbol beyond the count is unusable in 258.
    Bytes beyond = image(258, true);
    // Steps back from the end over three tables of 8 bytes, the 4 bytes of table flags and the 6
    // bytes of the extra record, which leaves the first byte of that record.
    size_t zeros = beyond.size() - 24 - 4 - 6;
    // 0x40 is symbol 64 in an alphabet of 8, so the record cannot be used, yet the load must still
    // succeed and leave it out of the count.
    beyond[zeros] = 0x40;  // lower = 0x0040
    Alphabet* old = load(beyond);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(CompiledAlphabet_of(old)->usableRecordCount, c->recordCount);
}

TEST_F(ObjectFormTest, DamagedRecordsAreRefused) {
    Bytes good = store(compile(greek));
    Bytes payload = payloadOf(good);
    // Cut at every byte: the length kept (the stream ends early) and the
    // length made to fit.
    for (size_t cut = 0; cut < payload.size(); ++cut) {
        // No proper prefix of the payload may load, so a reader that treated a trailing field as
        // optional would fail here.
        SCOPED_TRACE(cut);
        Bytes shortPayload(payload.begin(), payload.begin() + cut);
        Bytes fitted = record(shortPayload, 259);
        Bytes kept = fitted;
        // Restores the length of the undamaged record, so the header promises more bytes than the
        // stream holds.
        kept[4] = good[4], kept[5] = good[5], kept[6] = good[6], kept[7] = good[7];
        for (const Bytes* bytes : {&fitted, &kept}) {
            clearError();
            EXPECT_EQ(load(*bytes), nullptr);
            // The two ways of cutting may end in different errors, so just the presence of one is
            // required.
            EXPECT_NE(lastError(), QU_ERR_NONE);
        }
    }
    // Each invariant broken alone.
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // Seven special symbols take 14 bytes, the symbol count and the level-1 length 2 each, so the
    // first slot lies at 18.
    const size_t level1 = 18;
    // A used slot must start a 32-slot block, and 7 is not a multiple of 32. The bytes 0x00, 0x02
    // are 512, which is a multiple but lies past the end: sixteen level-1 slots allow at most 16 *
    // 32 = 512 level-2 slots, numbered 0 to 511.
    const Case cases[] = {
        {"a level-1 length of 5", 16, {5, 0}},
        {"a level-1 slot off its block", level1, {7, 0}},
        {"a level-1 slot beyond level 2", level1, {0x00, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes broken = payload;
        // Overwrites in place, so the payload keeps its length and the refusal cannot come from
        // the record size.
        std::copy(c.bytes.begin(), c.bytes.end(), broken.begin() + c.at);
        clearError();
        EXPECT_EQ(load(record(broken, 259)), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    }
    // A short record that claims 2 GiB of text allocates little.
    CompiledAlphabet* c = CompiledAlphabet_of(compile({"a"}));
    Fields f;
    for (int i = 0; i < 7; ++i) f.u16(0xFFFF);
    f.u16(1);
    f.u16(16);
    for (uint32_t i = 0; i < 16; ++i) f.u16(c->level1[i]);
    for (uint32_t i = 0; i < c->level2Length; ++i) f.u16(c->level2[i]);
    for (uint32_t i = 0; i < c->level3Length; ++i) f.u16(c->level3[i]);
    // One bucket from entry 0 to entry 1: the first entry is symbol 0 at offset 0, and the closing
    // entry claims that the text block ends at 0x7FFFFFFF, while a single byte follows.
    f.u16(0);
    f.u16(1);
    f.u32(0), f.u16(0), f.u16(0);
    f.u32(0x7FFFFFFF), f.u16(0xFFFF), f.u16(0);
    f.bytes.push_back('a');
    // Taken after all other engine work, so a rise is due to the load alone.
    uint64_t peakBefore = engine->statistics.peakBytes;
    clearError();
    EXPECT_EQ(load(record(f.bytes, 259)), nullptr);
    EXPECT_NE(lastError(), QU_ERR_NONE);
    // The peak is compared rather than the current use, because a huge block that was allocated
    // and freed again on failure would no longer show in the latter.
    EXPECT_LT(engine->statistics.peakBytes, peakBefore + (1 << 20));
}

}  // namespace
}  // namespace qu::test

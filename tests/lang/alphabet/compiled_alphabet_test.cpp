// The compiled alphabet: lookups against its dynamic source, the index
// against a model of its layout, the derived tables on worked examples, and
// copies.
#include <algorithm>
#include <map>
#include <random>
#include <tuple>

#include "core/object/object.h"
#include "lang/alphabet/compiled_alphabet.h"
#include "tests/lang/alphabet/alphabet_test_support.h"

namespace qu::test {
namespace {

// A compiled alphabet is compared here with three references: the dynamic alphabet it was built
// from, a model that rebuilds the index from the texts, and small examples with ids worked out by
// hand. Symbol ids are positions in the list of texts, so the order of each list is part of the
// test. The helpers query through the method table, while record opens the tables behind it.
class CompiledAlphabetTest : public AlphabetTest {
protected:
    Alphabet* compile(Alphabet* dynamic, bool full = true) {
        return track(DynamicAlphabet_compile(engine, dynamic, full));
    }
    CompiledAlphabet* record(Alphabet* a) { return CompiledAlphabet_of(a); }
    // The size is read as an object property; the tests use it to check which tables a build
    // holds.
    uint64_t footprint(Alphabet* a) {
        uint64_t bytes = 0;
        EXPECT_TRUE(Object_getProperty(engine, a, kCompiledAlphabetFootprintProperty, &bytes, sizeof bytes));
        return bytes;
    }
    // Every slot but the text slots answers alike for every symbol.
    void expectSameAnswers(Alphabet* a, Alphabet* b) {
        // Meant for two compiled alphabets, such as an original and its clone. The counts must
        // agree first, since the loop asks both for the same ids.
        ASSERT_EQ(m(a)->symbolCount(engine, a), m(b)->symbolCount(engine, b));
        EXPECT_EQ(m(a)->hasSymbolFlags(engine, a), m(b)->hasSymbolFlags(engine, b));
        EXPECT_EQ(m(a)->hasCaseMappings(engine, a), m(b)->hasCaseMappings(engine, b));
        EXPECT_EQ(m(a)->hasVariantForms(engine, a), m(b)->hasVariantForms(engine, b));
        EXPECT_EQ(m(a)->hasWidthVariants(engine, a), m(b)->hasWidthVariants(engine, b));
        for (uint16_t s = 0; s < m(a)->symbolCount(engine, a); ++s) {
            SCOPED_TRACE(s);
            EXPECT_EQ(text(a, s), text(b, s));
            EXPECT_EQ(m(a)->isEmptySymbol(engine, a, s), m(b)->isEmptySymbol(engine, b, s));
            EXPECT_EQ(m(a)->testSymbolFlag(engine, a, s), m(b)->testSymbolFlag(engine, b, s));
            EXPECT_EQ(m(a)->isCasedSymbol(engine, a, s), m(b)->isCasedSymbol(engine, b, s));
            for (CaseKind kind : {0u, 1u, 2u}) {
                CaseTriple x{}, y{};
                EXPECT_EQ(m(a)->mapCase(engine, a, s, kind, &x), m(b)->mapCase(engine, b, s, kind, &y));
                EXPECT_TRUE(x.lower == y.lower && x.upper == y.upper && x.upperPlain == y.upperPlain);
            }
            VariantForms f{}, g{};
            m(a)->getVariantForms(engine, a, s, &f);
            m(b)->getVariantForms(engine, b, s, &g);
            EXPECT_TRUE(f.isolated == g.isolated && f.initial == g.initial && f.medial == g.medial && f.final == g.final);
            EXPECT_EQ(m(a)->nextAccentVariant(engine, a, s), m(b)->nextAccentVariant(engine, b, s));
            uint32_t p = 0, q = 0;
            m(a)->getWidthVariants(engine, a, s, &p);
            m(b)->getWidthVariants(engine, b, s, &q);
            EXPECT_EQ(p, q);
            // The list holds pointers to members of the method table that are themselves functions
            // of one signature, so a single loop can call all six tests on both alphabets.
            for (auto test : {&AlphabetMethods::testArabicLetter, &AlphabetMethods::testHebrew,
                              &AlphabetMethods::testIdeographic, &AlphabetMethods::testThai,
                              &AlphabetMethods::testDevanagari, &AlphabetMethods::testAsciiDigit})
                EXPECT_EQ((m(a)->*test)(engine, a, s), (m(b)->*test)(engine, b, s));
            // Stops at the first symbol that differs, instead of reporting thousands of them.
            if (HasFailure()) return;
        }
    }
    // The classification equals compares, symbol by symbol.
    void expectSameAnswersAsSource(Alphabet* c, Alphabet* d) {
        // The source should have no empty symbol: for one, the dynamic form answers the digit test
        // with -1 and the compiled form with 0, and the plain comparison would fail.
        for (uint16_t s = 0; s < m(d)->symbolCount(engine, d); ++s) {
            SCOPED_TRACE(s);
            EXPECT_EQ(m(c)->testSymbolFlag(engine, c, s), m(d)->testSymbolFlag(engine, d, s));
            EXPECT_EQ(m(c)->isCasedSymbol(engine, c, s), m(d)->isCasedSymbol(engine, d, s));
            for (auto test : {&AlphabetMethods::testArabicLetter, &AlphabetMethods::testHebrew,
                              &AlphabetMethods::testIdeographic, &AlphabetMethods::testThai,
                              &AlphabetMethods::testDevanagari, &AlphabetMethods::testAsciiDigit})
                EXPECT_EQ((m(c)->*test)(engine, c, s), (m(d)->*test)(engine, d, s));
        }
        EXPECT_EQ(m(c)->hasSymbolFlags(engine, c), m(d)->hasSymbolFlags(engine, d));
        EXPECT_EQ(m(c)->hasCaseMappings(engine, c), m(d)->hasCaseMappings(engine, d));
        EXPECT_EQ(m(c)->hasVariantForms(engine, c), m(d)->hasVariantForms(engine, d));
    }
    // Looks the text up through both findSymbol and internSymbol, which must agree because a
    // compiled alphabet cannot grow. The string is destroyed after both calls, since the iterator
    // runs over its buffer.
    uint16_t findIn(Alphabet* a, const std::string& t, uint32_t charset) {
        EngineString* s = string(t, charset);
        GraphemeIterator all = SymbolText_whole(engine, &s->buffer, s->codec);
        uint16_t viaFind = m(a)->findSymbol(engine, a, &all);
        uint16_t viaIntern = m(a)->internSymbol(engine, a, &all);
        TypeRegistry_destroyObject(engine, s);
        EXPECT_EQ(viaFind, viaIntern) << "slot 3 only finds";
        return viaFind;
    }
};

TEST_F(CompiledAlphabetTest, RandomAlphabetsFindEveryTextAndAnswerAsTheirSource) {
    // The fixed seed gives the same alphabets on every run, so a failing round can be repeated.
    std::mt19937 random(37);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Ideographs, Latin texts that are prefixes of each other, letters
        // with marks and empty symbols.
        std::vector<std::string> texts;
        std::map<std::string, int> seen;
        // Ten rounds have up to 300 symbols, and the last two up to 5,000, which fills more of the
        // index.
        uint32_t count = 1 + random() % (round < 10 ? 300 : 5000);
        while (texts.size() < count) {
            std::string t;
            switch (random() % 4) {
            case 0: t = utf8(0x4E00 + random() % 20992); break;
            case 1: t = std::string(1 + random() % 4, 'a' + char(random() % 3)); break;
            case 2: t = utf8({uint32_t('a' + random() % 26), uint32_t(0x0300 + random() % 0x30)}); break;
            default: t = ""; break;
            }
            // Empty texts may repeat, as each becomes a symbol of its own. A repeated text would
            // be given its earlier id and shift all that follow, and then texts[s] would no longer
            // be the text of symbol s.
            if (!t.empty() && !seen.emplace(t, 0).second) continue;
            texts.push_back(t);
        }
        Alphabet* dynamic = make(texts);
        for (bool full : {false, true}) {
            Alphabet* compiled = compile(dynamic, full);
            ASSERT_NE(compiled, nullptr);
            ASSERT_EQ(m(compiled)->symbolCount(engine, compiled), texts.size());
            for (uint16_t s = 0; s < texts.size(); ++s) {
                EXPECT_EQ(text(compiled, s), texts[s]);
                if (texts[s].empty()) continue;
                EXPECT_EQ(findIn(compiled, texts[s], kCharsetUtf8), s);
                // The text block holds UTF-8, so a UTF-16 key must lead to the same hash and bytes
                // as its UTF-8 form.
                EXPECT_EQ(findIn(compiled, texts[s], kCharsetUtf16Le), s);
            }
            // These are near misses: a run one letter longer than the generator makes, U+A000 just
            // after the ideographs used, and a lead byte without its continuation. "b" may well be
            // in the alphabet, so the answer is compared with the dynamic source rather than with
            // kNoSymbol.
            for (const std::string& other : {std::string("b"), std::string("aaaaa"), utf8(0x4E00 + 20992), std::string("\xC3")})
                EXPECT_EQ(findIn(compiled, other, kCharsetUtf8), find(dynamic, other));
            // A clone must answer alike and have the same footprint, so it has to bring its tables
            // with it.
            Alphabet* copy = track(static_cast<Alphabet*>(Object_clone(engine, compiled)));
            ASSERT_NE(copy, nullptr);
            expectSameAnswers(copy, compiled);
            EXPECT_EQ(footprint(copy), footprint(compiled));
            // The way back to a dynamic alphabet must keep the ids, including those of the empty
            // symbols between others.
            Alphabet* back = track(CompiledAlphabet_toDynamic(engine, compiled));
            ASSERT_NE(back, nullptr);
            for (uint16_t s = 0; s < texts.size(); ++s) ASSERT_EQ(text(back, s), texts[s]);
            if (HasFailure()) return;
        }
    }
}

// The index as the build lays it out, from the texts alone: groups by the
// three hash slices in ascending order, texts ascending in each bucket.
TEST_F(CompiledAlphabetTest, TheIndexMatchesAModelOfItsLayout) {
    // Short texts that share prefixes, an empty symbol at id 2, and sixty consecutive kana to
    // spread over many buckets: 70 symbols, 69 of them with text.
    std::vector<std::string> texts = {"a", "ab", "", "b", "abc", "\xE4\xB8\x80", "\xE4\xBA\x8C", "x", "xy", "e\xCC\x81"};
    for (uint32_t c = 0x3041; c < 0x3041 + 60; ++c) texts.push_back(utf8(c));
    Alphabet* compiled = compile(make(texts));
    CompiledAlphabet* c = record(compiled);
    // The hash starts at 5381 and for each byte multiplies by 33, then XORs the byte, wrapping at
    // 32 bits. For "a" that is 5381 * 33 = 177573, XOR 97 = 177604. The bytes are taken as
    // unsigned char, so those above 0x7F are not sign-extended.
    auto hash = [](const std::string& t) {
        uint32_t h = 5381;
        for (unsigned char b : t) h = h * 33 ^ b;
        return h;
    };
    using Key = std::tuple<uint32_t, uint32_t, uint32_t, std::string>;
    std::map<Key, uint16_t> order;
    for (uint16_t s = 0; s < texts.size(); ++s)
        if (!texts[s].empty()) {
            uint32_t h = hash(texts[s]);
            // The key holds the level-1, level-2 and level-3 slots and then the text, so the map
            // iterates in the order the build must use. The hash 177604 of "a" gives slots 2, 23
            // and 4. Texts that agree in all three share a bucket and are ordered by their bytes.
            order[{h >> 16 & 15, h >> 6 & 31, h & 63, texts[s]}] = s;
        }
    // 0xFFFF marks a slot that leads nowhere. Level 1 has its 16 slots from the start; the others
    // grow by a block whenever the level above uses a new slot.
    std::vector<uint16_t> level1(16, 0xFFFF), level2, level3, starts;
    std::vector<uint32_t> offsets;
    std::vector<uint16_t> symbols;
    std::string block;
    int lastTop = -1, lastMiddle = -1, lastLeaf = -1;
    for (const auto& [key, s] : order) {
        auto [top, middle, leaf, t] = key;
        if (int(top) != lastTop) {
            // The slot takes the size before the resize, which is where the new 32-slot block
            // begins.
            level1[top] = uint16_t(level2.size());
            level2.resize(level2.size() + 32, 0xFFFF);
            // Under a new level-1 slot the same lower slices mean other blocks, so both are
            // forgotten; otherwise an equal middle slice would be taken for one already opened.
            lastMiddle = lastLeaf = -1;
        }
        if (int(middle) != lastMiddle) {
            level2[level1[top] + middle] = uint16_t(level3.size());
            // A level-3 block has 64 slots, one for each value of the lowest six bits.
            level3.resize(level3.size() + 64, 0xFFFF);
            lastLeaf = -1;
        }
        if (int(leaf) != lastLeaf) {
            // A level-3 slot holds a bucket number, and starts gives that bucket's first entry.
            level3[level2[level1[top] + middle] + leaf] = uint16_t(starts.size());
            starts.push_back(uint16_t(symbols.size()));
        }
        lastTop = int(top), lastMiddle = int(middle), lastLeaf = int(leaf);
        // Texts lie end to end without separators, so a text's length is the next offset minus its
        // own.
        offsets.push_back(uint32_t(block.size()));
        symbols.push_back(s);
        block += t;
    }
    // The closing elements: a start that ends the last bucket and an entry that ends the last
    // text, the latter with 0xFFFF for its symbol.
    starts.push_back(uint16_t(symbols.size()));
    offsets.push_back(uint32_t(block.size()));
    symbols.push_back(0xFFFF);
    // The vectors below are built from raw pointers, so the test stops here if there is no index.
    ASSERT_NE(c->level1, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(c->level1, c->level1 + 16), level1);
    EXPECT_EQ(std::vector<uint16_t>(c->level2, c->level2 + c->level2Length), level2);
    EXPECT_EQ(std::vector<uint16_t>(c->level3, c->level3 + c->level3Length), level3);
    EXPECT_EQ(std::vector<uint16_t>(c->bucketStarts, c->bucketStarts + c->bucketCount + 1), starts);
    ASSERT_EQ(c->entryCount + 1, symbols.size());
    for (uint32_t e = 0; e <= c->entryCount; ++e) {
        EXPECT_EQ(c->entries[e].offset, offsets[e]);
        EXPECT_EQ(c->entries[e].symbol, symbols[e]);
        EXPECT_EQ(c->entries[e].reserved, 0);
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c->textBlock), block.size()), block);
    EXPECT_EQ(c->symbolEntries[2], 0xFFFF) << "the empty symbol has no entry";
    // The footprint of a plain build: the instance, the index, the entries
    // and the text block, the symbol entries and the four variant tables.
    uint64_t n = texts.size();
    // The 32 bytes are the sixteen level-1 slots. With 70 symbols, one of them empty, the 69
    // entries and the closing one take 560 bytes, the text block 199, the symbol entries 140 and
    // the variant tables 560.
    EXPECT_EQ(footprint(compile(make(texts), false)),
              sizeof(CompiledAlphabet) + 32 + 2 * level2.size() + 2 * level3.size() + 2 * starts.size() +
                  8 * offsets.size() + block.size() + 2 * n + 8 * n);
}

TEST_F(CompiledAlphabetTest, SlotsOnWorkedExamples) {
    // No empty symbol: its digit tests are -1 in the dynamic form, 0 here.
    Alphabet* dynamic = make({"a", "A", "\xC3\xA9", "\xC3\x89", "E", "e", "1", "-"});
    Alphabet* c = compile(dynamic);
    // A compiled alphabet cannot take new symbols: appending fails with an error, while interning
    // an unknown text simply does not find it.
    EXPECT_EQ(m(c)->appendSymbol(engine, c), kNoSymbol);
    EXPECT_EQ(lastError(), QU_ERR_INTERNAL);
    EXPECT_EQ(findIn(c, "z", kCharsetUtf8), kNoSymbol);
    EXPECT_EQ(m(c)->symbolCount(engine, c), 8) << "slot 3 adds nothing";
    CaseTriple t = mapCase(c, 0);
    EXPECT_TRUE(t.lower == 0 && t.upper == 1 && t.upperPlain == 1);
    // é (2) has É (3) as its capital and E (4) as the capital without the accent. For a, above,
    // both are A (1).
    t = mapCase(c, 2);
    EXPECT_TRUE(t.lower == 2 && t.upper == 3 && t.upperPlain == 4);
    // The triple starts as zeros, a valid id, so the kNoSymbol values below prove that a failed
    // call fills it in.
    CaseTriple none{};
    EXPECT_FALSE(m(c)->mapCase(engine, c, 6, 0, &none)) << "a symbol without case data";
    EXPECT_TRUE(none.lower == kNoSymbol && none.upper == kNoSymbol && none.upperPlain == kNoSymbol);
    EXPECT_EQ(m(c)->hasCaseMappings(engine, c), 1);
    EXPECT_EQ(m(c)->isCasedSymbol(engine, c, 4), 1);
    EXPECT_EQ(m(c)->isCasedSymbol(engine, c, 6), 0);
    expectSameAnswersAsSource(c, dynamic);
    EXPECT_TRUE(Alphabet_equals(engine, c, dynamic));
    // With fewer than 128 records an index fits in a signed byte, which the size below counts on.
    EXPECT_LT(record(c)->recordCount, 128u);
    uint64_t plain = footprint(compile(dynamic, false));
    // A full build adds 6 bytes for each record, three u16 ids, and 8 bytes of indexes for the 8
    // symbols.
    EXPECT_EQ(footprint(c), plain + 6 * record(c)->recordCount + 8) << "one byte a symbol for one case table";
}

TEST_F(CompiledAlphabetTest, DigitAndIdeographicRanges) {
    std::vector<std::string> digits;
    for (char d = '0'; d <= '9'; ++d) digits.push_back(std::string(1, d));
    digits.push_back("x");
    // A digit with a mark stands at id 11 and must not stretch the range, which ends at 9.
    digits.push_back("7\xCC\x81");
    Alphabet* c = compile(make(digits));
    EXPECT_EQ(record(c)->asciiDigitRange.first, 0);
    EXPECT_EQ(record(c)->asciiDigitRange.last, 9);
    // Ideographs 100-199, punctuation 200-209, ideographs 210-299; 一 at 5.
    std::vector<std::string> texts;
    // The filler texts have two characters, from "!a" to "!b" and on, so they differ from each
    // other and from the single punctuation marks at 200 to 209.
    for (int i = 0; i < 100; ++i) texts.push_back(i == 5 ? utf8(0x4E00) : std::string(1, char('!' + i % 90)) + char('a' + i / 90));
    // Starts at U+4E01 because U+4E00 already stands at id 5; using it again would shift the ids.
    for (int i = 0; i < 100; ++i) texts.push_back(utf8(0x4E01 + i));
    for (int i = 0; i < 10; ++i) texts.push_back(std::string(1, char('!' + i)));
    for (int i = 0; i < 90; ++i) texts.push_back(utf8(0x5000 + i));
    Alphabet* cjk = compile(make(texts));
    // The ranges skip the lone 一 at 5 and begin with the run at 100.
    EXPECT_EQ(record(cjk)->ideographicRanges[0].first, 100);
    EXPECT_EQ(record(cjk)->ideographicRanges[0].last, 199);
    EXPECT_EQ(record(cjk)->ideographicRanges[1].first, 210);
    EXPECT_EQ(record(cjk)->ideographicRanges[1].last, 299);
    // Id 5 lies in neither range and is still ideographic, so its answer cannot come from the
    // ranges alone.
    for (uint16_t s : {100, 150, 199, 210, 299, 5}) EXPECT_EQ(m(cjk)->testIdeographic(engine, cjk, s), 1) << s;
    for (uint16_t s : {0, 99, 200, 209}) EXPECT_EQ(m(cjk)->testIdeographic(engine, cjk, s), 0) << s;
    // A gap that no later ideograph closes is no gap.
    Alphabet* open = compile(make({utf8(0x4E01), utf8(0x4E02), "!"}));
    // The "!" at id 2 ends the run at 1, and as no ideograph follows, the second range stays
    // unset.
    EXPECT_EQ(record(open)->ideographicRanges[0].last, 1);
    EXPECT_EQ(record(open)->ideographicRanges[1].first, kNoSymbol);
}

TEST_F(CompiledAlphabetTest, AccentRingsLinkMembersInIdOrder) {
    Alphabet* c = compile(make({"e", "\xC3\xA9", "\xC3\xA8", "x", "\xC3\xAA"}));
    // A ring steps to the next lower id of the same base letter, and the lowest goes back to the
    // highest: 0, 4, 2, 1 and again 0. The x at 3 has no relatives and points to itself.
    EXPECT_EQ(m(c)->nextAccentVariant(engine, c, 0), 4);
    EXPECT_EQ(m(c)->nextAccentVariant(engine, c, 4), 2);
    EXPECT_EQ(m(c)->nextAccentVariant(engine, c, 2), 1);
    EXPECT_EQ(m(c)->nextAccentVariant(engine, c, 1), 0);
    EXPECT_EQ(m(c)->nextAccentVariant(engine, c, 3), 3) << "alone";
    Alphabet* three = compile(make({"e", "\xC3\xA9", "\xC3\xA8"}));
    uint16_t s = 1;
    // From 1 the steps are 0, 2 and 1. A ring has no end mark, so code that walks one must stop on
    // meeting its start.
    for (int i = 0; i < 3; ++i) s = m(three)->nextAccentVariant(engine, three, s);
    EXPECT_EQ(s, 1) << "three steps return to the start";
    EXPECT_EQ(m(three)->nextAccentVariant(engine, three, 0), 2);
}

TEST_F(CompiledAlphabetTest, VariantFormsKnowTheirBaseAndWidthPairsLinkBothForms) {
    Alphabet* arabic = compile(make({utf8(0x0628), utf8(0xFE91), utf8(0xFE92), utf8(0xFE90), utf8(0x0627)}));
    // The alphabet has the letter U+0628 and its initial, medial and final forms, but not the
    // separate isolated form, so the base letter at 0 stands in for it. Asking for a form or for
    // the base must give the same four ids.
    VariantForms f = forms(arabic, 1);
    EXPECT_TRUE(f.isolated == 0 && f.initial == 1 && f.medial == 2 && f.final == 3);
    f = forms(arabic, 0);
    EXPECT_TRUE(f.isolated == 0 && f.initial == 1 && f.medial == 2 && f.final == 3);
    EXPECT_EQ(m(arabic)->testArabicLetter(engine, arabic, 4), 1);
    EXPECT_EQ(m(arabic)->hasVariantForms(engine, arabic), 1);
    // U+FF21 is the wide form of A.
    Alphabet* wide = compile(make({utf8(0x4E00), utf8(0xFF21), "A", "B"}));
    EXPECT_TRUE(m(wide)->hasWidthVariants(engine, wide));
    uint32_t pair = 0;
    EXPECT_TRUE(m(wide)->getWidthVariants(engine, wide, 2, &pair));
    // The wide symbol is in the upper half and the narrow one in the lower: 1 for U+FF21 and 2 for
    // A.
    EXPECT_EQ(pair, 1u << 16 | 2);
    EXPECT_TRUE(m(wide)->getWidthVariants(engine, wide, 3, &pair));
    // B has no wide partner. The call still succeeds, and both halves are 0xFFFF, so a caller has
    // to test the value and not just the result.
    EXPECT_EQ(pair, 0xFFFFFFFFu);
}

TEST_F(CompiledAlphabetTest, OneScriptAlphabetsEqualTheirSource) {
    // The extra texts come first and the block is appended to them, so the nested Latin call puts
    // A to Z at ids 0 to 25 and a to z after them.
    auto block = [](uint32_t first, uint32_t last, std::vector<std::string> extra = {}) {
        for (uint32_t c = first; c <= last; ++c) extra.push_back(utf8(c));
        return extra;
    };
    const std::vector<std::string> alphabets[] = {
        block(0x0E01, 0x0E3A),                                   // Thai
        block(0x0905, 0x0939),                                   // Devanagari
        block(0x05D0, 0x05EA),                                   // Hebrew
        block('a', 'z', block('A', 'Z')),                        // Latin
        block(0x4E00, 0x4E40, {"\xE3\x80\x82", "\xEF\xBC\x8C"}),  // CJK after punctuation
    };
    for (const auto& texts : alphabets) {
        SCOPED_TRACE(texts[0]);
        Alphabet* dynamic = make(texts);
        Alphabet* c = compile(dynamic);
        EXPECT_TRUE(Alphabet_equals(engine, c, dynamic));
        // Equality is asked both ways round, because the compiled and the dynamic form must each
        // accept the other as the second operand.
        EXPECT_TRUE(Alphabet_equals(engine, dynamic, c));
    }
}

TEST_F(CompiledAlphabetTest, MoreThan32767CaseRecordsAreRefused) {
    // 16,385 groups of "i", "ı" and "I" followed by a mark sequence of their
    // own: "i" and "I" of a group share a record, "ı" has one.
    Alphabet* dynamic = make();
    const uint32_t marks = 13;  // U+0363..U+036F, class 230, none composes
    // Two records for each of 16,385 groups make 32,770, just above the limit of 32,767. The
    // 49,155 symbols themselves still fit in 16-bit ids.
    for (uint32_t group = 0; group < 16385; ++group) {
        std::string tail;
        // Writes the group number as four base-13 digits, lowest first, with one mark for each
        // digit. Group 14 has the digits 1, 1, 0, 0, hence U+0364 twice and U+0363 twice. There
        // are 13^4 = 28,561 such tails, enough for every group to have its own.
        for (uint32_t k = 0, g = group; k < 4; ++k, g /= marks) tail += utf8(0x0363 + g % marks);
        for (const char* letter : {"i", "\xC4\xB1", "I"}) ASSERT_NE(intern(dynamic, letter + tail), kNoSymbol);
    }
    Alphabet* refused = track(DynamicAlphabet_compile(engine, dynamic, 1));
    // Should the build succeed after all, the message shows how many records it made.
    EXPECT_EQ(refused, nullptr) << (refused ? record(refused)->recordCount : 0);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    Alphabet* plain = compile(dynamic, false);
    EXPECT_NE(plain, nullptr) << "without case data there is no limit";
}

TEST_F(CompiledAlphabetTest, ConstructorsRefuseOtherBlocksAndSources) {
    TypeHandle type = TypeRegistry_find(engine, kCompiledAlphabetTypeId);
    Alphabet* dynamic = make({"a"});
    // The block is a bare pointer instead of CompiledAlphabetParams, and no constructor takes such
    // a block.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &dynamic, sizeof dynamic), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    Alphabet* compiled = compile(dynamic);
    // Here the block has the right type, but its source is itself compiled; just a dynamic
    // alphabet may be compiled.
    CompiledAlphabetParams fromCompiled{compiled, 1};
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &fromCompiled, sizeof fromCompiled), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    // A default instance must answer as an alphabet without symbols, lookups included, although it
    // was never built from a source.
    Alphabet* empty = track(static_cast<Alphabet*>(TypeRegistry_createDefault(engine, type)));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(m(empty)->symbolCount(engine, empty), 0);
    EXPECT_EQ(findIn(empty, "a", kCharsetUtf8), kNoSymbol);
    // Compiling an empty source is valid and is not treated as a failure.
    Alphabet* fromEmpty = compile(make());
    ASSERT_NE(fromEmpty, nullptr);
    EXPECT_EQ(m(fromEmpty)->symbolCount(engine, fromEmpty), 0);
}

}  // namespace
}  // namespace qu::test

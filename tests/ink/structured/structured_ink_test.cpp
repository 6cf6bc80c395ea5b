// Structured ink: units and groups, the text rules of each unit kind (the
// grapheme rule against ICU), the content slots' checks, the limits, and
// the interfaces each class answers.
#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <set>
#include <string>

#include "tests/ink/ink_test_support.h"

namespace qu::test {
namespace {

// The fixture owns one float ink and reaches it through its building table. The short helpers
// return the raw result of each call, so a test can assert success or hand the call to failure(),
// which checks the refusal and yields the recorded code. State is then checked directly in the
// ink's fields, since much of what matters is what a refused call leaves behind.
class StructuredInkTest : public InkTest {
protected:
    void SetUp() override {
        InkTest::SetUp();
        ink = make<StructuredInkFloat>(QU_TYPE_STRUCTURED_INK_FLOAT);
        ASSERT_NE(ink, nullptr);
        t = structuredFloat(ink);
    }
    void TearDown() override {
        destroy(ink);
        InkTest::TearDown();
    }
    // Lists the stored kinds in order, so one comparison checks the whole unit structure. Group
    // ends show up as entries; ends of other units do not.
    std::vector<uint32_t> kinds() const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < ink->unitCount; ++i) out.push_back(ink->units[i].kind);
        return out;
    }
    // Adds one stroke of two samples, (1, 2) and (3, 4), read from an interleaved array with a
    // stride of 8 bytes.
    bool stroke() {
        static const float xy[] = {1, 2, 3, 4};
        return t->addStroke(engine, ink, xy, 8, xy + 1, 8, 2);
    }
    // The length is passed in bytes, not characters: an e followed by U+0301 counts as 3.
    bool text(const char* s) { return t->setUnitText(engine, ink, reinterpret_cast<const uint8_t*>(s), uint32_t(strlen(s))); }
    bool begin(uint32_t kind) { return t->beginUnit(engine, ink, kind, -1); }
    bool end(uint32_t kind) { return t->endUnit(engine, ink, kind); }
    // The call under test is the argument, so it has already run when the body reads the error
    // code.
    uint32_t failure(bool result) {
        EXPECT_FALSE(result);
        return lastError();
    }

    StructuredInkFloat* ink = nullptr;
    const IStructuredInkFloat* t = nullptr;
};

constexpr uint32_t kWord = QU_INK_UNIT_WORD, kChar = QU_INK_UNIT_CHARACTER, kLine = QU_INK_UNIT_TEXT_LINE,
                   kBlock = QU_INK_UNIT_TEXT_BLOCK, kBegin = QU_INK_UNIT_GROUP_BEGIN, kEnd = QU_INK_UNIT_GROUP_END;

TEST_F(StructuredInkTest, ContentOpensAnImplicitUnit) {
    ASSERT_TRUE(stroke());
    EXPECT_EQ(kinds(), std::vector<uint32_t>{QU_INK_UNIT_IMPLICIT});
    EXPECT_EQ(ink->base.unitOpen, 1);
    auto* methods = reinterpret_cast<const StructuredInkMethods*>(ink->base.input.base.methods);
    EXPECT_EQ(methods->getUnitCount(engine, ink), 1u);
    EXPECT_EQ(methods->getUnitKind(engine, ink, 0), QU_INK_UNIT_IMPLICIT);
    EXPECT_EQ(methods->getUnitItemCount(engine, ink, 0), 1u);
    EXPECT_EQ(methods->getItemKind(engine, ink, 0, 0), QU_INK_ITEM_STROKE);
}

TEST_F(StructuredInkTest, UnitsAndGroups) {
    ASSERT_TRUE(begin(kWord));
    ASSERT_TRUE(stroke());
    ASSERT_TRUE(begin(kWord));
    // Beginning the second word closed the first. That leaves no entry of its own, so two words
    // make exactly two units.
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{kWord, kWord}));
    EXPECT_EQ(ink->base.unitOpen, 1);
    // An end of the wrong kind is refused and the open word stays open, so the matching end below
    // still succeeds.
    EXPECT_EQ(failure(end(kChar)), QU_ERR_NESTING_MISMATCH);
    EXPECT_EQ(ink->base.unitOpen, 1);
    EXPECT_TRUE(end(kWord));
    EXPECT_TRUE(end(kWord));  // a closed last unit of this kind is accepted again
    EXPECT_EQ(failure(end(kBegin)), QU_ERR_NESTING_MISMATCH);

    ASSERT_TRUE(t->clear(engine, ink, false));
    ASSERT_TRUE(begin(kBegin));
    ASSERT_TRUE(begin(kBegin));
    ASSERT_TRUE(begin(kWord));
    ASSERT_TRUE(end(kBegin));  // closes the word, then the inner group
    ASSERT_TRUE(begin(kLine));
    ASSERT_TRUE(end(kBegin));  // the outer group
    // The second group end also closed the text line before it. Words and lines are closed through
    // the open flag, whereas each of the two groups has its own kEnd entry.
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{kBegin, kBegin, kWord, kEnd, kLine, kEnd}));
    EXPECT_EQ(ink->base.unitOpen, 0);
    // Both groups are closed, so there is nothing left to match. Unlike the closed word above, a
    // closed group cannot be ended twice.
    EXPECT_EQ(failure(end(kBegin)), QU_ERR_NESTING_MISMATCH);
}

TEST_F(StructuredInkTest, NoUnitsToEnd) { EXPECT_EQ(failure(end(kWord)), QU_ERR_NESTING_MISMATCH); }

struct TextCase {
    uint32_t unit;
    const char* text;
    uint32_t code;  // 0: accepted
};

TEST_F(StructuredInkTest, TextRulesOfEachUnitKind) {
    // The rules loosen from kind to kind. A character takes one grapheme cluster, so e with a
    // combining accent passes although it is two code points, and empty text passes too. A word
    // refuses spaces and line feeds, a line refuses just the line feed, and a block or an implicit
    // unit takes both.
    const TextCase cases[] = {
        {kChar, "ab", QU_ERR_INVALID_ARGUMENT}, {kChar, "e\xCC\x81", 0},      {kChar, "", 0},
        {kWord, "a b", QU_ERR_INVALID_ARGUMENT}, {kWord, "a\nb", QU_ERR_INVALID_ARGUMENT}, {kWord, "ab", 0},
        {kLine, "a b", 0},                        {kLine, "a\nb", QU_ERR_INVALID_ARGUMENT},
        {kBlock, "a\n b", 0},                     {QU_INK_UNIT_IMPLICIT, " \n", 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets a unit of its own, because beginning one closes the one before. The item
        // count below therefore belongs to this case alone.
        ASSERT_TRUE(begin(c.unit));
        // Accepted cases expect the code 0, so the error of an earlier refused case must be gone
        // first.
        clearError();
        EXPECT_EQ(text(c.text), c.code == 0);
        EXPECT_EQ(lastError(), c.code);
        // A refused text adds no item, while an accepted one adds exactly one, even when it is
        // empty.
        EXPECT_EQ(ink->units[ink->unitCount - 1].content.count, c.code ? 0u : 1u);
    }
    ASSERT_TRUE(begin(kWord));
    EXPECT_TRUE(text("one"));
    EXPECT_TRUE(text("two"));  // each text is one more item
    EXPECT_EQ(ink->units[ink->unitCount - 1].content.count, 2u);
}

TEST_F(StructuredInkTest, CharacterUnitsHoldTextOrStrokes) {
    ASSERT_TRUE(begin(kChar));
    ASSERT_TRUE(text("x"));
    // The first item settles what a character unit holds. After text it takes neither a stroke nor
    // a second text; after a stroke it takes more strokes, but no text and no candidates of either
    // sort.
    EXPECT_EQ(failure(stroke()), QU_ERR_INVALID_STATE);
    EXPECT_EQ(failure(text("y")), QU_ERR_INVALID_STATE);
    ASSERT_TRUE(begin(kChar));
    ASSERT_TRUE(stroke());
    ASSERT_TRUE(stroke());
    EXPECT_EQ(failure(text("y")), QU_ERR_INVALID_STATE);
    const WeightedEntry one[] = {entry("z")};
    EXPECT_EQ(failure(t->addCharacterCandidates(engine, ink, one, 1, 0, 0, 0, 0)), QU_ERR_INVALID_STATE);
    EXPECT_EQ(failure(t->addStringCandidates(engine, ink, one, 1, 0)), QU_ERR_INVALID_STATE);
}

TEST_F(StructuredInkTest, CandidateRules) {
    const WeightedEntry leadingSpace[] = {entry(" ab"), entry("cd")};
    const WeightedEntry lone[] = {entry(" ")};
    const WeightedEntry lineFeed[] = {entry("\n")};
    ASSERT_TRUE(begin(kBlock));
    // The leading space is refused when two candidates are given, yet the same first entry passes
    // on its own in the next call. An empty list is refused as well.
    EXPECT_EQ(failure(t->addStringCandidates(engine, ink, leadingSpace, 2, 0)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(t->addStringCandidates(engine, ink, leadingSpace, 1, 0));
    EXPECT_EQ(failure(t->addStringCandidates(engine, ink, lone, 0, 0)), QU_ERR_INVALID_ARGUMENT);
    ASSERT_TRUE(begin(kWord));
    EXPECT_EQ(failure(t->addStringCandidates(engine, ink, lone, 1, 0)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(failure(t->addCharacterCandidates(engine, ink, lineFeed, 1, 0, 0, 0, 0)), QU_ERR_INVALID_ARGUMENT);
    ASSERT_TRUE(begin(kLine));
    // A line takes a lone space as a character candidate, in step with its text rule, but not a
    // line feed.
    EXPECT_TRUE(t->addCharacterCandidates(engine, ink, lone, 1, 0, 0, 0, 0));
    EXPECT_EQ(failure(t->addCharacterCandidates(engine, ink, lineFeed, 1, 0, 0, 0, 0)), QU_ERR_INVALID_ARGUMENT);
    // An all-zero box is accepted, but one with zero width and a height of 4 is not.
    EXPECT_EQ(failure(t->addCharacterCandidates(engine, ink, lone, 1, 0, 0, 0, 4)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(failure(t->addCharacterCandidates(engine, ink, lone, 0, 0, 0, 0, 0)), QU_ERR_INVALID_ARGUMENT);
}

TEST_F(StructuredInkTest, ZeroBoxCandidatesPutTheOriginIntoTheGeometry) {
    const WeightedEntry one[] = {entry("k")};
    ASSERT_TRUE(t->addCharacterCandidates(engine, ink, one, 1, 0, 0, 0, 0));
    const InkItemOf<float>& item = ink->units[0].content.items[0];
    EXPECT_EQ(item.param1, QU_INK_NO_ID);
    EXPECT_EQ(item.entryFlags, nullptr);
    EXPECT_EQ(item.param2, 1u);
    EXPECT_EQ(item.param3, 1);
    // Untouched geometry holds DBL_MAX in firstX, so a 0 here shows that the zero box was counted
    // as a point at the origin and not skipped.
    EXPECT_EQ(ink->base.input.geometry.firstX, 0);
    EXPECT_EQ(ink->base.input.geometry.maxY, 0);
}

TEST_F(StructuredInkTest, RefusedBoxStillOpensTheImplicitUnit) {
    // The implicit unit is opened before the box is checked. A zero width is therefore refused but
    // leaves an empty unit without a box, which the valid call below then fills.
    EXPECT_EQ(failure(t->setBox(engine, ink, 0, 0, 0, 5)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(kinds(), std::vector<uint32_t>{QU_INK_UNIT_IMPLICIT});
    EXPECT_EQ(ink->units[0].content.hasBox, 0);
    EXPECT_TRUE(t->setBox(engine, ink, 1, 2, 3, 4));
    // The arguments are x, y, width and height: 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(ink->base.input.geometry.maxX, 4);
    EXPECT_EQ(ink->base.input.geometry.maxY, 6);
}

TEST_F(StructuredInkTest, NonFiniteAndUnreadableValuesAreRefused) {
    const float bad[] = {1, NAN, 2, INFINITY};
    // With a stride of 4 the two samples read are 1 and NAN, so the second one causes the refusal.
    EXPECT_EQ(failure(t->addStroke(engine, ink, bad, 4, bad, 4, 2)), QU_ERR_INVALID_ARGUMENT);
    // One sample reads just the finite 1, which leaves the NAN value argument as the reason.
    EXPECT_EQ(failure(t->addStrokeWithValue(engine, ink, bad, 4, bad, 4, 1, NAN)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(failure(t->setBox(engine, ink, INFINITY, 0, 1, 1)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(failure(t->setGuideLine(engine, ink, NAN)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(failure(t->setGuideLinesWithOffsets(engine, ink, 2, 0, 1, 1, 1, -INFINITY)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(failure(t->setReferenceLength(engine, ink, NAN)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(failure(t->setReferenceLength(engine, ink, 0)), QU_ERR_INVALID_ARGUMENT);
    const WeightedEntry one[] = {entry("k")};
    EXPECT_EQ(failure(t->addCharacterCandidates(engine, ink, one, 1, 0, 0, NAN, 1)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(failure(t->addStroke(engine, ink, nullptr, 4, bad, 4, 1)), QU_ERR_INVALID_POINTER);
    // Three samples at a stride of INT64_MAX put the last one at twice that offset, which does not
    // fit in 64 bits. This is reported as a pointer error, whereas a stride of 0 or a count of 0
    // is an argument error.
    EXPECT_EQ(failure(t->addStroke(engine, ink, bad, INT64_MAX, bad, 4, 3)), QU_ERR_INVALID_POINTER);
    EXPECT_EQ(failure(t->addStroke(engine, ink, bad, 0, bad, 4, 1)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(failure(t->addStroke(engine, ink, bad, 4, bad, 4, 0)), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(failure(t->addStringCandidates(engine, ink, nullptr, 1, 0)), QU_ERR_INVALID_POINTER);
    // After all these refusals the implicit unit exists but is empty, and firstX still holds its
    // initial DBL_MAX: values are checked before anything reaches the items or the geometry.
    EXPECT_EQ(ink->units[0].content.count, 0u);
    EXPECT_EQ(ink->base.input.geometry.firstX, DBL_MAX);
    // A backward stride reads the samples in reverse.
    const float xs[] = {5, 6, 7};
    // x starts at the last element and steps back 4 bytes at a time while y runs forward. The item
    // stores the samples as interleaved pairs 7,5 6,6 5,7, so index 4 is the third x.
    ASSERT_TRUE(t->addStroke(engine, ink, xs + 2, -4, xs, 4, 3));
    const float* pairs = static_cast<const float*>(ink->units[0].content.items[0].data);
    EXPECT_EQ(pairs[0], 7);
    EXPECT_EQ(pairs[1], 5);
    EXPECT_EQ(pairs[4], 5);
}

TEST_F(StructuredInkTest, UnitAndItemLimits) {
    // All strokes land in the one implicit unit that the first of them opens, so this reaches the
    // limit of a single unit. Text counts against the same limit.
    for (uint32_t i = 0; i < QU_INK_MAX_ITEMS; ++i) ASSERT_TRUE(stroke());
    EXPECT_EQ(failure(stroke()), QU_ERR_LIMIT_EXCEEDED);
    EXPECT_EQ(failure(text("a")), QU_ERR_LIMIT_EXCEEDED);
    ASSERT_TRUE(t->clear(engine, ink, false));
    // Group begins nest without closing each other and each takes one entry, so the unit limit is
    // reached with no ends stored.
    for (uint32_t i = 0; i < QU_INK_MAX_UNITS; ++i) ASSERT_TRUE(begin(kBegin));
    EXPECT_EQ(failure(begin(kWord)), QU_ERR_LIMIT_EXCEEDED);
    EXPECT_EQ(failure(stroke()), QU_ERR_LIMIT_EXCEEDED);  // no room for the implicit unit
    EXPECT_EQ(ink->unitCount, QU_INK_MAX_UNITS);
}

TEST_F(StructuredInkTest, ClearKeepsCapacityAndBumpsTheRevision) {
    ASSERT_TRUE(t->setReferenceLength(engine, ink, 3));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(begin(kWord));
        ASSERT_TRUE(stroke());
    }
    const uint32_t capacity = ink->unitCapacity;
    // Passing true keeps the unit array for reuse, passing false gives it up and leaves units
    // null. Both raise the revision by one, which adding ten words and strokes did not do. The
    // reference length survives, while the bounds return to their initial values.
    ASSERT_TRUE(t->clear(engine, ink, true));
    EXPECT_EQ(ink->unitCount, 0u);
    EXPECT_EQ(ink->unitCapacity, capacity);
    EXPECT_EQ(ink->base.input.revision, 1u);
    EXPECT_EQ(ink->base.input.geometry.referenceLength, 3);
    EXPECT_EQ(ink->base.input.geometry.firstX, DBL_MAX);
    ASSERT_TRUE(t->clear(engine, ink, false));
    EXPECT_EQ(ink->units, nullptr);
    EXPECT_EQ(ink->base.input.revision, 2u);
}

TEST_F(StructuredInkTest, GuidePositionsFollowTheSampleType) {
    auto* ink16 = make<StructuredInkInt16>(QU_TYPE_STRUCTURED_INK_INT16);
    auto* t16 = tableOf<IStructuredInkInt16>(ink16, QU_TYPE_ISTRUCTURED_INK_INT16);
    ASSERT_TRUE(t16->setGuideLinesWithHeight(engine, ink16, 2, 32000, 1000, 800));
    // Line 1's base wraps to -32536; its height is added in 32 bits.
    EXPECT_EQ(ink16->base.input.geometry.minY, -32536);
    EXPECT_EQ(ink16->base.input.geometry.maxY, 32800);
    EXPECT_EQ(ink16->units[0].content.guides.lineCount, 2u);
    destroy(ink16);
}

TEST_F(StructuredInkTest, EachClassAnswersOnlyItsOwnBuildingInterface) {
    const struct {
        uint32_t type, own;
    } classes[] = {{QU_TYPE_STRUCTURED_INK_FLOAT, QU_TYPE_ISTRUCTURED_INK_FLOAT},
                   {QU_TYPE_STRUCTURED_INK_INT32, QU_TYPE_ISTRUCTURED_INK_INT32},
                   {QU_TYPE_STRUCTURED_INK_INT16, QU_TYPE_ISTRUCTURED_INK_INT16}};
    for (auto c : classes) {
        void* object = make(c.type);
        ASSERT_NE(object, nullptr);
        const void* own = Object_queryInterface(engine, object, c.own);
        ASSERT_NE(own, nullptr);
        // The general ink interfaces answer with the very table of the class's own building
        // interface, so a caller may hold any of the three ids and reach the same functions.
        EXPECT_EQ(Object_queryInterface(engine, object, QU_TYPE_IINK), own);
        EXPECT_EQ(Object_queryInterface(engine, object, QU_TYPE_ISTRUCTURED_INK), own);
        EXPECT_NE(Object_queryInterface(engine, object, QU_TYPE_ISERIALIZABLE), nullptr);
        for (uint32_t other : {QU_TYPE_ISTRUCTURED_INK_FLOAT, QU_TYPE_ISTRUCTURED_INK_INT32,
                               QU_TYPE_ISTRUCTURED_INK_INT16, QU_TYPE_IFLAT_INK, QU_TYPE_IFLAT_INK_FLOAT})
            if (other != c.own) {
                EXPECT_EQ(Object_queryInterface(engine, object, other), nullptr) << other;
            }
        destroy(object);
    }
    // The same table can be had from the class id alone, without creating an object.
    const auto* own = static_cast<const IStructuredInkInt32*>(
        TypeRegistry_queryInterfaceById(engine, QU_TYPE_STRUCTURED_INK_INT32, QU_TYPE_ISTRUCTURED_INK_INT32));
    EXPECT_NE(own->addCharacterCandidates, nullptr);
}

// ---- Grapheme clusters against ICU --------------------------------------------------

// Cases where the engine's Unicode 11 rules decide otherwise than the
// newer ICU, as space-separated code points.
std::set<std::string> knownDifferences() {
    const char* lines[] = {
#include "base/unicode/grapheme_break_differences.inc"
    };
    std::set<std::string> out;
    for (const char* line : lines) {
        std::string s = line;
        // The included lines separate code points with semicolons. They are turned into spaces to
        // match the keys the cluster test builds; a different spelling would not be found, and the
        // case would be compared after all.
        for (char& ch : s)
            if (ch == ';') ch = ' ';
        out.insert(s);
    }
    return out;
}

// Counts the grapheme clusters ICU sees. Its iterator works on UTF-16, so code points from U+10000
// up are split into surrogates: U+1F1E9 less 0x10000 is 0xF1E9, which gives 0xD800 + 0x3C = 0xD83C
// and 0xDC00 + 0x1E9 = 0xDDE9.
int32_t icuClusters(const std::u32string& text) {
    std::u16string utf16;
    for (char32_t c : text) {
        if (c >= 0x10000) {
            utf16 += char16_t(0xD800 + ((c - 0x10000) >> 10));
            utf16 += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            utf16 += char16_t(c);
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    // The iterator reads from the string's buffer, so utf16 must stay unchanged and alive until
    // the iterator is closed. The length counts UTF-16 units.
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "en", reinterpret_cast<const UChar*>(utf16.data()),
                                   int32_t(utf16.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    int32_t clusters = 0;
    // ubrk_first stands at offset 0 and is not counted. Each later boundary ends one cluster, so
    // "ab" has boundaries at 1 and 2 and counts 2.
    for (int32_t p = ubrk_first(it); (p = ubrk_next(it)) != UBRK_DONE;) ++clusters;
    ubrk_close(it);
    return clusters;
}

// Encodes by hand for setUnitText. U+0301 takes the two-byte branch: 0xC0 | 0x0C = 0xCC and 0x80 |
// 0x01 = 0x81, the bytes written out in the text rules test.
std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST_F(StructuredInkTest, CharacterUnitsTakeOneGraphemeClusterAsIcuCountsThem) {
    // Empty text does not belong in this list: a character unit accepts it, but ICU counts 0
    // clusters, so the comparison with 1 would fail.
    const std::u32string texts[] = {
        U"a", U"ab", U"e\u0301", U"e\u0301\u0302", U"\r\n", U"\n\r", U"\u1100\u1161\u11A8", U"\uAC00\u11A8",
        U"\U0001F1E9\U0001F1EA", U"\U0001F1E9\U0001F1EA\U0001F1EB", U"\U0001F44D\U0001F3FD",
        U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"\u0915\u094D\u0937", U"\u0020\u200D", U"a\u200D",
        U"\u0600a", U"\u0903", U"a\u0903", U"\uFEFF", U"x\u034F", U"\u0061\u0308\u0062",
    };
    const std::set<std::string> differences = knownDifferences();
    int compared = 0;
    for (const std::u32string& text : texts) {
        std::string key;
        char hex[16];
        // The format is chosen before the key grows, so the first code point has no leading space:
        // e with U+0301 becomes "0065 0301".
        for (char32_t c : text) snprintf(hex, sizeof hex, key.empty() ? "%04X" : " %04X", unsigned(c)), key += hex;
        SCOPED_TRACE(key);
        if (differences.count(key)) continue;
        ASSERT_TRUE(t->clear(engine, ink, false));
        ASSERT_TRUE(begin(kChar));
        const std::string bytes = utf8(text);
        const bool accepted =
            t->setUnitText(engine, ink, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        EXPECT_EQ(accepted, icuClusters(text) == 1);
        ++compared;
    }
    // The list has 21 texts, so at most five may be skipped as known differences. This keeps a
    // growing difference table from quietly emptying the test.
    EXPECT_GT(compared, 15);
}

}  // namespace
}  // namespace qu::test

// Structured ink fed into other ink objects unit range by unit range: the
// exact building calls a recording target receives for incremental feeding,
// the cursor after each call, the content mask, convertUnit, isBlank.
#include "ink/structured/structured_convert.h"
#include "tests/ink/recording_target.h"

namespace qu::test {
namespace {

constexpr uint32_t kWord = QU_INK_UNIT_WORD, kChar = QU_INK_UNIT_CHARACTER, kBegin = QU_INK_UNIT_GROUP_BEGIN,
                   kEnd = QU_INK_UNIT_GROUP_END;

// The fixture pairs a float ink as the source with the recording target of the base class. Tests
// build the ink through the table t, feed it through the method table m, and compare the lines the
// target logged. gRecorder.answered sets which interface ids the target answers, and that decides
// how the ink is fed into it, so each feeding test sets it before converting.
class StructuredConvertTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        ink = make<StructuredInkFloat>(QU_TYPE_STRUCTURED_INK_FLOAT);
        ASSERT_NE(ink, nullptr);
        t = structuredFloat(ink);
        m = reinterpret_cast<const StructuredInkMethods*>(ink->base.input.base.methods);
        gRecorderTables.structuredFloat.expectItems = nullptr;  // keeps the logs to the units and items
    }
    void TearDown() override {
        // The ink goes first, while the base fixture is still set up, in reverse order of SetUp.
        destroy(ink);
        RecorderTest::TearDown();
    }
    // Adds a stroke of one sample at (x, x + 1). Both pointers run over the same interleaved
    // array, so the stride is 8 bytes, the size of two floats. strokeLine must spell the same
    // pair, or each expected log is off.
    void stroke(float x) {
        const float xy[] = {x, x + 1};
        ASSERT_TRUE(t->addStroke(engine, ink, xy, 8, xy + 1, 8, 1));
    }
    void begin(uint32_t kind) { ASSERT_TRUE(t->beginUnit(engine, ink, kind, -1)); }
    void end(uint32_t kind) { ASSERT_TRUE(t->endUnit(engine, ink, kind)); }
    // Converts and answers the log since the last call.
    std::vector<std::string> convert(InkPosition* from, InkPosition* to = nullptr, bool expected = true) {
        gRecorder.log.clear();
        EXPECT_EQ(m->input.convert(engine, ink, target, from, to), expected);
        return gRecorder.log;
    }
    static std::string beginLine(uint32_t kind) { return "begin " + std::to_string(kind) + " -1"; }
    static std::string endLine(uint32_t kind) { return "end " + std::to_string(kind); }
    static std::string strokeLine(float x) { return "stroke 1  (" + sampleText(x) + "," + sampleText(x + 1) + ")"; }

    StructuredInkFloat* ink = nullptr;
    const IStructuredInkFloat* t = nullptr;
    const StructuredInkMethods* m = nullptr;
};

TEST_F(StructuredConvertTest, FeedsOnlyTheNewInkOfEachCall) {
    gRecorder.answered = {QU_TYPE_ISTRUCTURED_INK_FLOAT};
    ASSERT_TRUE(t->setReferenceLength(engine, ink, 40));
    begin(kWord);
    stroke(1), stroke(2), stroke(3);
    end(kWord);
    begin(kWord);
    stroke(4);
    InkPosition position{0, 0, 0};
    // The reference length comes first and appears in this log alone; later calls, which start
    // from an advanced cursor, do not repeat it.
    EXPECT_EQ(convert(&position), (std::vector<std::string>{"ref 40", beginLine(kWord), strokeLine(1), strokeLine(2),
                                                            strokeLine(3), endLine(kWord), beginLine(kWord),
                                                            strokeLine(4)}));
    // Unit 0 is closed and fully fed, so the cursor stands in unit 1. That word is still open with
    // one stroke sent, hence item 1 and no end line yet.
    EXPECT_EQ(position.unit, 1);
    EXPECT_EQ(position.item, 1);

    stroke(5);
    begin(kWord);  // closes the second word; the third is open and empty
    // The target already has the begin of the second word, so this call sends just the new stroke
    // and the end. The empty third word is not announced, although the cursor moves on to it as
    // (2, 0).
    EXPECT_EQ(convert(&position), (std::vector<std::string>{strokeLine(5), endLine(kWord)}));
    EXPECT_EQ(position.unit, 2);
    EXPECT_EQ(position.item, 0);

    // Nothing new: nothing fed.
    EXPECT_EQ(convert(&position), std::vector<std::string>{});
    stroke(6);
    // The begin held back by the previous call goes out now, together with the first item that
    // makes it necessary.
    EXPECT_EQ(convert(&position), (std::vector<std::string>{beginLine(kWord), strokeLine(6)}));
    EXPECT_EQ(position.unit, 2);
    EXPECT_EQ(position.item, 1);
}

TEST_F(StructuredConvertTest, AnOpenUnitWithoutItemsIsNotBegun) {
    gRecorder.answered = {QU_TYPE_ISTRUCTURED_INK_FLOAT};
    ASSERT_TRUE(t->setReferenceLength(engine, ink, 5));
    begin(kWord);
    InkPosition position{0, 0, 0};
    // The reference length belongs to the ink and not to a unit, so it is sent although no unit
    // is. The cursor stays at (0, 0), which leaves the begin of the word to a later call.
    EXPECT_EQ(convert(&position), std::vector<std::string>{"ref 5"});
    EXPECT_EQ(position.unit, 0);
    EXPECT_EQ(position.item, 0);
}

TEST_F(StructuredConvertTest, GroupsAreOpenedOnceAndClosedByTheirBeginKind) {
    gRecorder.answered = {QU_TYPE_ISTRUCTURED_INK_FLOAT};
    begin(kBegin);
    InkPosition position{0, 0, 0};
    // Unlike an open word, a group begin is fed at once without content. It is a whole unit of its
    // own, so the cursor passes it and stands at 1.
    EXPECT_EQ(convert(&position), std::vector<std::string>{beginLine(kBegin)});
    EXPECT_EQ(position.unit, 1);
    begin(kChar);
    stroke(1);
    end(kChar);
    end(kBegin);
    EXPECT_EQ(convert(&position),
              (std::vector<std::string>{beginLine(kChar), strokeLine(1), endLine(kChar), endLine(kBegin)}));
    EXPECT_EQ(position.unit, 3);
    EXPECT_EQ(ink->units[2].kind, kEnd);
}

TEST_F(StructuredConvertTest, ImplicitUnitsArriveWithTheirKind) {
    gRecorder.answered = {QU_TYPE_ISTRUCTURED_INK_FLOAT};
    stroke(1);
    // A null cursor feeds from the start of the ink and reports no position back.
    EXPECT_EQ(convert(nullptr), (std::vector<std::string>{beginLine(QU_INK_UNIT_IMPLICIT), strokeLine(1)}));
}

TEST_F(StructuredConvertTest, IntegerTargetsGetTheRoundedReferenceLength) {
    struct Case {
        uint32_t interfaceId;
        float length;
        const char* line;
    };
    // Halves round up here, so 2.5 becomes 3 for the 32-bit target. For the 16-bit one 65537.4
    // rounds to 65537 and keeps its low 16 bits, 65537 - 65536 = 1. The float target gets 2.5
    // unrounded. The ink has no units, so the length is the whole log.
    for (const Case& c : {Case{QU_TYPE_ISTRUCTURED_INK_INT32, 2.5f, "ref 3"}, Case{QU_TYPE_ISTRUCTURED_INK_INT16, 65537.4f, "ref 1"},
                          Case{QU_TYPE_ISTRUCTURED_INK_FLOAT, 2.5f, "ref 2.5"}}) {
        gRecorder.answered = {c.interfaceId};
        ASSERT_TRUE(t->setReferenceLength(engine, ink, c.length));
        EXPECT_EQ(convert(nullptr), std::vector<std::string>{c.line}) << c.interfaceId;
    }
}

TEST_F(StructuredConvertTest, FlatTargetsAreNotFedByConvert) {
    gRecorder.answered = {QU_TYPE_IFLAT_INK_FLOAT};
    stroke(1);
    InkPosition position{0, 0, 0};
    // Here false does not mean a recorded error: the call declines the target, logs nothing, sets
    // no error code and leaves the cursor alone. A caller that looks at the result alone cannot
    // tell this from a failure.
    EXPECT_EQ(convert(&position, nullptr, false), std::vector<std::string>{});
    EXPECT_EQ(lastError(), 0u);
    EXPECT_EQ(position.unit, 0);
}

TEST_F(StructuredConvertTest, AFailingTargetLeavesTheCursor) {
    gRecorder.answered = {QU_TYPE_ISTRUCTURED_INK_FLOAT};
    begin(kWord);
    stroke(1);
    end(kWord);
    begin(kWord);
    stroke(2);
    end(kWord);
    // With no reference length set, the calls are begin, stroke, end, begin, so the fourth is the
    // one that fails.
    gRecorder.failAt = 4;  // the second begin
    InkPosition position{0, 0, 0};
    convert(&position, nullptr, false);
    // The first word has already reached the target, yet the cursor still says (0, 0): partial
    // progress is not reported. Converting again from this cursor starts with the first word once
    // more.
    EXPECT_EQ(position.unit, 0);
    EXPECT_EQ(position.item, 0);
}

TEST_F(StructuredConvertTest, ConvertUnitFeedsOnlyStrokesIntoFlatTargets) {
    gRecorder.answered = {QU_TYPE_IFLAT_INK_FLOAT};
    begin(kWord);
    ASSERT_TRUE(t->setBox(engine, ink, 0, 0, 4, 4));
    stroke(1);
    const WeightedEntry strings[] = {entry("ab", 0.5f)};
    ASSERT_TRUE(t->addStringCandidates(engine, ink, strings, 1, 0));
    stroke(2);
    end(kWord);
    ASSERT_TRUE(t->setReferenceLength(engine, ink, 9));
    // Everything set up so far is left out of the comparison; the log below belongs to convertUnit
    // alone.
    gRecorder.log.clear();
    ASSERT_TRUE(m->convertUnit(engine, ink, 0, target));
    // The flat target gets the box and both strokes. The word's begin and end, the string
    // candidates between the strokes and the reference length of 9 are all dropped, without making
    // the call fail.
    EXPECT_EQ(gRecorder.log, (std::vector<std::string>{"box 0 0 4 4", strokeLine(1), strokeLine(2)}));

    // A target that answers none of the ink interfaces is an error here, in contrast to convert
    // declining a flat target silently.
    gRecorder.answered = {};
    EXPECT_FALSE(m->convertUnit(engine, ink, 0, target));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    gRecorder.answered = {QU_TYPE_IFLAT_INK_FLOAT};
    // The ink has one unit, so index 1 is the first one out of range.
    EXPECT_FALSE(m->convertUnit(engine, ink, 1, target));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
}

// A target that answers IInkTargetProvider with a prepare slot.
std::vector<uint32_t> gMasks;
// Notes each announced mask and reports success, so a test sees both the value and whether the
// slot was called at all.
bool prepareRecorder(EngineCore*, void*, uint32_t mask) {
    gMasks.push_back(mask);
    return true;
}

TEST_F(StructuredConvertTest, PrepareAnnouncesWhatTheRangeHolds) {
    gRecorderTables.provider.prepare = prepareRecorder;
    gRecorder.replacement = target;
    gMasks.clear();
    begin(kBegin);
    begin(kWord);
    stroke(1);
    const WeightedEntry chars[] = {entry("a")};
    end(kWord);
    begin(kChar);
    ASSERT_TRUE(t->addCharacterCandidates(engine, ink, chars, 1, 0, 0, 0, 0));
    end(kChar);
    begin(kChar);
    ASSERT_TRUE(t->addCharacterCandidates(engine, ink, chars, 1, 1, 1, 2, 2));
    end(kChar);
    struct Case {
        InkPosition from;
        InkPosition to;
        uint32_t mask;
    };
    // The units are 0 the group begin, 1 the word with a stroke, 2 the zero-box candidates and 3
    // the candidates with a box; ending a word or character stores no unit. A -1 in the end
    // position leaves that side open. Unit 2 alone gives 0x080. Starting at (1, 1) skips the
    // word's single stroke and reaches units 2 and 3, which adds 0x100. Starting at unit 9 covers
    // nothing, and the mask 0 is still announced.
    for (const Case& c : {Case{{0, 0, 0}, {-1, -1, 0}, 0x001 | 0x004 | 0x020 | 0x080 | 0x100},
                          Case{{2, 0, 0}, {2, -1, 0}, 0x080}, Case{{1, 1, 0}, {-1, -1, 0}, 0x080 | 0x100},
                          Case{{9, 0, 0}, {-1, -1, 0}, 0}}) {
        gMasks.clear();
        InkPosition from = c.from, to = c.to;
        ASSERT_TRUE(m->prepareTarget(engine, ink, target, &from, &to));
        EXPECT_EQ(gMasks, std::vector<uint32_t>{c.mask}) << c.from.unit << "," << c.from.item;
    }
    // Without a provider there is nothing to announce.
    gRecorder.replacement = nullptr;
    gMasks.clear();
    EXPECT_TRUE(m->prepareTarget(engine, ink, target, nullptr, nullptr));
    EXPECT_TRUE(gMasks.empty());
}

TEST_F(StructuredConvertTest, BlankInkHoldsNothingToRecognise) {
    EXPECT_TRUE(m->isBlank(engine, ink));
    begin(kChar);
    const WeightedEntry chars[] = {entry("a")};
    ASSERT_TRUE(t->addCharacterCandidates(engine, ink, chars, 1, 0, 0, 0, 0));
    end(kChar);
    // Candidates with an all-zero box leave the ink blank even though it now has a unit and an
    // item. The next ones have a 2 by 2 box and end that, while their unit is still open.
    EXPECT_TRUE(m->isBlank(engine, ink));
    begin(kChar);
    ASSERT_TRUE(t->addCharacterCandidates(engine, ink, chars, 1, 1, 1, 2, 2));
    EXPECT_FALSE(m->isBlank(engine, ink));
}

// Feeds a real ink instead of the recorder, from float samples into 16-bit ones. The source's last
// unit is open during the first call, so the copy's unit must stay open too. The second call then
// adds the fourth stroke to that same unit and closes it, rather than starting a third.
TEST_F(StructuredConvertTest, IntoAnotherStructuredInkRebuildsTheUnits) {
    begin(kWord);
    stroke(1), stroke(2);
    end(kWord);
    begin(kChar);
    stroke(3);
    auto* copy = make<StructuredInkInt16>(QU_TYPE_STRUCTURED_INK_INT16);
    ASSERT_NE(copy, nullptr);
    InkPosition position{0, 0, 0};
    ASSERT_TRUE(m->input.convert(engine, ink, copy, &position, nullptr));
    ASSERT_EQ(copy->unitCount, 2u);
    EXPECT_EQ(copy->units[0].kind, kWord);
    EXPECT_EQ(copy->units[0].content.count, 2u);
    EXPECT_EQ(copy->units[1].kind, kChar);
    EXPECT_EQ(copy->base.unitOpen, 1);
    stroke(4);
    end(kChar);
    ASSERT_TRUE(m->input.convert(engine, ink, copy, &position, nullptr));
    EXPECT_EQ(copy->units[1].content.count, 2u);
    EXPECT_EQ(copy->base.unitOpen, 0);
    destroy(copy);
}

}  // namespace
}  // namespace qu::test

// Flat ink: its building slots, its cursors and the target it picks when
// it converts itself, and the interfaces each class answers.
#include "tests/ink/recording_target.h"

namespace qu::test {
namespace {

// Builds a flat ink through its interface table, converts it into a recording target and compares
// the calls that target logged. Each conversion test first sets gRecorder.answered, which decides
// the interfaces the target offers and so the form in which the ink is fed. The log keeps growing
// across conversions, so a test that converts repeatedly either clears it or allows for its
// length. The remaining tests read the stored content and geometry directly, or query the
// interfaces of the classes.
class FlatInkTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        ink = make<FlatInkFloat>(QU_TYPE_FLAT_INK_FLOAT);
        t = tableOf<IFlatInkFloat>(ink, QU_TYPE_IFLAT_INK_FLOAT);
        ASSERT_NE(t, nullptr);
    }
    void TearDown() override {
        destroy(ink);
        RecorderTest::TearDown();
    }
    // One float serves as both coordinates of a single point, which is why stroke(2) is logged as
    // "stroke 1  (2,2)".
    bool stroke(float x) { return t->addStroke(engine, ink, &x, 4, &x, 4, 1); }
    bool convert(InkPosition* from, InkPosition* to) {
        // convert is not part of the building interface; it is reached through the object's own
        // method table. The cast relies on that table being an InkInputMethods.
        auto* methods = reinterpret_cast<const InkInputMethods*>(ink->input.base.methods);
        return methods->convert(engine, ink, target, from, to);
    }

    FlatInkFloat* ink = nullptr;
    const IFlatInkFloat* t = nullptr;
};

TEST_F(FlatInkTest, CursorsInOtherUnitsFeedNothing) {
    gRecorder.answered = {QU_TYPE_IFLAT_INK_FLOAT};
    ASSERT_TRUE(stroke(1));
    // The first member, 1 and 5 here, is what sets these cursors apart from the ones that feed
    // strokes. Such a cursor is no error: convert returns true and leaves the item as it was.
    InkPosition from = {1, 0, 0}, to = {5, 3, 0};
    EXPECT_TRUE(convert(&from, nullptr));
    EXPECT_EQ(from.item, 0);
    EXPECT_TRUE(convert(nullptr, &to));
    EXPECT_TRUE(gRecorder.log.empty());
}

TEST_F(FlatInkTest, SuccessiveConversionsFeedEachStrokeOnce) {
    gRecorder.answered = {QU_TYPE_IFLAT_INK_FLOAT};
    // The same cursor goes through all three conversions. It ends on the index of the next stroke
    // to feed: 0 for the empty ink, 2 after two strokes, 3 after the third, so no stroke is fed
    // twice.
    InkPosition from = {0, 0, 0};
    EXPECT_TRUE(convert(&from, nullptr));  // empty: items 0 .. -1
    EXPECT_EQ(from.item, 0);
    ASSERT_TRUE(stroke(1));
    ASSERT_TRUE(stroke(2));
    EXPECT_TRUE(convert(&from, nullptr));
    EXPECT_EQ(from.item, 2);
    ASSERT_TRUE(stroke(3));
    EXPECT_TRUE(convert(&from, nullptr));
    EXPECT_EQ(from.item, 3);
    EXPECT_EQ(gRecorder.log, (std::vector<std::string>{"stroke 1  (1,1)", "stroke 1  (2,2)", "stroke 1  (3,3)"}));
    // With 1 in the middle place of both cursors only the second of three strokes is fed: items
    // count from 0 and the end is included.
    InkPosition window = {0, 1, 0}, last = {-1, 1, 0};
    gRecorder.log.clear();
    EXPECT_TRUE(convert(&window, &last));
    EXPECT_EQ(gRecorder.log, std::vector<std::string>{"stroke 1  (2,2)"});
}

TEST_F(FlatInkTest, TheFirstAnsweredInterfaceIsFed) {
    // Each row offers interfaces and lists the calls expected. The integer rows show that the two
    // values are converted differently: the length 3.6 arrives as 4, but the coordinate 2.9
    // arrives as 2. The float row gets both unchanged.
    const struct {
        std::set<uint32_t> answered;
        std::vector<std::string> calls;
    } cases[] = {
        {{QU_TYPE_IFLAT_INK_INT32, QU_TYPE_ISTRUCTURED_INK_FLOAT}, {"ref 4", "stroke 1  (2,2)"}},
        {{QU_TYPE_ISTRUCTURED_INK_INT16, QU_TYPE_IFLAT_INK_INT16}, {"ref 4", "stroke 1  (2,2)"}},
        {{QU_TYPE_ISTRUCTURED_INK_INT32, QU_TYPE_ISTRUCTURED_INK_FLOAT},
         {"ref 3.6", "expect 1", "stroke 1  (2.9,2.9)"}},
        {{QU_TYPE_ISTRUCTURED_INK_INT16}, {"ref 4", "stroke 1  (2,2)"}},
    };
    ASSERT_TRUE(t->setReferenceLength(engine, ink, 3.6f));
    ASSERT_TRUE(stroke(2.9f));
    for (const auto& c : cases) {
        gRecorder.answered = c.answered;
        gRecorder.log.clear();
        // Without cursors each conversion starts at the first stroke again, so one ink serves all
        // rows.
        EXPECT_TRUE(convert(nullptr, nullptr));
        EXPECT_EQ(gRecorder.log, c.calls);
    }
    gRecorder.answered = {};
    // A target that answers nothing makes convert return false without setting an error. The error
    // is cleared first so that the check below speaks for this call alone.
    clearError();
    EXPECT_FALSE(convert(nullptr, nullptr));
    EXPECT_EQ(lastError(), QU_ERR_NONE);
}

TEST_F(FlatInkTest, NoReferenceLengthIsNotFed) {
    gRecorder.answered = {QU_TYPE_IFLAT_INK_INT16};
    ASSERT_TRUE(t->setBox(engine, ink, 1, 2, 3, 4));
    EXPECT_TRUE(convert(nullptr, nullptr));
    EXPECT_EQ(gRecorder.log, std::vector<std::string>{"box 1 2 3 4"});
}

TEST_F(FlatInkTest, AProviderNamesTheObjectFed) {
    void* other = make(kRecorderId);
    gRecorder.replacement = other;
    gRecorder.answered = {QU_TYPE_IFLAT_INK_FLOAT};
    ASSERT_TRUE(stroke(1));
    EXPECT_TRUE(convert(nullptr, nullptr));
    EXPECT_EQ(gRecorder.log.size(), 1u);
    destroy(other);
}

TEST_F(FlatInkTest, AFailingTargetLeavesTheCursor) {
    gRecorder.answered = {QU_TYPE_IFLAT_INK_FLOAT};
    ASSERT_TRUE(t->setReferenceLength(engine, ink, 2));
    ASSERT_TRUE(stroke(1));
    for (int at : {0, 1}) {
        // failAt is a position in the log, which is not cleared between rounds, hence the offset
        // by its size. Round 0 fails the reference length and round 1 the stroke after it; in both
        // the cursor stays at 0, so a retry would start over.
        gRecorder.failAt = int(gRecorder.log.size()) + at;
        InkPosition from = {0, 0, 0};
        EXPECT_FALSE(convert(&from, nullptr));
        EXPECT_EQ(from.item, 0);
    }
}

TEST_F(FlatInkTest, BuildingSlots) {
    EXPECT_FALSE(t->setBox(engine, ink, 0, 0, 0, 1));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ink->content.hasBox, 0);
    EXPECT_TRUE(t->setBox(engine, ink, 10, 10, -5, 2));  // only zero is refused
    // A negative extent is turned round: 10 and -5 span 5 to 10, so the minimum is 5.
    EXPECT_EQ(ink->input.geometry.minX, 5);
    EXPECT_FALSE(t->setReferenceLength(engine, ink, -1));
    ASSERT_TRUE(t->clear(engine, ink, false));
    // The lines lie at 10 + 2 and 10 + 3 and again 20 further on; the step of 1 is the gap between
    // 12 and 13.
    ASSERT_TRUE(t->setGuideLinesWithOffsets(engine, ink, 2, 10, 20, 1, 2, 3));
    // A reference, so the checks after the later calls read the current geometry.
    const InkGeometry& g = ink->input.geometry;
    EXPECT_EQ(g.firstY, 12);  // positions 12, 13, 32, 33
    EXPECT_EQ(g.minY, 12);
    EXPECT_EQ(g.maxY, 33);
    EXPECT_EQ(g.step, 1);
    EXPECT_EQ(g.firstX, DBL_MAX);
    ASSERT_TRUE(t->clear(engine, ink, true));
    EXPECT_EQ(ink->content.hasGuides, 0);
    EXPECT_EQ(ink->input.revision, 2u);
    EXPECT_TRUE(t->setGuideLines(engine, ink, 0, 5, 5));  // fields only
    // A count of 0 is accepted and the origin is stored, but no line exists, so firstY keeps the
    // DBL_MAX that marks it as unset.
    EXPECT_EQ(g.firstY, DBL_MAX);
    EXPECT_EQ(ink->content.guides.origin, 5);
    const float xy[] = {1, 2};
    EXPECT_FALSE(t->addStroke(engine, ink, xy, 4, nullptr, 4, 1));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_POINTER);
    EXPECT_EQ(ink->content.count, 0u);
}

TEST_F(FlatInkTest, Int16GuideBasesWrap) {
    auto* ink16 = make<FlatInkInt16>(QU_TYPE_FLAT_INK_INT16);
    auto* t16 = tableOf<IFlatInkInt16>(ink16, QU_TYPE_IFLAT_INK_INT16);
    // The lines would be at 30000, 32000 and 34000. The last does not fit 16 bits and becomes
    // -31536, which makes it the minimum and leaves 32000 as the maximum.
    ASSERT_TRUE(t16->setGuideLines(engine, ink16, 3, 30000, 2000));
    EXPECT_EQ(ink16->input.geometry.minY, 34000 - 65536);
    EXPECT_EQ(ink16->input.geometry.maxY, 32000);
    ASSERT_TRUE(t16->setBox(engine, ink16, 32000, 0, 1000, 1));
    EXPECT_EQ(ink16->input.geometry.maxX, 33000);  // 32-bit sums
    destroy(ink16);
}

TEST_F(FlatInkTest, EachClassAnswersOnlyItsOwnBuildingInterface) {
    const struct {
        uint32_t type, own;
    } classes[] = {{QU_TYPE_FLAT_INK_FLOAT, QU_TYPE_IFLAT_INK_FLOAT},
                   {QU_TYPE_FLAT_INK_INT32, QU_TYPE_IFLAT_INK_INT32},
                   {QU_TYPE_FLAT_INK_INT16, QU_TYPE_IFLAT_INK_INT16}};
    for (auto c : classes) {
        void* object = make(c.type);
        const void* own = Object_queryInterface(engine, object, c.own);
        ASSERT_NE(own, nullptr);
        // The base interfaces are answered with the very same table, so a caller holding either
        // one can use it for the class's own interface.
        EXPECT_EQ(Object_queryInterface(engine, object, QU_TYPE_IINK), own);
        EXPECT_EQ(Object_queryInterface(engine, object, QU_TYPE_IFLAT_INK), own);
        // The list includes the class's own interface, which the condition below skips; each of
        // the others must be refused.
        for (uint32_t other : {QU_TYPE_IFLAT_INK_FLOAT, QU_TYPE_IFLAT_INK_INT32, QU_TYPE_IFLAT_INK_INT16,
                               QU_TYPE_ISTRUCTURED_INK, QU_TYPE_ISTRUCTURED_INK_FLOAT})
            if (other != c.own) {
                EXPECT_EQ(Object_queryInterface(engine, object, other), nullptr) << other;
            }
        destroy(object);
    }
    EXPECT_NE(TypeRegistry_queryInterfaceById(engine, QU_TYPE_FLAT_INK, QU_TYPE_IFLAT_INK), nullptr);
    EXPECT_NE(TypeRegistry_find(engine, QU_TYPE_IINK_TARGET_PROVIDER), nullptr);
}

}  // namespace
}  // namespace qu::test

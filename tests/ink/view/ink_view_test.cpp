// Ink views: strokes counted and copied across units and sample kinds, the
// copy range checked against the stroke, the stored form's length bits, and
// damaged stored views refused.
#include "ink/view/ink_view.h"
#include "tests/ink/recording_target.h"

namespace qu::test {
namespace {

// Fixture for views over ink. A view made through view() carries one reference, which the test
// gives back with drop(). A view that comes from make() or load() got no such reference and ends
// with destroy().
class InkViewTest : public RecorderTest {
protected:
    void* view(void* ink, const std::vector<uint8_t>& selection = {}, uint8_t flag = 0) {
        // Creation can refuse the ink or the selection, so the result is checked before a
        // reference is added. On refusal null goes back to the caller.
        void* v = InkView_create(engine, ink, {selection.data(), uint32_t(selection.size())}, flag);
        if (v) RefCountedObject_addRef(engine, v);
        return v;
    }
    void drop(void* object) { RefCountedObject_releaseRef(engine, object, true); }
    const IInkViewSamples* samples(void* v) { return tableOf<IInkViewSamples>(v, QU_TYPE_IINK_VIEW_SAMPLES); }

    // A structured i16 ink whose units hold the given numbers of strokes;
    // stroke k has k + 1 points (x = 10k + i, y = -x).
    StructuredInkInt16* structured16(std::initializer_list<int> strokesPerUnit) {
        auto* ink = make<StructuredInkInt16>(QU_TYPE_STRUCTURED_INK_INT16);
        const auto* t = tableOf<IStructuredInkInt16>(ink, QU_TYPE_ISTRUCTURED_INK_INT16);
        // k runs on across the units, so it is the stroke's index in the whole ink. For {2, 0, 3}
        // the first unit gets strokes 0 and 1, the second none, the third strokes 2, 3 and 4.
        int k = 0;
        for (int n : strokesPerUnit) {
            EXPECT_TRUE(t->beginUnit(engine, ink, QU_INK_UNIT_WORD, -1));
            for (int s = 0; s < n; ++s, ++k) {
                std::vector<int16_t> xy;
                for (int i = 0; i <= k; ++i) xy.push_back(int16_t(10 * k + i)), xy.push_back(int16_t(-(10 * k + i)));
                // x and y alternate in one array: the y pointer starts one int16 later and both
                // step 4 bytes, the size of a pair. Stroke 1 is passed as 10, -10, 11, -11 with a
                // count of 2.
                EXPECT_TRUE(t->addStroke(engine, ink, xy.data(), 4, xy.data() + 1, 4, uint32_t(k + 1)));
            }
            EXPECT_TRUE(t->endUnit(engine, ink, QU_INK_UNIT_WORD));
        }
        return ink;
    }
};

TEST_F(InkViewTest, StrokesAreCountedAcrossUnits) {
    void* v = view(structured16({2, 0, 3}));
    const auto* s = samples(v);
    EXPECT_EQ(s->countStrokes(engine, v), 5u);
    EXPECT_EQ(s->strokePointCount(engine, v, 2), 3u);  // the first stroke of the third unit
    // Index 7 lies past the five strokes and yields 0 points.
    EXPECT_EQ(s->strokePointCount(engine, v, 7), 0u);
    float out[3] = {};
    ASSERT_TRUE(s->copyStrokeX(engine, v, 2, 0, 3, out));
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{20, 21, 22}));
    // Start and count select points within the stroke: of the y values -20, -21, -22, start 1 and
    // count 2 give the last two, written from out[0] on.
    ASSERT_TRUE(s->copyStrokeY(engine, v, 2, 1, 2, out));
    EXPECT_EQ(std::vector<float>(out, out + 2), (std::vector<float>{-21, -22}));
    drop(v);
}

TEST_F(InkViewTest, CopiesStayInsideTheStroke) {
    auto* flat = make<FlatInkInt32>(QU_TYPE_FLAT_INK_INT32);
    const auto* t = tableOf<IFlatInkInt32>(flat, QU_TYPE_IFLAT_INK_INT32);
    // One stroke with the point (1, 2), then one with (3, 4), (5, 6), (7, 8). The stride of 8
    // bytes spans a pair of int32.
    const int32_t a[] = {1, 2}, b[] = {3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(t->addStroke(engine, flat, a, 8, a + 1, 8, 1));
    ASSERT_TRUE(t->addStroke(engine, flat, b, 8, b + 1, 8, 3));
    void* v = view(flat);
    const auto* s = samples(v);
    struct Case {
        int32_t index, start, count;
        bool result;
        uint32_t code;
    };
    // Stroke 1 has three points, so start + count may reach 3 but not pass it: 3 + 0 is a valid
    // empty copy, 2 + 2 is refused. A stroke index that does not exist fails with code 0, while a
    // wrong range sets an error. In the last case the sum does not fit 32 bits; wrapped, it would
    // be -2 and slip past a plain comparison with 3.
    for (const Case& c : {Case{1, 0, 3, true, 0}, Case{1, 3, 0, true, 0}, Case{2, 0, 1, false, 0},
                          Case{-1, 0, 1, false, 0}, Case{1, 2, 2, false, QU_ERR_INVALID_ARGUMENT},
                          Case{1, -1, 1, false, QU_ERR_INVALID_ARGUMENT}, Case{1, 0, -1, false, QU_ERR_INVALID_ARGUMENT},
                          Case{1, 0x7FFFFFFF, 0x7FFFFFFF, false, QU_ERR_INVALID_ARGUMENT}}) {
        // -9 is no coordinate of these strokes, so a write by a refused copy shows.
        float out[4] = {-9, -9, -9, -9};
        // Cleared before each call, as the cases that expect code 0 would otherwise see a code
        // left by an earlier call.
        CoreServices_setError(engine, 0, nullptr);
        EXPECT_EQ(s->copyStrokeY(engine, v, c.index, c.start, c.count, out), c.result) << c.index << " " << c.start;
        if (!c.result) {
            EXPECT_EQ(out[0], -9) << "nothing written";
            EXPECT_EQ(lastError(), c.code) << c.start << " " << c.count;
        }
    }
    float out[3];
    ASSERT_TRUE(s->copyStrokeY(engine, v, 1, 0, 3, out));
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{4, 6, 8}));
    drop(v);
}

TEST_F(InkViewTest, InkWithoutStrokesHasNone) {
    auto* ink = make<StructuredInkFloat>(QU_TYPE_STRUCTURED_INK_FLOAT);
    const WeightedEntry e[] = {entry("a")};
    // Candidates are content of the ink but not strokes, so the count must stay 0 although the ink
    // is not empty.
    ASSERT_TRUE(structuredFloat(ink)->addCharacterCandidates(engine, ink, e, 1, 0, 0, 0, 0));
    ASSERT_TRUE(structuredFloat(ink)->addStringCandidates(engine, ink, e, 1, 0));
    for (void* v : {view(ink), view(make(QU_TYPE_FLAT_INK_FLOAT))}) {
        float out[1];
        EXPECT_EQ(samples(v)->countStrokes(engine, v), 0u);
        // Even a copy of no points needs an existing stroke. An empty range at the end of a real
        // stroke succeeds, here there is no stroke 0.
        EXPECT_FALSE(samples(v)->copyStrokeX(engine, v, 0, 0, 0, out));
        drop(v);
    }
}

TEST_F(InkViewTest, OnlyInkIsWrapped) {
    EXPECT_EQ(InkView_create(engine, target, {nullptr, 0}, 0), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    // 65536 is one more than a 16-bit length can hold; 65535, the largest that fits, is accepted
    // below.
    std::vector<uint8_t> big(65536);
    void* ink = make(QU_TYPE_FLAT_INK_FLOAT);
    EXPECT_EQ(InkView_create(engine, ink, {big.data(), 65536}, 0), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    void* v = view(ink, std::vector<uint8_t>(65535, 7));
    ASSERT_NE(v, nullptr);
    drop(v);
}

TEST_F(InkViewTest, AViewWithoutInkFeedsNothing) {
    void* v = make(QU_TYPE_INK_VIEW);
    // Feeding needs an ink and reports an invalid state, whereas counting simply answers 0.
    EXPECT_FALSE(samples(v)->feedInk(engine, v, target));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    EXPECT_EQ(samples(v)->countStrokes(engine, v), 0u);
    destroy(v);
}

TEST_F(InkViewTest, FeedsTheWholeInk) {
    // The target first answers just the flat interface, although its sample kind, i16, matches the
    // ink's.
    gRecorder.answered = {QU_TYPE_IFLAT_INK_INT16};
    void* v = view(structured16({1, 1}));
    // Structured ink is not fed into a flat target by convert.
    EXPECT_FALSE(samples(v)->feedInk(engine, v, target));
    EXPECT_TRUE(gRecorder.log.empty());
    gRecorder.answered = {QU_TYPE_ISTRUCTURED_INK_INT16};
    // Without setBox the log holds six entries, which matches two units of begin, one stroke and
    // end.
    gRecorderTables.structuredInt16.setBox = nullptr;
    ASSERT_TRUE(samples(v)->feedInk(engine, v, target));
    EXPECT_EQ(gRecorder.log.size(), 6u);
    drop(v);
}

TEST_F(InkViewTest, StoredLengthTakesTheSmallestField) {
    struct Case {
        size_t length;
        uint16_t flags;
        size_t lengthBytes;
    };
    // Bit 2 stands for the ink, bit 1 for a nonzero flag, 16 for a one-byte length and 32 for a
    // two-byte length. 300 does not fit one byte and gives 35, 200 gives 19, and an empty
    // selection gives 3 with no length field.
    for (const Case& c : {Case{300, 2 | 32 | 1, 2}, Case{200, 2 | 16 | 1, 1}, Case{0, 2 | 1, 0}}) {
        std::vector<uint8_t> selection(c.length);
        // 7 is odd, so 256 bytes in a row all differ and a shifted or cut selection would not
        // compare equal.
        for (size_t i = 0; i < c.length; ++i) selection[i] = uint8_t(i * 7);
        void* v = view(make(QU_TYPE_FLAT_INK_FLOAT), selection, 1);
        const Bytes bytes = storeIn(v, false);
        // Record head (16 bytes), then the flags.
        ASSERT_GT(bytes.size(), 18u);
        EXPECT_EQ(bytes[16] | bytes[17] << 8, c.flags) << c.length;
        auto* loaded = static_cast<InkView*>(load(bytes));
        ASSERT_NE(loaded, nullptr) << c.length;
        EXPECT_EQ(loaded->flag, 1);
        EXPECT_EQ(loaded->selectionLength, c.length);
        EXPECT_EQ(std::vector<uint8_t>(loaded->selection, loaded->selection + loaded->selectionLength), selection);
        EXPECT_EQ(Object_getTypeId(engine, loaded->ink), QU_TYPE_FLAT_INK_FLOAT);
        // The stored form has no slack: every byte was read.
        const Bytes again = storeIn(loaded, true);
        EXPECT_EQ(again.size(), bytes.size());
        destroy(loaded);
        drop(v);
    }
}

TEST_F(InkViewTest, DamagedStoredViewsAreRefused) {
    void* v = view(make(QU_TYPE_FLAT_INK_FLOAT), {1, 2, 3});
    const Bytes good = storeIn(v, false);
    drop(v);
    // The nested ink record starts after the flags.
    const Bytes inkRecord(good.begin() + 18, good.end() - 4);
    // Flags 16 without bit 2: a one-byte length of 1 and the byte 9 follow, but no ink record.
    ByteModel noInk(false);
    noInk.u16(16).u8(1).u8(9);
    // Flags 2 announce an ink record; the record of a blob is appended in its place.
    ByteModel notInk(false);
    notInk.u16(2);
    const Bytes blobRecord = [&] {
        Blob* b = blob({1, 2});
        Bytes out = store(b);
        destroy(b);
        return out;
    }();
    Bytes notInkBytes = notInk.record(QU_TYPE_INK_VIEW, 256);
    notInkBytes.insert(notInkBytes.end(), blobRecord.begin(), blobRecord.end());
    // Fix the outer record's length for the nested blob.
    const uint32_t outer = uint32_t(notInkBytes.size() - 8);
    std::memcpy(notInkBytes.data() + 4, &outer, 4);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes truncated = good;
    // Two of the three selection bytes go, while the lengths in the record keep their old values.
    truncated.resize(good.size() - 2);
    for (const Case& c : {Case{"no ink", noInk.record(QU_TYPE_INK_VIEW, 256)}, Case{"not ink", notInkBytes},
                          Case{"truncated", truncated}}) {
        EXPECT_EQ(load(c.bytes), nullptr) << c.name;
        EXPECT_NE(lastError(), 0u) << c.name;
    }
    // The loop accepts any nonzero code; for these two the exact one is fixed.
    EXPECT_EQ(load(noInk.record(QU_TYPE_INK_VIEW, 256)), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    EXPECT_EQ(load(notInkBytes), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
}

}  // namespace
}  // namespace qu::test

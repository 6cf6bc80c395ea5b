// The eighteen feeding kernels against a model of the transform, the
// sample conversions and the slot each item goes to, through a target
// that logs every call.
#include <cmath>

#include "ink/kernels/ink_convert.h"
#include "tests/ink/recording_target.h"

namespace qu::test {
namespace {

// ---- The model ---------------------------------------------------------------------------

// Truncation toward zero; what does not fit in 32 bits (and NaN) is INT32_MIN.
int32_t modelTruncate(double v) {
    const double t = std::trunc(v);
    if (std::isnan(t) || t < -2147483648.0 || t > 2147483647.0) return INT32_MIN;
    return int32_t(t);
}

template <class T>
T modelSample(double v) {
    if constexpr (std::is_same_v<T, float>)
        return float(v);
    else if constexpr (std::is_same_v<T, int32_t>)
        return modelTruncate(v);
    else
        return int16_t(uint16_t(uint32_t(modelTruncate(v)) & 0xFFFF));
}

struct Model {
    double scale, ox, oy;
    double x(double v) const { return v * scale + ox; }
    double y(double v) const { return v * scale + oy; }
    double len(double v) const { return v * scale; }
};

template <class Table>
constexpr bool kIsFlat = std::is_same_v<Table, IFlatInkFloat> || std::is_same_v<Table, IFlatInkInt32> ||
                         std::is_same_v<Table, IFlatInkInt16>;
template <class Table>
using TargetSample = std::conditional_t<
    std::is_same_v<Table, IFlatInkFloat> || std::is_same_v<Table, IStructuredInkFloat>, float,
    std::conditional_t<std::is_same_v<Table, IFlatInkInt32> || std::is_same_v<Table, IStructuredInkInt32>, int32_t,
                       int16_t>>;

// A source content: box, three guide lines, two strokes (one with id 7
// and value 0.5, one with neither), a text item, a character item.
template <class S>
struct Source {
    InkContentOf<S> content{};
    std::vector<S> first{S(1), S(-3), S(20), S(4)}, second{S(-1), S(2)};
    WeightedEntry texts[2] = {entry("word", 0.5f), entry("ward", 0.25f)};
    WeightedEntry chars[3] = {entry("a", 0.2f), entry("b", 0.7f), entry("c", 0.7f)};
    uint8_t flags[3] = {4, 5, 6};

    Source(EngineCore* engine) {
        content.hasBox = 1;
        content.boxX = S(2), content.boxY = S(3), content.boxWidth = S(10), content.boxHeight = S(6);
        content.hasGuides = 1;
        content.guides = {3, S(5), S(8), S(1), S(2), S(3)};
        EXPECT_TRUE(InkContent_appendStroke<S>(engine, &content, &first[0], 2 * sizeof(S), &first[1], 2 * sizeof(S),
                                               2, 7, 0.5f));
        EXPECT_TRUE(InkContent_appendStroke<S>(engine, &content, &second[0], 2 * sizeof(S), &second[1], 2 * sizeof(S),
                                               1, QU_INK_NO_ID, -1.0f));
        EXPECT_TRUE(InkContent_appendText(engine, &content, texts, 2));
        EXPECT_TRUE(InkContent_appendCharacterCandidates<S>(engine, &content, chars, 3, {S(1), S(1), S(2), S(2)},
                                                            {9, flags, 10, 11, 12.5f}));
    }
};

template <class T>
std::string pair(double x, double y) {
    return " (" + sampleText(modelSample<T>(x)) + "," + sampleText(modelSample<T>(y)) + ")";
}

// The calls a target of this table should see, slot by slot.
template <class S, class Table>
std::vector<std::string> expectedCalls(const Source<S>& src, const Model& m, const Table& table) {
    using T = TargetSample<Table>;
    std::vector<std::string> out;
    auto line = [&](auto... parts) {
        Line l;
        (l << ... << parts);
        out.push_back(l.s.str());
    };
    line("box", modelSample<T>(m.x(2)), modelSample<T>(m.y(3)), modelSample<T>(m.len(10)), modelSample<T>(m.len(6)));
    if (table.setGuideLinesWithOffsets)
        line("guidesO", 3u, modelSample<T>(m.y(5)), modelSample<T>(m.len(8)), modelSample<T>(m.len(1)),
             modelSample<T>(m.len(2)), modelSample<T>(m.len(3)));
    else if (table.setGuideLinesWithHeight)
        line("guidesH", 3u, modelSample<T>(m.y(5)), modelSample<T>(m.len(8)), modelSample<T>(m.len(1)));
    constexpr bool isFloatStructured = std::is_same_v<Table, IStructuredInkFloat>;
    if constexpr (isFloatStructured) line("expect", 4u);
    const std::string firstPairs = pair<T>(m.x(1), m.y(-3)) + pair<T>(m.x(20), m.y(4));
    const std::string secondPairs = pair<T>(m.x(-1), m.y(2));
    bool withValue = false;
    if constexpr (isFloatStructured) withValue = table.addStrokeWithValue != nullptr;
    if (kIsFlat<Table>)
        line("stroke", 2u, firstPairs);
    else if (withValue)
        line("strokeValue", 0.5f, 2u, firstPairs);
    else
        line("strokeId", 7u, 2u, firstPairs);
    line("stroke", 1u, secondPairs);
    if constexpr (!kIsFlat<Table>) {
        bool strings = false;
        if constexpr (isFloatStructured) strings = table.addStringCandidates != nullptr;
        if (strings)
            line("strings", 2u, 0u, entriesText(src.texts, 2));
        else
            line("text", "word");
        if constexpr (isFloatStructured) {
            if (table.addCharacterCandidatesEx)
                line("charsEx", 3u, float(m.x(1)), float(m.y(1)), float(m.len(2)), float(m.len(2)), 9u, 4, 10u,
                     uint8_t(11), 12.5f, entriesText(src.chars, 3));
            else
                line("chars", 3u, float(m.x(1)), float(m.y(1)), float(m.len(2)), float(m.len(2)),
                     entriesText(src.chars, 3));
        } else {
            // Integer targets get the candidate box as stored.
            line("chars", 3u, T(1), T(1), T(2), T(2), entriesText(src.chars, 3));
        }
    }
    return out;
}

template <class S, class Table>
void checkKernel(EngineCore* engine, const char* name, bool (*kernel)(EngineCore*, const InkContentOf<S>*, void*,
                                                                         const Table*, const InkGeometry*, int32_t,
                                                                         int32_t),
                 Table table) {
    SCOPED_TRACE(name);
    const Model models[] = {{1, 0, 0}, {2.5, -3, 7.25}, {1e6, 0, 0.5}, {-0.5, 40000, -1e10}};
    for (const Model& m : models) {
        Source<S> src(engine);
        InkGeometry g;
        InkGeometry_init(&g);
        g.scale = m.scale, g.offsetX = m.ox, g.offsetY = m.oy;
        gRecorder.log.clear();
        EXPECT_TRUE(kernel(engine, &src.content, nullptr, &table, &g, 0, -1));
        EXPECT_EQ(gRecorder.log, (expectedCalls<S, Table>(src, m, table)));
        InkContent_release(engine, &src.content, false);
    }
}

template <class S>
void checkAllTargets(EngineCore* engine, const char* source) {
    SCOPED_TRACE(source);
    const RecorderTables all;
    checkKernel<S, IFlatInkFloat>(engine, "flat float", InkConvert_feed<S, IFlatInkFloat>, all.flatFloat);
    checkKernel<S, IFlatInkInt32>(engine, "flat i32", InkConvert_feed<S, IFlatInkInt32>, all.flatInt32);
    checkKernel<S, IFlatInkInt16>(engine, "flat i16", InkConvert_feed<S, IFlatInkInt16>, all.flatInt16);
    checkKernel<S, IStructuredInkFloat>(engine, "structured float", InkConvert_feed<S, IStructuredInkFloat>,
                                        all.structuredFloat);
    checkKernel<S, IStructuredInkInt32>(engine, "structured i32", InkConvert_feed<S, IStructuredInkInt32>,
                                        all.structuredInt32);
    checkKernel<S, IStructuredInkInt16>(engine, "structured i16", InkConvert_feed<S, IStructuredInkInt16>,
                                        all.structuredInt16);
    // Fewer slots: the next slot in line takes the item.
    IStructuredInkFloat fewer = all.structuredFloat;
    fewer.addStrokeWithValue = nullptr;
    fewer.addStringCandidates = nullptr;
    fewer.addCharacterCandidatesEx = nullptr;
    fewer.setGuideLinesWithOffsets = nullptr;
    checkKernel<S, IStructuredInkFloat>(engine, "structured float, fewer slots", InkConvert_feed<S, IStructuredInkFloat>,
                                        fewer);
}

using KernelTest = RecorderTest;

TEST_F(KernelTest, EveryKernelFollowsTheModel) {
    checkAllTargets<float>(engine, "f32");
    checkAllTargets<int32_t>(engine, "i32");
    checkAllTargets<int16_t>(engine, "i16");
    // The named kernels are these instances.
    EXPECT_EQ(InkConvertInt16_toStructuredInt32, (&InkConvert_feed<int16_t, IStructuredInkInt32>));
}

TEST_F(KernelTest, ConversionsToIntegersTruncateAndKeepLowBits) {
    const struct {
        float in;
        int32_t i32;
        int16_t i16;
    } cases[] = {
        {-2.7f, -2, -2}, {2.7f, 2, 2}, {40000.0f, 40000, int16_t(40000 - 65536)}, {3e9f, INT32_MIN, 0},
        {-3e9f, INT32_MIN, 0}, {NAN, INT32_MIN, 0}, {INFINITY, INT32_MIN, 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.in);
        InkContent content{};
        ASSERT_TRUE(InkContent_appendStroke<float>(engine, &content, &c.in, 4, &c.in, 4, 1, QU_INK_NO_ID, -1));
        InkGeometry g;
        InkGeometry_init(&g);
        const RecorderTables all;
        gRecorder.log.clear();
        ASSERT_TRUE(InkConvertFloat_toFlatInt32(engine, &content, nullptr, &all.flatInt32, &g, 0, -1));
        ASSERT_TRUE(InkConvertFloat_toFlatInt16(engine, &content, nullptr, &all.flatInt16, &g, 0, -1));
        EXPECT_EQ(gRecorder.log[0], "stroke 1  (" + sampleText(c.i32) + "," + sampleText(c.i32) + ")");
        EXPECT_EQ(gRecorder.log[1], "stroke 1  (" + sampleText(c.i16) + "," + sampleText(c.i16) + ")");
        InkContent_release(engine, &content, false);
    }
}

TEST_F(KernelTest, CharacterWithoutCandidateSlotsSetsTheBestText) {
    Source<float> src(engine);
    IStructuredInkInt32 table = RecorderTables{}.structuredInt32;
    table.addCharacterCandidates = nullptr;
    table.setBox = nullptr;
    table.setGuideLinesWithHeight = nullptr;
    table.setGuideLinesWithOffsets = nullptr;
    InkGeometry g;
    InkGeometry_init(&g);
    ASSERT_TRUE(InkConvertFloat_toStructuredInt32(engine, &src.content, nullptr, &table, &g, 3, -1));
    EXPECT_EQ(gRecorder.log, std::vector<std::string>{"text b"});
    InkContent_release(engine, &src.content, false);
}

TEST_F(KernelTest, RangesOutsideTheItemsFeedOnlyBoxAndGuides) {
    Source<int16_t> src(engine);
    const RecorderTables all;
    InkGeometry g;
    InkGeometry_init(&g);
    const struct {
        int32_t first, last;
        size_t calls;
    } ranges[] = {{3, 2, 2}, {-5, -3, 2}, {2, 3, 2}, {40, 50, 2}, {-3, 0, 3}, {1, 900, 3}};
    for (auto r : ranges) {
        gRecorder.log.clear();
        EXPECT_TRUE(InkConvertInt16_toFlatFloat(engine, &src.content, nullptr, &all.flatFloat, &g, r.first, r.last));
        EXPECT_EQ(gRecorder.log.size(), r.calls) << r.first << ".." << r.last;
    }
    InkContent_release(engine, &src.content, false);
}

TEST_F(KernelTest, AFailingSlotEndsTheKernel) {
    Source<int32_t> src(engine);
    const RecorderTables all;
    InkGeometry g;
    InkGeometry_init(&g);
    for (int at = 0; at < 7; ++at) {
        gRecorder.log.clear();
        gRecorder.failAt = at;
        EXPECT_FALSE(InkConvertInt32_toStructuredFloat(engine, &src.content, nullptr, &all.structuredFloat, &g, 0, -1));
        EXPECT_EQ(gRecorder.log.size(), size_t(at + 1));
    }
    gRecorder.failAt = -1;
    CountingMemory::failAfter = 0;  // the stroke buffer
    EXPECT_FALSE(InkConvertInt32_toFlatInt16(engine, &src.content, nullptr, &all.flatInt16, &g, 0, -1));
    CountingMemory::failAfter = -1;
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    InkContent_release(engine, &src.content, false);
}

}  // namespace
}  // namespace qu::test

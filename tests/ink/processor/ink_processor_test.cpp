// The ink processor: a recording consumer sees exactly the ink added since
// its last update, a cleared input starts it over once, the revision check
// survives 2^31 clears, chains of processors end at their input or fail,
// and a cycle of processors cannot loop.
#include "ink/processor/ink_processor.h"
#include "tests/ink/recording_target.h"

namespace qu::test {
namespace {

constexpr uint32_t kTestProcessorId = 3101;
constexpr uint32_t kOtherProcessorId = 3102;

struct TestProcessorState {
    int customClears = 0;
    bool acceptAll = true;
};
TestProcessorState gProcessor;

bool acceptSource(EngineCore* engine, void*, void* input) {
    return gProcessor.acceptAll && Object_isInstanceOf(engine, input, TypeRegistry_find(engine, kInkInputTypeId));
}
template <uint32_t Id>
TypeHandle processorType(EngineCore* engine, void*) {
    return TypeRegistry_find(engine, Id);
}
bool customClear(EngineCore*, void*, bool) {
    ++gProcessor.customClears;
    return true;
}

extern const TypeRecord kTestProcessorRecord;
extern const TypeRecord kOtherProcessorRecord;
const InkProcessorMethods kTestMethods = {
    {InkProcessor_destroy, &kTestProcessorRecord}, acceptSource, processorType<kTestProcessorId>, customClear};
const InkProcessorMethods kOtherMethods = {
    {InkProcessor_destroy, &kOtherProcessorRecord}, acceptSource, processorType<kOtherProcessorId>, InkProcessor_clear};
constexpr ConstructorTable kProcessorConstructors = {InkProcessor_construct, nullptr, nullptr};
const ClassTable kTestClass = ClassKit_table(ClassKit_instanceSize<InkProcessor>, &kTestMethods.header,
                                             &kProcessorConstructors, {.queryInterface = InkProcessor_query});
const ClassTable kOtherClass = ClassKit_table(ClassKit_instanceSize<InkProcessor>, &kOtherMethods.header,
                                              &kProcessorConstructors, {.queryInterface = InkProcessor_query});
const TypeRecord kTestProcessorRecord = ClassKit_class(kTestProcessorId, kInkProcessorTypeId, &kTestClass);
const TypeRecord kOtherProcessorRecord = ClassKit_class(kOtherProcessorId, kInkProcessorTypeId, &kOtherClass);

class InkProcessorTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        gProcessor = {};
        gRecorderTables.structuredFloat.expectItems = nullptr;
        ASSERT_TRUE(TypeRegistry_register(engine, &kTestProcessorRecord));
        ASSERT_TRUE(TypeRegistry_register(engine, &kOtherProcessorRecord));
        processor = make<InkProcessor>(kTestProcessorId);
        ink = make<StructuredInkFloat>(QU_TYPE_STRUCTURED_INK_FLOAT);
        ASSERT_NE(processor, nullptr);
        ASSERT_NE(ink, nullptr);
        processor->transformMode = 0;  // the samples arrive as they were added
        RefCountedObject_addRef(engine, ink);  // the test's own hold
        t = structuredFloat(ink);
        gRecorder.answered = {QU_TYPE_IINK, QU_TYPE_ISTRUCTURED_INK_FLOAT};
        gRecorderTables.structuredFloat.clear = RecorderSlots<float>::clear;
    }
    void TearDown() override {
        destroy(processor);
        RefCountedObject_releaseRef(engine, ink, true);
        RecorderTest::TearDown();
    }
    void stroke(float x) {
        const float xy[] = {x, x};
        ASSERT_TRUE(t->addStroke(engine, ink, xy, 8, xy + 1, 8, 1));
    }
    std::vector<std::string> update(bool expected = true) {
        gRecorder.log.clear();
        EXPECT_EQ(InkProcessor_update(engine, processor, false), expected);
        return gRecorder.log;
    }
    static std::string strokeLine(float x) { return "stroke 1  (" + sampleText(x) + "," + sampleText(x) + ")"; }
    // A processor the test holds, as a caller's reference would.
    InkProcessor* held(uint32_t id) {
        auto* p = make<InkProcessor>(id);
        RefCountedObject_addRef(engine, p);
        return p;
    }
    void drop(void* object) { RefCountedObject_releaseRef(engine, object, true); }
    void attach() {
        ASSERT_TRUE(InkProcessor_attachSource(engine, processor, ink));
        ASSERT_TRUE(InkProcessor_setTarget(engine, processor, target));
    }

    InkProcessor* processor = nullptr;
    StructuredInkFloat* ink = nullptr;
    const IStructuredInkFloat* t = nullptr;
};

TEST_F(InkProcessorTest, UpdatesFeedOnlyTheNewInk) {
    attach();
    ASSERT_TRUE(t->beginUnit(engine, ink, QU_INK_UNIT_WORD, -1));
    stroke(1), stroke(2);
    const std::string word = "begin " + std::to_string(QU_INK_UNIT_WORD) + " -1";
    EXPECT_EQ(update(), (std::vector<std::string>{word, strokeLine(1), strokeLine(2)}));
    EXPECT_EQ(update(), std::vector<std::string>{});
    stroke(3);
    EXPECT_EQ(update(), std::vector<std::string>{strokeLine(3)});
    ASSERT_TRUE(t->endUnit(engine, ink, QU_INK_UNIT_WORD));
    stroke(4);
    EXPECT_EQ(update(), (std::vector<std::string>{"end " + std::to_string(QU_INK_UNIT_WORD),
                                                  "begin " + std::to_string(QU_INK_UNIT_IMPLICIT) + " -1",
                                                  strokeLine(4)}));
}

TEST_F(InkProcessorTest, AClearedInputStartsOverOnce) {
    attach();
    stroke(1);
    update();
    ASSERT_TRUE(t->clear(engine, ink, true));
    stroke(7);
    EXPECT_EQ(update(), (std::vector<std::string>{"clear 0", "begin " + std::to_string(QU_INK_UNIT_IMPLICIT) + " -1",
                                                  strokeLine(7)}));
    EXPECT_EQ(update(), std::vector<std::string>{});
}

TEST_F(InkProcessorTest, RevisionsPast2To31StillMatch) {
    // Enough clears for the revision's bit 31 to be set.
    ink->base.input.revision = 0x80000005ull;
    attach();
    stroke(1);
    EXPECT_EQ(update().size(), 2u);
    // Without the 31-bit comparison every update would clear and refeed.
    EXPECT_EQ(update(), std::vector<std::string>{});
    ink->base.input.revision = 0xFFFFFFFFull;
    EXPECT_EQ(update().front(), "clear 0");
    EXPECT_EQ(update(), std::vector<std::string>{});
}

TEST_F(InkProcessorTest, CustomClearReplacesTheTargetsClear) {
    attach();
    InkProcessor_setCustomClear(engine, processor, true);
    stroke(1);
    update();
    ASSERT_TRUE(t->clear(engine, ink, false));
    stroke(2);
    const auto log = update();
    EXPECT_EQ(gProcessor.customClears, 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "clear 0"), 0);
    EXPECT_EQ(processor->stamp & kInkProcessorCustomClear, kInkProcessorCustomClear);
}

TEST_F(InkProcessorTest, StatesWithoutSourceOrInputAreReported) {
    struct Case {
        const char* name;
        bool (*call)(EngineCore*, void*);
    };
    const Case cases[] = {
        {"prepare", [](EngineCore* e, void* p) { return InkProcessor_prepare(e, p, false); }},
        {"update", [](EngineCore* e, void* p) { return InkProcessor_update(e, p, false); }},
        {"feedUnits", InkProcessor_feedUnits},
        {"feedContents", InkProcessor_feedContents},
        {"setTarget", [](EngineCore* e, void* p) { return InkProcessor_setTarget(e, p, nullptr); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call(engine, processor)) << c.name;
        EXPECT_EQ(lastError(), QU_ERR_NOT_INITIALIZED) << c.name;
    }
    EXPECT_FALSE(InkProcessor_clear(engine, processor, true));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
}

TEST_F(InkProcessorTest, ChainsEndAtAnInputOrFail) {
    auto* middle = held(kOtherProcessorId);
    ASSERT_TRUE(InkProcessor_attachSource(engine, middle, ink));
    // 3101 is unrelated to 3102: the walk goes on to the ink.
    ASSERT_TRUE(InkProcessor_attachSource(engine, processor, middle));
    EXPECT_EQ(processor->input, ink);
    EXPECT_EQ(processor->upstream, nullptr);
    // A refused input fails and keeps the old source.
    gProcessor.acceptAll = false;
    EXPECT_FALSE(InkProcessor_attachSource(engine, processor, middle));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    EXPECT_EQ(processor->source, middle);
    gProcessor.acceptAll = true;
    // A processor of the same type is taken as upstream and drops the target.
    auto* same = held(kTestProcessorId);
    ASSERT_TRUE(InkProcessor_attachSource(engine, same, ink));
    ASSERT_TRUE(InkProcessor_setTarget(engine, processor, target));
    ASSERT_TRUE(InkProcessor_attachSource(engine, processor, same));
    EXPECT_EQ(processor->upstream, same);
    EXPECT_EQ(processor->input, nullptr);
    EXPECT_EQ(processor->target, nullptr);
    EXPECT_FALSE(InkProcessor_update(engine, processor, false));
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    ASSERT_TRUE(InkProcessor_attachSource(engine, processor, nullptr));
    EXPECT_EQ(processor->source, nullptr);
    drop(same);
    drop(middle);
}

TEST_F(InkProcessorTest, ACycleOfProcessorsEndsTheWalk) {
    auto* a = make<InkProcessor>(kOtherProcessorId);
    auto* b = make<InkProcessor>(kOtherProcessorId);
    // Built by hand: attachSource itself refuses to close the loop.
    a->source = b;
    b->source = a;
    EXPECT_FALSE(InkProcessor_attachSource(engine, processor, a));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    a->source = b->source = nullptr;
    EXPECT_FALSE(InkProcessor_attachSource(engine, processor, processor));
    destroy(a);
    destroy(b);
}

TEST_F(InkProcessorTest, ProgressOfAFlatInput) {
    auto* flat = make<FlatInkFloat>(QU_TYPE_FLAT_INK_FLOAT);
    RefCountedObject_addRef(engine, flat);
    const auto* ft = tableOf<IFlatInkFloat>(flat, QU_TYPE_IFLAT_INK_FLOAT);
    const float xy[] = {1, 1};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ft->addStroke(engine, flat, xy, 8, xy + 1, 8, 1));
    gRecorder.answered = {QU_TYPE_IFLAT_INK_FLOAT};
    ASSERT_TRUE(InkProcessor_attachSource(engine, processor, flat));
    ASSERT_TRUE(InkProcessor_setTarget(engine, processor, target));
    bool hasMore = false, started = true;
    ASSERT_TRUE(InkProcessor_getProgress(engine, processor, &hasMore, &started));
    EXPECT_TRUE(hasMore);
    EXPECT_FALSE(started);
    ASSERT_TRUE(InkProcessor_update(engine, processor, false));
    ASSERT_TRUE(InkProcessor_getProgress(engine, processor, &hasMore, &started));
    EXPECT_FALSE(hasMore);
    EXPECT_TRUE(started);
    ASSERT_TRUE(InkProcessor_attachSource(engine, processor, nullptr));
    RefCountedObject_releaseRef(engine, flat, true);
}

TEST_F(InkProcessorTest, FeedUnitsAndContentsSplitTheConversion) {
    gRecorderTables.provider.prepare = [](EngineCore*, void*, uint32_t mask) {
        Line l;
        return record(l << "prepare" << mask);
    };
    gRecorder.replacement = target;
    attach();
    stroke(1);
    gRecorder.log.clear();
    ASSERT_TRUE(InkProcessor_feedUnits(engine, processor));
    ASSERT_TRUE(InkProcessor_feedContents(engine, processor));
    EXPECT_EQ(gRecorder.log, (std::vector<std::string>{"prepare 544", "begin " + std::to_string(QU_INK_UNIT_IMPLICIT) + " -1",
                                                       strokeLine(1)}));
}

}  // namespace
}  // namespace qu::test

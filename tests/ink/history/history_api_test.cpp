// The public history interfaces through an engine made for callers: IHistory
// on a derived history (step records, counts, serials, failures) and
// IHistoryOwner on an owner with and without a history.
#include "core/object/reference_table.h"
#include "tests/ink/history/history_test_support.h"

namespace qu::test {
namespace {

// Drives histories the way a caller does: objects are created by type id, held as references and
// used through function tables fetched from the engine. The fixture also resolves the engine and
// the history to their internal pointers, which it needs to register the test types, connect the
// document and add changes. TestOwner is a minimal class built here so that the owner interface
// can be tried with and without a history. Most checks pair a return value with quGetError, since
// the error tells apart refusals that return the same value.
constexpr uint32_t kOwnerId = 9321;

// The base has to stay the first member, because the same pointer is used as a RefCountedObject
// and as a TestOwner.
struct TestOwner {
    RefCountedObject base;
    History* history;  // borrowed
};
const IHistoryOwnerImplementation kOwnerTable = {
    [](EngineCore*, void* owner) { return static_cast<TestOwner*>(owner)->history; }};
// The pointer is set to null before the base is constructed, so a new owner reports no history
// until a test assigns one.
bool Owner_construct(EngineCore* engine, void* object) {
    static_cast<TestOwner*>(object)->history = nullptr;
    return RefCountedObject_construct(engine, object);
}
// Declared ahead because the definitions form a ring: the method table points to the record, the
// record to the class table, and the class table to the method table.
extern const TypeRecord kOwnerRecord;
const MethodTable kOwnerMethods = {RefCountedObject_destroy, &kOwnerRecord};
const ConstructorTable kOwnerConstructors = {Owner_construct, nullptr, nullptr};
const ClassTable kOwnerClass =
    ClassKit_table(ClassKit_instanceSize<TestOwner>, &kOwnerMethods, &kOwnerConstructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_IHISTORY_OWNER, &kOwnerTable>});
const TypeRecord kOwnerRecord = ClassKit_class(kOwnerId, QU_TYPE_REF_COUNTED_OBJECT, &kOwnerClass);

class HistoryApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        e = quCreateEngine(QU_ENGINE_VERSION, nullptr, nullptr);
        ASSERT_NE(e, nullptr);
        core = QuilloraEngine->resolveEngine(e, false);
        // Both types must be registered before quCreateObject can find them by id.
        ASSERT_TRUE(TypeRegistry_register(core, &ArrayHistory_record));
        ASSERT_TRUE(TypeRegistry_register(core, &kOwnerRecord));
        api = static_cast<const IHistoryFunctions*>(quGetInterface(e, QU_TYPE_IHISTORY));
        owners = static_cast<const IHistoryOwnerFunctions*>(quGetInterface(e, QU_TYPE_IHISTORY_OWNER));
        ASSERT_TRUE(api && owners);
        reference = quCreateObject(e, kArrayHistoryId);
        ASSERT_NE(reference, nullptr);
        history = static_cast<ArrayHistory*>(ReferenceTable_resolve(core, reference));
        // The history works on the fixture's array and payload counter, so both are connected
        // before the first step.
        history->document = &document;
        history->livePayloads = &livePayloads;
    }
    void TearDown() override {
        // Releasing the reference has to come first: the payloads go with the history, and only
        // then can their count be 0. The engine goes last, since the release needs it.
        EXPECT_TRUE(quReleaseObject(e, reference));
        EXPECT_EQ(livePayloads, 0);
        EXPECT_TRUE(quDestroyEngine(e));
    }
    void editStep(uint32_t cell, int32_t to, bool counted = true) {
        ASSERT_TRUE(api->beginStep(e, reference));
        // The old value is read from the document here, before the change is applied and
        // overwrites it; an undo depends on it.
        HistoryChange* change = History_allocChange(core, &history->history, Edit_value(cell, document[cell], to));
        ASSERT_TRUE(History_applyAndAddChange(core, &history->history, change));
        ASSERT_TRUE(counted ? api->endStep(e, reference) : api->endStepUncounted(e, reference));
    }

    ObjectReference* e = nullptr;
    EngineCore* core = nullptr;
    const IHistoryFunctions* api = nullptr;
    const IHistoryOwnerFunctions* owners = nullptr;
    ObjectReference* reference = nullptr;
    ArrayHistory* history = nullptr;
    std::array<int32_t, kCells> document{};
    int64_t livePayloads = 0;
};

TEST_F(HistoryApiTest, UndoStepsCountWithMaxZeroAndFillRecordsInPathOrder) {
    editStep(0, 1);
    ASSERT_TRUE(api->endStepWithTag(e, reference, 0, 0) == false);  // nothing open
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_STATE);
    editStep(1, 2, false);
    editStep(2, 3, false);
    EXPECT_EQ(api->getUndoSteps(e, reference, nullptr, 0), 3) << "max 0 asks for the count";
    EXPECT_EQ(api->getUndoSteps(e, reference, nullptr, -1), -1);
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(api->getUndoSteps(e, reference, nullptr, 3), -1);
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_POINTER);
    HistoryStepInfo infos[4] = {};
    ASSERT_EQ(api->getUndoSteps(e, reference, infos, 2), 3) << "too small: the count, nothing written";
    EXPECT_EQ(infos[0].serial, 0u);
    ASSERT_EQ(api->getUndoSteps(e, reference, infos, 4), 3);
    // Newest first, with serials counted from 1. The two newest, 3 and 2, are the uncounted ones.
    const uint32_t serials[] = {3, 2, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(infos[i].serial, serials[i]);
        EXPECT_EQ(infos[i].redo, 0u) << "every step of an undo goes back";
        EXPECT_EQ(infos[i].flags, i < 2 ? QU_HISTORY_STEP_UNCOUNTED : 0u);
    }
    EXPECT_EQ(api->getRedoSteps(e, reference, infos, 4), 0) << "nothing to redo";
    // One undo takes back all three steps: the two uncounted ones go along with the counted step
    // below them. That is why canUndo is 0 afterwards, and why three records stand against a redo
    // count of 1.
    ASSERT_TRUE(api->undo(e, reference));
    EXPECT_EQ(api->canUndo(e, reference), 0);
    EXPECT_EQ(api->canRedo(e, reference), 1);
    ASSERT_EQ(api->getRedoSteps(e, reference, infos, 4), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(infos[i].redo, 1u);
    EXPECT_EQ(api->countRedoSteps(e, reference), 1);
    EXPECT_EQ(api->getPosition(e, reference), 0);
}

TEST_F(HistoryApiTest, CountsLimitsAndSerialsThroughTheInterface) {
    EXPECT_EQ(api->getMaxSteps(e, reference), 50);
    EXPECT_FLOAT_EQ(api->getHysteresis(e, reference), 1.5f);
    ASSERT_TRUE(api->setMaxSteps(e, reference, 2));
    ASSERT_TRUE(api->setHysteresis(e, reference, 1.0f));
    // With a limit of 2 and a factor of 1.0 the four edits leave two steps to undo. The position
    // is still 4 and its serial 4, so trimming old steps does not renumber the rest.
    for (int i = 0; i < 4; ++i) editStep(0, i + 1);
    EXPECT_EQ(api->getUndoCount(e, reference), 2);
    EXPECT_EQ(api->getPosition(e, reference), 4);
    uint32_t serial = 99;
    EXPECT_FALSE(api->getSerialAt(e, reference, -1, &serial));
    EXPECT_EQ(quGetError(e), QU_ERR_OUT_OF_RANGE);
    // Position 4 is valid, so the refusal can only come from the null pointer.
    EXPECT_FALSE(api->getSerialAt(e, reference, 4, nullptr));
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_POINTER);
    ASSERT_TRUE(api->getSerialAt(e, reference, 4, &serial));
    EXPECT_EQ(serial, 4u);
    ASSERT_TRUE(api->clear(e, reference));
    EXPECT_EQ(api->canUndo(e, reference), 0);
    EXPECT_FALSE(api->setMaxSteps(e, reference, -3));
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_ARGUMENT);

    ObjectReference* list = quCreateObject(e, QU_TYPE_WEIGHTED_STRING_LIST);
    // An object that is no history gives -1, which keeps "cannot answer" apart from the 0 that
    // means "nothing to undo".
    EXPECT_EQ(api->canUndo(e, list), -1);
    EXPECT_EQ(quGetError(e), QU_ERR_NOT_SUPPORTED);
    EXPECT_FLOAT_EQ(api->getHysteresis(e, list), -1.0f);
    EXPECT_TRUE(quReleaseObject(e, list));
}

TEST_F(HistoryApiTest, OwnersHandOutTheirHistoryAndItsLock) {
    ObjectReference* owner = quCreateObject(e, kOwnerId);
    ASSERT_NE(owner, nullptr);
    // Having no history is a normal answer for getHistory and sets no error, whereas locking
    // without one is an invalid state.
    EXPECT_EQ(owners->getHistory(e, owner), nullptr);
    EXPECT_EQ(quGetError(e), QU_ERR_NONE);
    EXPECT_FALSE(owners->lockHistory(e, owner)) << "no history: nothing to lock";
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_STATE);
    EXPECT_FALSE(owners->unlockHistory(e, owner));
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_STATE);

    // The owner only borrows the pointer. The fixture's reference keeps the history alive until
    // TearDown, after the owner has been released.
    static_cast<TestOwner*>(ReferenceTable_resolve(core, owner))->history = &history->history;
    // The caller receives a reference of its own and must release it besides the fixture's.
    // quIsSame is used because the question is whether both name one object.
    ObjectReference* got = owners->getHistory(e, owner);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(quIsSame(e, got, reference), 1);
    EXPECT_TRUE(owners->lockHistory(e, owner));
    EXPECT_TRUE(owners->unlockHistory(e, owner));
    EXPECT_FALSE(owners->lockHistory(e, reference)) << "a history is no owner";
    EXPECT_EQ(quGetError(e), QU_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(quReleaseObject(e, got));
    EXPECT_TRUE(quReleaseObject(e, owner));
}

}  // namespace
}  // namespace qu::test

/*
 * Checks how references to objects are made, acquired, resolved and released, how the table is
 * walked, and what is destroyed when an engine goes. The kind of a reference decides what it
 * holds: external and internal ones count on the object, an owned one destroys its object on
 * release, and a borrowed one does not keep it alive. The fixture destroys no objects itself, so
 * the tests follow their end through gSampleDestroyed, and whatever is still referenced goes with
 * the engine.
 */
#include "core/object/reference_table.h"

#include <gtest/gtest.h>
#include <vector>

#include "core/engine/engine_core.h"
#include "tests/core/engine_test_support.h"
#include "tests/core/test_classes.h"

using namespace qu;
using namespace qu::test;

namespace {

class ReferenceTableTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        registerTestClasses(engine);
        // The counter is global and keeps its value between tests, so the exact numbers expected
        // below need this reset.
        gSampleDestroyed = 0;
    }
    ObjectReference* makeSample(uint32_t kind = kReferenceExternal) {
        return ReferenceTable_makeReference(engine, create(engine, kSampleId), kind);
    }
};

TEST_F(ReferenceTableTest, ExternalReferencesCountAndDestroyAtTheLast) {
    ObjectReference* first = makeSample();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, kReferenceExternal);
    void* object = ReferenceTable_resolve(engine, first);
    ASSERT_NE(object, nullptr);
    // Acquiring takes a slot of its own, even for the same object, and adds one external count.
    // Each of the two references therefore has to be released once, and only the second release
    // destroys.
    ObjectReference* second = ReferenceTable_acquire(engine, first, kReferenceExternal);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(Counts_external(RefCountedObject_getCounts(engine, object)), 2u);
    EXPECT_TRUE(ReferenceTable_release(engine, first, true));
    EXPECT_EQ(gSampleDestroyed.load(), 0);
    EXPECT_TRUE(ReferenceTable_release(engine, second, true));
    EXPECT_EQ(gSampleDestroyed.load(), 1);
}

TEST_F(ReferenceTableTest, InvalidReferencesAreRefused) {
    ObjectReference* reference = makeSample();
    ObjectReference* keep = makeSample();  // keeps the page, so the released slot stays in it
    ASSERT_TRUE(ReferenceTable_release(engine, reference, true));
    // Names a live object but lies on the stack: a reference is judged by its place in the table,
    // not by its contents.
    ObjectReference outside = {0, 0, keep->object};
    const ObjectReference* candidates[] = {
        nullptr,
        reference,  // released
        &outside,   // not in the table
        reinterpret_cast<ObjectReference*>(reinterpret_cast<uint8_t*>(keep) + 8),  // not on a slot
        keep + 5,   // beyond the handed-out slots
    };
    for (const ObjectReference* candidate : candidates) {
        auto* r = const_cast<ObjectReference*>(candidate);
        // Cleared for each candidate, so that an error left by the previous one cannot pass for
        // this one's.
        clearError();
        EXPECT_EQ(ReferenceTable_resolve(engine, r), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT);
        EXPECT_FALSE(ReferenceTable_release(engine, r, true));
        EXPECT_EQ(ReferenceTable_acquire(engine, r, kReferenceExternal), nullptr);
    }
    EXPECT_TRUE(ReferenceTable_release(engine, keep, true));
}

TEST_F(ReferenceTableTest, BorrowedReferencesStayForCallers) {
    ObjectReference* owner = makeSample();
    ObjectReference* borrowed = ReferenceTable_acquire(engine, owner, kReferenceBorrowed);
    ASSERT_NE(borrowed, nullptr);
    // With true the release of a borrowed reference reports success but leaves it in place, so it
    // still resolves. Only the release with false below gives the slot back.
    EXPECT_TRUE(ReferenceTable_release(engine, borrowed, true));
    EXPECT_EQ(ReferenceTable_resolve(engine, borrowed), owner->object);
    EXPECT_TRUE(ReferenceTable_release(engine, borrowed, false));
    EXPECT_EQ(ReferenceTable_resolve(engine, borrowed), nullptr);
    EXPECT_TRUE(ReferenceTable_release(engine, owner, true));
}

TEST_F(ReferenceTableTest, ObjectsWithoutCountsGetOwnedReferences) {
    void* plain = create(engine, kPlainId);
    ObjectReference* reference = ReferenceTable_makeReference(engine, plain, kReferenceInternal);
    ASSERT_NE(reference, nullptr);
    // An internal reference was asked for, but the plain class has no counts to hold it, so the
    // reference becomes the object's owner instead.
    EXPECT_EQ(reference->kind, kReferenceOwned);
    // A second owned reference would destroy the object twice.
    EXPECT_EQ(ReferenceTable_acquire(engine, reference, kReferenceExternal), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    EXPECT_EQ(ReferenceTable_acquire(engine, reference, kReferenceInternal), nullptr);
    ObjectReference* borrowed = ReferenceTable_acquire(engine, reference, kReferenceBorrowed);
    EXPECT_NE(borrowed, nullptr);
    EXPECT_TRUE(ReferenceTable_release(engine, reference, true));
    // Plain objects report their end through the same counter as samples. The borrowed reference
    // does not delay it.
    EXPECT_EQ(gSampleDestroyed.load(), 1);  // at once
    // The object is already gone here, so releasing a borrowed reference must give back the slot
    // without touching the object.
    EXPECT_TRUE(ReferenceTable_release(engine, borrowed, false));
}

TEST_F(ReferenceTableTest, FailedAcquireGivesTheSlotBack) {
    uint32_t limit = 16;
    TypeHandle type = TypeRegistry_find(engine, kRefCountedObjectTypeId);
    TypeHandle_entry(type)->record->stateDescriptor->findTypeProperty(engine, type, 0)->setter(engine, type, &limit);
    std::vector<ObjectReference*> references;
    for (int i = 0; i < 16; ++i) references.push_back(makeSample());
    void* extra = create(engine, kSampleId);
    EXPECT_EQ(ReferenceTable_makeReference(engine, extra, kReferenceExternal), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    // A failed makeReference does not take over the object, so it still has to be destroyed by the
    // caller.
    TypeRegistry_destroyObject(engine, extra);
    uint32_t visited = 0;
    // The visitor would stop the walk only after 99 calls, so it runs through the whole table and
    // returns null. A slot kept by the failed call would make 17 visits instead of 16.
    EXPECT_EQ(ReferenceTable_forEach(
                  engine, [](EngineCore*, ObjectReference*, void* user) { return ++*static_cast<uint32_t*>(user) > 99; },
                  &visited),
              nullptr);
    EXPECT_EQ(visited, 16u);
    for (ObjectReference* reference : references) EXPECT_TRUE(ReferenceTable_release(engine, reference, true));
}

TEST_F(ReferenceTableTest, ForEachFindsTheFirstAnswer) {
    std::vector<ObjectReference*> references;
    for (int i = 0; i < 25; ++i) references.push_back(makeSample());
    // Releases references 0, 3, 6 and so on up to 24, nine of the 25, which leaves gaps for the
    // walk to pass over. Number 13 is not among them.
    for (int i = 0; i < 25; i += 3) ReferenceTable_release(engine, references[i], true);
    void* wanted = references[13]->object;
    ObjectReference* found = ReferenceTable_forEach(
        engine, [](EngineCore*, ObjectReference* r, void* user) { return r->object == user; }, wanted);
    EXPECT_EQ(found, references[13]);
    // What the engine still references goes with it.
}

// Every object still referenced is destroyed before any other type goes.
std::atomic<int> gDestroyedBeforeFini{-1};
uint64_t Watch_stateSize() { return 8; }
// Runs when the engine takes down the state of the watch type, and notes how many objects had been
// destroyed by then.
void Watch_fini(EngineCore*, void*) { gDestroyedBeforeFini = gSampleDestroyed.load(); }
const TypeStateDescriptor kWatchState = {Watch_stateSize, nullptr, Watch_fini, nullptr, nullptr};
const TypeRecord kWatchRecord = {QU_TYPE_SERVICE, 0, 9600, QU_TYPE_ID_NONE, QU_TYPE_ID_NONE, 0, nullptr, nullptr,
                                 nullptr, &kWatchState, 0, 0, nullptr};

TEST_F(ReferenceTableTest, EngineDestructionReleasesReferencesFirst) {
    ASSERT_TRUE(TypeRegistry_register(engine, &kWatchRecord));
    ASSERT_NE(TypeRegistry_find(engine, 9600), nullptr);
    ObjectReference* external = makeSample();
    ASSERT_NE(external, nullptr);
    ASSERT_NE(ReferenceTable_acquire(engine, external, kReferenceInternal), nullptr);
    ASSERT_NE(makeSample(kReferenceInternal), nullptr);
    ASSERT_NE(ReferenceTable_makeReference(engine, create(engine, kPlainId), kReferenceOwned), nullptr);
    EngineCore_destroy(engine);
    engine = nullptr;
    // The first sample has two references but is destroyed once; the second sample and the plain
    // object make three. A value of -1 would mean that Watch_fini had not run.
    EXPECT_EQ(gDestroyedBeforeFini.load(), 3);
}

TEST_F(ReferenceTableTest, ChildEngineReleasesItsReferences) {
    EngineCore* child = CoreServices_createChildEngine(engine);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(TypeRegistry_getRecord(child, kSampleId), nullptr);  // only the parent's core types
    EXPECT_EQ(TypeRegistry_getRecord(child, kReferenceTableTypeId), &ReferenceTable_typeRecord);
    // The child does not see types registered with its parent, so it needs the sample type itself
    // before it can create one.
    ASSERT_TRUE(TypeRegistry_register(child, &kSampleRecord));
    ASSERT_NE(ReferenceTable_makeReference(child, create(child, kSampleId), kReferenceExternal), nullptr);
    CoreServices_destroyChildEngine(engine, child);
    // The test never releases the reference, so this one destruction comes from taking down the
    // child.
    EXPECT_EQ(gSampleDestroyed.load(), 1);
}

}  // namespace

#include "core/object/async_task.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "core/object/reference_table.h"
#include "tests/core/engine_test_support.h"
#include "tests/core/test_classes.h"

using namespace qu;
using namespace qu::test;
using namespace std::chrono_literals;

namespace {

class AsyncTaskTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        registerTestClasses(engine);
        gBusy.reset();
    }
    void TearDown() override {
        gBusy.release();
        EngineTest::TearDown();
    }
    ObjectReference* makeBusy() {
        return ReferenceTable_makeReference(engine, create(engine, kBusyId), kReferenceExternal);
    }
    template <class Condition>
    static bool eventually(Condition condition) {
        for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
        return condition();
    }
    // Lets the busy object finish after a while, from another thread.
    static std::thread finishLater() {
        return std::thread([] {
            std::this_thread::sleep_for(50ms);
            gBusy.release();
        });
    }
};

TEST_F(AsyncTaskTest, BusyObjectIsDestroyedByItsTask) {
    ObjectReference* reference = makeBusy();
    ASSERT_NE(reference, nullptr);
    EXPECT_TRUE(ReferenceTable_release(engine, reference, true));  // returns at once
    EXPECT_EQ(gBusy.destroyed.load(), 0);
    // Until the task ends, the reference is valid and stands for the task.
    void* task = ReferenceTable_resolve(engine, reference);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(Object_getTypeId(engine, task), kAsyncTaskTypeId);
    EXPECT_EQ(reference->kind, kReferenceInternal);
    gBusy.release();
    EXPECT_TRUE(eventually([] { return gBusy.destroyed.load() == 1; }));
    EXPECT_TRUE(gBusy.destroyedOnOtherThread.load());
    EXPECT_TRUE(eventually([&] {
        ObjectReference* probe = reference;
        return ReferenceTable_forEach(
                   engine, [](EngineCore*, ObjectReference* r, void* p) { return r == p; }, probe) == nullptr;
    }));
}

TEST_F(AsyncTaskTest, EngineDestructionWaitsForTasks) {
    ASSERT_TRUE(ReferenceTable_release(engine, makeBusy(), true));
    std::thread finisher = finishLater();
    EngineCore_destroy(engine);  // blocks until the task's thread ended
    engine = nullptr;
    EXPECT_EQ(gBusy.destroyed.load(), 1);
    finisher.join();
}

TEST_F(AsyncTaskTest, EngineDestructionWaitsForBusyObjectsStillReferenced) {
    ASSERT_NE(makeBusy(), nullptr);
    std::thread finisher = finishLater();
    EngineCore_destroy(engine);
    engine = nullptr;
    EXPECT_EQ(gBusy.destroyed.load(), 1);
    EXPECT_FALSE(gBusy.destroyedOnOtherThread.load());
    finisher.join();
}

TEST_F(AsyncTaskTest, WithoutATaskTheReleaseWaitsAndDestroys) {
    ObjectReference* reference = makeBusy();
    std::thread finisher = finishLater();
    CountingMemory::failAfter = 0;  // the task cannot be made
    EXPECT_TRUE(ReferenceTable_release(engine, reference, true));
    CountingMemory::failAfter = -1;
    EXPECT_EQ(gBusy.destroyed.load(), 1);  // after its work ended, on this thread
    EXPECT_FALSE(gBusy.destroyedOnOtherThread.load());
    EXPECT_EQ(ReferenceTable_resolve(engine, reference), nullptr);  // given back once
    finisher.join();
}

TEST_F(AsyncTaskTest, ShutdownWaitsAndReleasesExternalReferences) {
    ObjectReference* busy = makeBusy();
    ObjectReference* sample = ReferenceTable_makeReference(engine, create(engine, kSampleId), kReferenceExternal);
    ASSERT_NE(busy, nullptr);
    ASSERT_NE(sample, nullptr);
    std::thread finisher = finishLater();
    ReferenceTable_shutdown(engine);
    EXPECT_EQ(gBusy.destroyed.load(), 1);
    EXPECT_EQ(ReferenceTable_resolve(engine, sample), nullptr);
    finisher.join();
}

}  // namespace

namespace {

// A caller may drop the reference that now stands for the task; the task
// still finishes its work and releases nothing twice.
TEST_F(AsyncTaskTest, TheTaskOutlivesAnEarlyReleaseOfItsReference) {
    ObjectReference* reference = makeBusy();
    ASSERT_TRUE(ReferenceTable_release(engine, reference, true));
    ASSERT_NE(ReferenceTable_resolve(engine, reference), nullptr);
    EXPECT_TRUE(ReferenceTable_release(engine, reference, true));
    EXPECT_EQ(ReferenceTable_resolve(engine, reference), nullptr);
    // The slot is taken by a new reference, which the task must not release.
    bool reused = false;
    for (int i = 0; i < 10 && !reused; ++i)
        reused = ReferenceTable_makeReference(engine, create(engine, kSampleId), kReferenceExternal) == reference;
    EXPECT_TRUE(reused);
    gBusy.release();
    EXPECT_TRUE(eventually([] { return gBusy.destroyed.load() == 1; }));
    EXPECT_NE(ReferenceTable_resolve(engine, reference), nullptr);
    EngineCore_destroy(engine);  // waits for the task's thread
    engine = nullptr;
}

// A busy class whose destructor notes whether its engine's reference table
// is still there: a task that ends while the engine goes must finish
// before the table is taken apart, since it releases its reference there.
constexpr uint32_t kLateBusyId = 9520;
std::atomic<int> gLateTableSeen{-1};
void LateBusy_destroy(EngineCore* engine, void* object) {
    gLateTableSeen = TypeRegistry_getRecord(engine, kReferenceTableTypeId) != nullptr;
    Busy_destroy(engine, object);
}
extern const TypeRecord kLateBusyRecord;
const MethodTable kLateBusyMethods = {LateBusy_destroy, &kLateBusyRecord};
const ClassTable kLateBusyClass = {Busy_size, &kLateBusyMethods, &kBusyConstructors, Busy_query, nullptr, nullptr};
const TypeRecord kLateBusyRecord = {QU_TYPE_CLASS, 0, kLateBusyId, kRefCountedObjectTypeId, QU_TYPE_ID_NONE,
                                    0, &kLateBusyClass, nullptr, nullptr, nullptr, 0, 0, nullptr};

TEST_F(AsyncTaskTest, ATaskNoLongerReferencedEndsBeforeTheTableGoes) {
    ASSERT_TRUE(TypeRegistry_register(engine, &kLateBusyRecord));
    ObjectReference* reference =
        ReferenceTable_makeReference(engine, create(engine, kLateBusyId), kReferenceExternal);
    ASSERT_TRUE(ReferenceTable_release(engine, reference, true));
    ASSERT_TRUE(ReferenceTable_release(engine, reference, true));  // the table no longer knows the task
    gLateTableSeen = -1;
    std::thread finisher = finishLater();
    EngineCore_destroy(engine);
    engine = nullptr;
    finisher.join();
    EXPECT_EQ(gBusy.destroyed.load(), 1);
    EXPECT_EQ(gLateTableSeen.load(), 1);
}

}  // namespace

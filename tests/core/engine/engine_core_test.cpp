#include "core/engine/engine_core.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "core/object/async_task.h"
#include "core/thread/clock.h"
#include "core/type/type_registry.h"
#include "tests/core/engine_test_support.h"

using namespace qu;
using qu::test::CountingMemory;

namespace {

TEST(EngineCore, CreateAndDestroyGiveEveryBlockBack) {
    for (int round = 0; round < 3; ++round) {
        EngineCore* engine = EngineCore_create(&CountingMemory::functions, nullptr, nullptr);
        ASSERT_NE(engine, nullptr);
        // The statistics count the core and every block of the registration.
        EXPECT_EQ(engine->statistics.liveBlocks, uint64_t(CountingMemory::liveBlocks.load()));
        EXPECT_EQ(engine->statistics.liveBytes, uint64_t(CountingMemory::liveBytes.load()));
        EXPECT_EQ(engine->statistics.allocationCalls, engine->statistics.liveBlocks);
        EXPECT_GE(engine->statistics.peakBytes, engine->statistics.liveBytes);
        EngineCore_destroy(engine);
        EXPECT_EQ(CountingMemory::liveBlocks.load(), 0);
        EXPECT_EQ(CountingMemory::liveBytes.load(), 0);
    }
}

TEST(EngineCore, CoreServicesAreDispatchedAndFound) {
    EngineCore* engine = EngineCore_create(nullptr, nullptr, nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(EngineCore_service<CoreServicesFunctions>(engine, kSlotCoreServices), &CoreServices_functions);
    EXPECT_EQ(EngineCore_service<TypeRegistryFunctions>(engine, kSlotTypeRegistry), &TypeRegistry_functions);
    EXPECT_EQ(EngineCore_service<ThreadServiceFunctions>(engine, kSlotThreadService), &ThreadService_functions);
    for (uint32_t id : {kTypeRegistryTypeId, kCoreServicesTypeId, kThreadServiceTypeId})
        EXPECT_NE(TypeRegistry_find(engine, id), nullptr) << id;
    EXPECT_EQ(TypeRegistry_getVersion(engine, kCoreServicesTypeId), 0x02000001u);
    EngineCore_destroy(engine);
}

TEST(EngineCore, WithoutBlockSizeTheByteCountsStayZero) {
    EngineCore* engine = EngineCore_create(&CountingMemory::withoutBlockSize, nullptr, nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->statistics.liveBytes, 0u);
    EXPECT_EQ(engine->statistics.peakBytes, 0u);
    EXPECT_GT(engine->statistics.liveBlocks, 1u);
    EngineCore_destroy(engine);
    EXPECT_EQ(CountingMemory::liveBlocks.load(), 0);
}

// Every allocation of engine creation failing in turn: each failure gives
// back what was built so far.
TEST(EngineCore, FailedCreationLosesNothing) {
    int64_t created = 0;
    for (int64_t allowed = 0; allowed < 20000; ++allowed) {
        CountingMemory::failAfter = allowed;
        EngineCore* engine = EngineCore_create(&CountingMemory::functions, nullptr, nullptr);
        CountingMemory::failAfter = -1;
        if (engine) {
            ++created;
            EngineCore_destroy(engine);
        }
        ASSERT_EQ(CountingMemory::liveBlocks.load(), 0) << "after " << allowed << " allocations";
        if (created) break;
    }
    EXPECT_EQ(created, 1);
}

}  // namespace

namespace {

const int kOtherClockTable = 0;
TypeRecord MakeSubstitute() {
    TypeRecord record = Clock_typeRecord;
    record.publicTable = &kOtherClockTable;
    return record;
}
const TypeRecord kSubstituteClock = MakeSubstitute();

const TypeRecord* SubstituteClock(EngineCore*, const TypeRecord* offered, bool dispatched, void*) {
    if (offered->id == kClockTypeId) return dispatched ? &kSubstituteClock : nullptr;
    return offered->id == kAsyncTaskTypeId ? nullptr : offered;  // left out
}

TEST(EngineCore, SubstitutedServicesGetAPrivateDispatch) {
    EngineCore* plain = EngineCore_create(&CountingMemory::functions, nullptr, nullptr);
    EngineCore* engine = EngineCore_create(&CountingMemory::functions, SubstituteClock, nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(TaggedWord_isOwned(engine->services));
    EXPECT_FALSE(TaggedWord_isOwned(plain->services));
    EXPECT_EQ(EngineCore_dispatch(engine)->tables[kSlotClock], &kOtherClockTable);
    EXPECT_EQ(EngineCore_dispatch(plain)->tables[kSlotClock], &Clock_functions);  // shared one untouched
    EXPECT_EQ(TypeRegistry_getRecord(engine, kClockTypeId), &kSubstituteClock);
    EXPECT_EQ(TypeRegistry_getRecord(engine, kAsyncTaskTypeId), nullptr);
    // A child engine holds the parent's records, substitutions included.
    EngineCore* child = CoreServices_createChildEngine(engine);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(TypeRegistry_getRecord(child, kClockTypeId), &kSubstituteClock);
    EXPECT_EQ(TypeRegistry_getRecord(child, kAsyncTaskTypeId), nullptr);
    EXPECT_EQ(EngineCore_dispatch(child)->tables[kSlotClock], &kOtherClockTable);
    CoreServices_destroyChildEngine(engine, child);
    EngineCore_destroy(engine);
    EngineCore_destroy(plain);
    EXPECT_EQ(CountingMemory::liveBlocks.load(), 0);
}

// Components read an engine's dispatch through the public head of the core,
// also when the services word carries the tag of a private copy.
TEST(EngineCore, ComponentsReachTheDispatchTheEngineUses) {
    EngineCore* plain = EngineCore_create(&CountingMemory::functions, nullptr, nullptr);
    EngineCore* engine = EngineCore_create(&CountingMemory::functions, SubstituteClock, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(engine, nullptr);
    for (EngineCore* e : {plain, engine}) {
        EXPECT_EQ(quEngineDispatch(e), EngineCore_dispatch(e));
        for (uint32_t slot = 0; slot < QU_SERVICE_SLOT_COUNT; ++slot)
            EXPECT_EQ(quEngineService(e, slot), EngineCore_dispatch(e)->tables[slot]) << "slot " << slot;
    }
    EXPECT_EQ(quEngineService(engine, QU_SLOT_CLOCK), &kOtherClockTable);
    EXPECT_EQ(quEngineService(plain, QU_SLOT_CLOCK), &Clock_functions);
    EngineCore_destroy(engine);
    EngineCore_destroy(plain);
    EXPECT_EQ(CountingMemory::liveBlocks.load(), 0);
}

}  // namespace

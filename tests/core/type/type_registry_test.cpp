/*
 * Exercises the type registry with hand-built constant records, among them a base and derived
 * class, an interface, a class that hides that interface and one with a missing dependency. A test
 * registers the records it needs, looks types up by id and checks what the registry leaves behind.
 * Registration has to come first, because a later lookup is what completes a type. State
 * initialisation is counted in gInitCount and made to fail through gInitFails, both reset by the
 * fixture. Block counts and entry use counts show whether failed or undone work was given back.
 */
#include "core/type/type_registry.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "library/engine_create.h"
#include "tests/core/engine_test_support.h"

using namespace qu;

namespace {

// ---- Test types ---------------------------------------------------------------
constexpr uint32_t kBaseId = 9000, kDerivedId = 9001, kInterfaceId = 9002, kOrphanId = 9003, kHiderId = 9004,
                   kFailingId = 9005, kNeedyId = 9006;

std::atomic<int> gInitCount{0};
std::atomic<bool> gInitFails{false};
// Only the address matters: the tests compare pointers to this object and do not read the 7.
const int kInterfaceTable = 7;

// The constructors below write only value, yet CreationByType expects methods to point at the
// type's method table, so object creation itself has to fill in that word.
struct Plain {
    const MethodTable* methods;
    uint64_t value;
};

uint64_t Plain_size(EngineCore*, TypeHandle) { return sizeof(Plain); }
void Plain_destroy(EngineCore*, void*) {}
bool Plain_construct(EngineCore*, void* object) {
    static_cast<Plain*>(object)->value = 42;
    return true;
}
// Leaves its own error code behind before failing. CreationByType expects to read that same code
// afterwards, so the creation path must not replace it.
bool Plain_refuse(EngineCore* engine, void*) {
    CoreServices_setError(engine, QU_ERR_INVALID_STATE, nullptr);
    return false;
}
bool Plain_withParams(EngineCore* engine, void* object, const void* params, uint64_t size) {
    // The size is checked before params is read, so a 4-byte argument is rejected without reading
    // 8 bytes from it.
    if (size != sizeof(uint64_t)) {
        CoreServices_setError(engine, QU_ERR_NO_SUCH_CONSTRUCTOR, nullptr);
        return false;
    }
    static_cast<Plain*>(object)->value = *static_cast<const uint64_t*>(params);
    return true;
}
const void* Base_query(EngineCore*, uint32_t id) { return id == kInterfaceId ? &kInterfaceTable : nullptr; }
// Unlike nullptr, which lets the search go on to the base, QU_INTERFACE_REFUSED ends it and so
// hides the answer Base_query would give.
const void* Hider_query(EngineCore*, uint32_t id) { return id == kInterfaceId ? QU_INTERFACE_REFUSED : nullptr; }

uint64_t Counting_stateSize() { return 16; }
bool Counting_init(EngineCore*, void*) {
    // Counted before the outcome is known, so a failing attempt raises the count too.
    ++gInitCount;
    // Slow enough that concurrent first lookups overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !gInitFails.load();
}
const TypeStateDescriptor kCountingState = {Counting_stateSize, Counting_init, nullptr, nullptr, nullptr};

// The tables form a ring: a record points to its class table, that to a method table, and that
// back to a record. Declaring the records ahead lets the ring be closed with constants.
extern const TypeRecord kBaseRecord, kDerivedRecord, kAbstractRecord;
const ConstructorTable kPlainConstructors = {Plain_construct, nullptr, Plain_withParams};
const ConstructorTable kRefusingConstructors = {Plain_refuse, nullptr, nullptr};
const MethodTable kBaseMethods = {Plain_destroy, &kBaseRecord};
// The hider and refusing classes share this table although it names the derived record. No test
// obtains an object of those two, so the objects that carry it come from kDerivedId.
const MethodTable kDerivedMethods = {Plain_destroy, &kDerivedRecord};
const ClassTable kBaseClass = {Plain_size, &kBaseMethods, &kPlainConstructors, Base_query, nullptr, nullptr};
const ClassTable kDerivedClass = {Plain_size, &kDerivedMethods, &kPlainConstructors, nullptr, nullptr, nullptr};
const ClassTable kHiderClass = {Plain_size, &kDerivedMethods, &kPlainConstructors, Hider_query, nullptr, nullptr};
const ClassTable kRefusingClass = {Plain_size, &kDerivedMethods, &kRefusingConstructors, nullptr, nullptr, nullptr};

// Sets the fields the tests do not vary to zero or none. A version left at 0 is reported by
// TypeRegistry_getVersion as 0x01000000.
constexpr TypeRecord Record(uint32_t kind, uint32_t id, uint32_t base, const ClassTable* classTable,
                            const TypeStateDescriptor* state = nullptr, uint32_t version = 0,
                            const TypeDependency* requires_ = nullptr, const void* publicTable = nullptr) {
    return TypeRecord{kind, 0, id, base, QU_TYPE_ID_NONE, 0, classTable, publicTable, nullptr, state, version, 0,
                      requires_};
}

const TypeRecord kBaseRecord = Record(QU_TYPE_CLASS, kBaseId, QU_TYPE_ID_NONE, &kBaseClass, &kCountingState);
// Has no state descriptor, so completing it together with its base raises gInitCount by 1, not 2.
const TypeRecord kDerivedRecord = Record(QU_TYPE_CLASS, kDerivedId, kBaseId, &kDerivedClass);
const TypeRecord kInterfaceRecord =
    Record(QU_TYPE_INTERFACE, kInterfaceId, QU_TYPE_ID_NONE, nullptr, nullptr, 0, nullptr, &kInterfaceTable);
const TypeRecord kOrphanRecord = Record(QU_TYPE_CLASS, kOrphanId, 9999, &kDerivedClass);
const TypeRecord kHiderRecord = Record(QU_TYPE_CLASS, kHiderId, kBaseId, &kHiderClass);
const TypeRecord kFailingRecord = Record(QU_TYPE_CLASS, kFailingId, QU_TYPE_ID_NONE, &kRefusingClass);
// Shares its id with kFailingRecord, so the two cannot be in one registry: the first would stay.
// Its class table has working constructors, which leaves the kind as the ground for refusing to
// create it.
const TypeRecord kAbstractRecord = Record(QU_TYPE_ABSTRACT_CLASS, kFailingId, QU_TYPE_ID_NONE, &kBaseClass);
const TypeDependency kNeedsMissing = {9998, 0, nullptr};
// The list names the base first and 9998 after it. Taken in that order, the base goes from 1 use
// to 2 before the missing type fails the completion, and has to return to 1.
const TypeDependency kNeedsBase = {kBaseId, 0, &kNeedsMissing};
const TypeRecord kNeedyRecord =
    Record(QU_TYPE_CLASS, kNeedyId, QU_TYPE_ID_NONE, &kDerivedClass, nullptr, 0x01000000, &kNeedsBase);

class TypeRegistryTest : public test::EngineTest {
protected:
    void SetUp() override {
        // Both globals outlive a test, so without the reset a count or a failure switch would
        // carry over into the next one.
        gInitCount = 0;
        gInitFails = false;
        test::EngineTest::SetUp();
    }
    void registerAll(std::initializer_list<const TypeRecord*> records) {
        for (const TypeRecord* record : records) ASSERT_TRUE(TypeRegistry_register(engine, record));
    }
    // The id must be registered, because the entry is read directly.
    uint16_t useCount(uint32_t id) { return TypeRegistry_entry(engine, id)->useCount; }
};

// ---- Tests ------------------------------------------------------------------------
TEST_F(TypeRegistryTest, IdsBeyondTheRangeAreRefused) {
    // The record can live on the stack because registration is expected to refuse it.
    TypeRecord outside = Record(QU_TYPE_INTERFACE, 16384, QU_TYPE_ID_NONE, nullptr);
    EXPECT_FALSE(TypeRegistry_register(engine, &outside));
    EXPECT_EQ(TypeRegistry_find(engine, 16384), nullptr);
    EXPECT_EQ(TypeRegistry_find(engine, 0xFFFFFFFFu), nullptr);
}

// The highest id takes a root slot, second and third level of its own, and
// giving it back frees exactly those.
TEST_F(TypeRegistryTest, LastIdGetsAndGivesBackItsOwnTables) {
    // Taken after the engine is set up, so the engine's own blocks cancel out and the 3 extra ones
    // are due to this single registration.
    int64_t before = test::CountingMemory::liveBlocks.load();
    TypeRecord last = Record(QU_TYPE_INTERFACE, QU_TYPE_ID_MAX, QU_TYPE_ID_NONE, nullptr);
    ASSERT_TRUE(TypeRegistry_register(engine, &last));
    EXPECT_EQ(test::CountingMemory::liveBlocks.load(), before + 3);  // two levels and the entry
    EXPECT_NE(TypeRegistry_find(engine, QU_TYPE_ID_MAX), nullptr);
    TypeRegistry_unregister(engine, &last);
    EXPECT_EQ(test::CountingMemory::liveBlocks.load(), before);
    EXPECT_EQ(TypeRegistry_find(engine, QU_TYPE_ID_MAX), nullptr);
}

TEST_F(TypeRegistryTest, UnregisteringEverythingEmptiesTheRoot) {
    registerAll({&kBaseRecord, &kDerivedRecord});
    // This lookup completes the derived type and its base, so the removal below has finished types
    // to undo and not just entries.
    ASSERT_NE(TypeRegistry_find(engine, kDerivedId), nullptr);
    TypeRegistry_unregisterAll(engine);
    EXPECT_EQ(engine->typeTable, nullptr);
    EXPECT_EQ(gInitCount.load(), 1);
}

TEST_F(TypeRegistryTest, FirstRecordUnderAnIdStays) {
    registerAll({&kBaseRecord});
    TypeRecord other = kBaseRecord;
    // The duplicate is reported as success without replacing anything. The pointer comparison
    // below, not the equal contents, tells which record was kept.
    EXPECT_TRUE(TypeRegistry_register(engine, &other));
    EXPECT_EQ(TypeRegistry_getRecord(engine, kBaseId), &kBaseRecord);
}

TEST_F(TypeRegistryTest, TypeWithoutRegisteredBaseIsNotFound) {
    registerAll({&kOrphanRecord});
    // Registration accepted the record although 9999 is unknown; the gap shows only here. The null
    // handle is then passed on to check that creation reports the missing type.
    TypeHandle type = TypeRegistry_find(engine, kOrphanId);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(TypeRegistry_createDefault(engine, type), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_TYPE);
}

TEST_F(TypeRegistryTest, CompletionIsLazyAndCompletesTheBaseFirst) {
    registerAll({&kBaseRecord, &kDerivedRecord});
    EXPECT_EQ(gInitCount.load(), 0);
    EXPECT_EQ(TypeRegistry_getVersion(engine, kDerivedId), 0x01000000u);  // no completion
    EXPECT_EQ(gInitCount.load(), 0);
    TypeHandle derived = TypeRegistry_find(engine, kDerivedId);
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(gInitCount.load(), 1);
    EXPECT_TRUE(TypeRegistry_entry(engine, kBaseId)->completed);
    // One use comes from the registration itself and one from the completed derived type.
    EXPECT_EQ(useCount(kBaseId), 2);
    EXPECT_EQ(TypeRegistry_getBase(engine, derived), TypeRegistry_find(engine, kBaseId));
}

// A dependency that cannot complete keeps the type incomplete, and the use
// it took on the other dependency is given back.
TEST_F(TypeRegistryTest, FailedCompletionGivesBackItsUses) {
    registerAll({&kBaseRecord, &kNeedyRecord});
    EXPECT_EQ(TypeRegistry_find(engine, kNeedyId), nullptr);
    EXPECT_EQ(useCount(kBaseId), 1);
    // The failure needs a base whose state has not been initialised yet, hence 9010 and 9011 below
    // and not 9000.
    gInitFails = true;
    // Records outlive the engine they are registered in.
    static const TypeRecord base2 = Record(QU_TYPE_CLASS, 9010, QU_TYPE_ID_NONE, &kBaseClass, &kCountingState);
    static const TypeRecord derived2 = Record(QU_TYPE_CLASS, 9011, 9010, &kDerivedClass);
    registerAll({&base2, &derived2});
    EXPECT_EQ(TypeRegistry_find(engine, 9011), nullptr);
    EXPECT_FALSE(TypeRegistry_entry(engine, 9011)->completed);
    EXPECT_EQ(useCount(9010), 1);
    gInitFails = false;  // a later lookup tries again
    EXPECT_NE(TypeRegistry_find(engine, 9011), nullptr);
    EXPECT_EQ(useCount(9010), 2);
}

TEST_F(TypeRegistryTest, ConcurrentFirstLookupsCompleteOnce) {
    registerAll({&kBaseRecord, &kDerivedRecord});
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Even i look up the base and odd i the derived type, four threads each, so direct
            // completion of the base competes with completion through the derived type.
            if (TypeRegistry_find(engine, i % 2 ? kDerivedId : kBaseId)) ++found;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(found.load(), 8);
    EXPECT_EQ(gInitCount.load(), 1);
    // Four threads asked for the derived type, but its one completion took one use: 1 for the
    // registration plus 1.
    EXPECT_EQ(useCount(kBaseId), 2);
}

TEST_F(TypeRegistryTest, InterfaceQueriesWalkTheBaseChain) {
    registerAll({&kBaseRecord, &kDerivedRecord, &kHiderRecord, &kInterfaceRecord});
    EXPECT_EQ(TypeRegistry_queryInterfaceById(engine, kDerivedId, kInterfaceId), &kInterfaceTable);
    // A refusal stops the search before the base would answer.
    EXPECT_EQ(TypeRegistry_queryInterfaceById(engine, kHiderId, kInterfaceId), nullptr);
    int implementing = 0;
    // The callback returns true as the count is above 0 after each increment, so the walk runs to
    // its end.
    EXPECT_TRUE(TypeRegistry_forEachImplementing(
        engine, kInterfaceId, [](EngineCore*, TypeHandle, void* user) { return ++*static_cast<int*>(user) > 0; },
        &implementing));
    EXPECT_EQ(implementing, 2);  // base and derived, not the hider
    int derived = 0;
    EXPECT_TRUE(TypeRegistry_forEachDerived(
        engine, kBaseId, [](EngineCore*, TypeHandle, void* user) { return ++*static_cast<int*>(user) > 0; },
        &derived));
    // The derived type and the hider; the base is not counted among its own descendants.
    EXPECT_EQ(derived, 2);
    EXPECT_FALSE(TypeRegistry_forEachDerived(
        engine, kBaseId, [](EngineCore*, TypeHandle, void*) { return false; }, nullptr));
}

TEST_F(TypeRegistryTest, CompatibilityFollowsTheBases) {
    registerAll({&kBaseRecord, &kDerivedRecord});
    TypeHandle base = TypeRegistry_find(engine, kBaseId), derived = TypeRegistry_find(engine, kDerivedId);
    // The last argument is the type asked for: a derived type fits where its base is wanted, but
    // not the other way round.
    EXPECT_TRUE(TypeRegistry_isCompatible(engine, derived, base));
    EXPECT_TRUE(TypeRegistry_isCompatible(engine, derived, derived));
    EXPECT_FALSE(TypeRegistry_isCompatible(engine, base, derived));
}

TEST_F(TypeRegistryTest, CreationByType) {
    registerAll({&kBaseRecord, &kDerivedRecord, &kFailingRecord});
    TypeHandle derived = TypeRegistry_find(engine, kDerivedId);
    auto* object = static_cast<Plain*>(TypeRegistry_createDefault(engine, derived));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->methods, &kDerivedMethods);
    EXPECT_EQ(object->value, 42u);
    TypeRegistry_destroyObject(engine, object);

    uint64_t param = 7;
    object = static_cast<Plain*>(TypeRegistry_createWithParams(engine, derived, &param, sizeof(param)));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->value, 7u);
    TypeRegistry_destroyObject(engine, object);

    // Taken after both objects are destroyed. kFailingRecord has no state, so its first lookup
    // inside the measured span must not change the count either.
    int64_t before = test::CountingMemory::liveBlocks.load();
    EXPECT_EQ(TypeRegistry_createWithParams(engine, derived, &param, 4), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    EXPECT_EQ(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kFailingId)), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    EXPECT_EQ(test::CountingMemory::liveBlocks.load(), before);  // failed constructors leave nothing
}

TEST_F(TypeRegistryTest, AbstractClassesAreNotInstantiated) {
    registerAll({&kAbstractRecord});
    TypeHandle type = TypeRegistry_find(engine, kFailingId);
    // Acts as a marker: if this code is still there afterwards, allocateInstance did not touch the
    // error.
    CoreServices_setError(engine, QU_ERR_CANCELLED, nullptr);
    EXPECT_EQ(TypeRegistry_allocateInstance(engine, type), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_CANCELLED);  // allocateInstance records nothing
    EXPECT_EQ(TypeRegistry_createDefault(engine, type), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NOT_INSTANTIABLE);
    clearError();
}

TEST_F(TypeRegistryTest, GettersByIdDoNotComplete) {
    registerAll({&kBaseRecord});
    EXPECT_EQ(TypeRegistry_getConstructorTable(engine, kBaseId), &kPlainConstructors);
    EXPECT_EQ(TypeRegistry_getMethodTable(engine, kBaseId), &kBaseMethods);
    EXPECT_EQ(TypeRegistry_getFunctionTable(engine, kBaseId), nullptr);
    EXPECT_EQ(gInitCount.load(), 0);
    EXPECT_EQ(TypeRegistry_getConstructorTable(engine, kTypeRegistryTypeId), nullptr);  // a service
    // Nothing is registered here under 12000, and the answer equals the one for a record whose
    // version is 0.
    EXPECT_EQ(TypeRegistry_getVersion(engine, 12000), 0x01000000u);
}

// Types finalize after every type that depends on them.
std::vector<uint32_t> gFinalized;
uint64_t Order_stateSize() { return 8; }
// Gets no type id, so it takes the id from the word that Order_init stored in the block.
void Order_fini(EngineCore*, void* state) {
    gFinalized.push_back(static_cast<uint32_t>(*static_cast<uint64_t*>(state)));
}
bool Order_init(EngineCore* engine, void* state) {
    // Remember which type this state belongs to.
    *static_cast<uint64_t*>(state) = TypeHandle_entry(state)->record->id;
    return true;
}
const TypeStateDescriptor kOrderState = {Order_stateSize, Order_init, Order_fini, nullptr, nullptr};

TEST_F(TypeRegistryTest, DependentsFinalizeFirst) {
    gFinalized.clear();
    const TypeDependency low = {9100, 0, nullptr};
    TypeRecord lowRecord = Record(QU_TYPE_SERVICE, 9100, QU_TYPE_ID_NONE, nullptr, &kOrderState);
    // The dependent has the lower id, so a walk from the highest id down would finalize 9100 first
    // and fail the order checked below.
    TypeRecord highUser = Record(QU_TYPE_SERVICE, 9050, QU_TYPE_ID_NONE, nullptr, &kOrderState, 0, &low);
    registerAll({&lowRecord, &highUser});
    ASSERT_NE(TypeRegistry_find(engine, 9050), nullptr);
    // The records and the dependency are locals, so they have to leave the registry before the
    // test returns.
    TypeRegistry_unregisterAll(engine);
    ASSERT_EQ(gFinalized.size(), 2u);
    EXPECT_EQ(gFinalized[0], 9050u);
    EXPECT_EQ(gFinalized[1], 9100u);
}

// Components read a type's public table from the first word of its state
// block: every registered type with a table keeps it there once completed,
// whatever state of its own follows.
TEST_F(TypeRegistryTest, EveryStateBlockStartsWithItsPublicTable) {
    ASSERT_TRUE(Engine_registerModuleTypes(engine));
    int checked = 0;
    for (uint32_t id = 0; id < 16384; ++id) {
        // Reading the record does not complete the type; the find below does, and that yields the
        // state block to inspect.
        const TypeRecord* record = TypeRegistry_getRecord(engine, id);
        if (!record || !record->publicTable) continue;
        void* state = TypeRegistry_find(engine, id);
        if (!state) continue;  // a type that does not complete here has no state to read
        EXPECT_EQ(*static_cast<const void* const*>(state), record->publicTable) << "type " << id;
        ++checked;
    }
    // Without this the test would also pass if the loop had skipped each id.
    EXPECT_GT(checked, 0);
}

}  // namespace

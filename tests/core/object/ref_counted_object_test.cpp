/*
 * Tests the internal and external reference counts of an object and the counter of objects that
 * have external references. An object takes one place in that counter when its external count
 * leaves 0 and gives it back on the return to 0, so a limit on the counter can refuse only a first
 * external reference. The later tests run these moves on several threads, where the counter must
 * stay exact and no thread may be refused while its object has a place. The fixture destroys the
 * listed objects itself, so most releases pass false.
 */
#include "core/object/ref_counted_object.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/core/engine_test_support.h"
#include "tests/core/test_classes.h"

using namespace qu;
using namespace qu::test;

namespace {

class RefCountTest : public EngineTest {
protected:
    std::vector<void*> objects;
    void SetUp() override {
        EngineTest::SetUp();
        registerTestClasses(engine);
        gSampleDestroyed = 0;
    }
    void TearDown() override {
        for (void* object : objects) TypeRegistry_destroyObject(engine, object);
        EngineTest::TearDown();
    }
    void* make() {
        objects.push_back(create(engine, kSampleId));
        return objects.back();
    }
    TypeHandle refCountedType() { return TypeRegistry_find(engine, kRefCountedObjectTypeId); }
    // The live count and its limit belong to the type and not to an object, so they are reached
    // through the state descriptor in the type's record, and their getters and setters receive the
    // type handle.
    const PropertyEntry* typeProperty(uint32_t id) {
        TypeHandle type = refCountedType();
        return TypeHandle_entry(type)->record->stateDescriptor->findTypeProperty(engine, type, id);
    }
    uint32_t liveCount() {
        uint32_t count = 0;
        typeProperty(kTypePropertyLiveObjectCount)->getter(engine, refCountedType(), &count);
        return count;
    }
    // Returns the limit read back from the type, which can differ from the one asked for because
    // the setter rounds. Null is passed on and brings back the default of 128.
    uint32_t setLimit(const uint32_t* limit) {
        typeProperty(kTypePropertyLiveObjectLimit)->setter(engine, refCountedType(), limit);
        uint32_t stored = 0;
        typeProperty(kTypePropertyLiveObjectLimit)->getter(engine, refCountedType(), &stored);
        return stored;
    }
    void releaseAllExternal() {
        for (void* object : objects)
            while (Counts_external(RefCountedObject_getCounts(engine, object)) != 0)
                RefCountedObject_releaseExternalRef(engine, object, false);
    }
};

TEST_F(RefCountTest, TheLimitOfReferencedObjects) {
    // Fills the default limit: 128 objects with one external reference each take 128 places, so
    // the next new object is refused.
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(RefCountedObject_addExternalRef(engine, make())) << i;
    EXPECT_EQ(liveCount(), 128u);
    void* extra = make();
    EXPECT_FALSE(RefCountedObject_addExternalRef(engine, extra));
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    // The refusal leaves the object's own counts untouched, so the same object can try again below
    // once a place is free.
    EXPECT_EQ(RefCountedObject_getCounts(engine, extra), 0u);
    // A second reference to a counted object does not touch the counter.
    EXPECT_TRUE(RefCountedObject_addExternalRef(engine, objects[0]));
    EXPECT_EQ(liveCount(), 128u);
    // The only external reference of this object goes, the counter falls from 128 to 127, and
    // extra can take the place.
    EXPECT_EQ(RefCountedObject_releaseExternalRef(engine, objects[1], false), objects[1]);
    EXPECT_EQ(liveCount(), 127u);
    EXPECT_TRUE(RefCountedObject_addExternalRef(engine, extra));
    releaseAllExternal();
    EXPECT_EQ(liveCount(), 0u);
}

TEST_F(RefCountTest, SettingTheLimitRounds) {
    struct Case {
        bool null;
        uint32_t asked, stored;
    };
    // Limits go up to the next multiple of 16: 100 becomes 112 and 1 becomes 16. Zero stays zero
    // and means no limit, as the 200 objects below show. Rounding 0xFFFFFFFF up would overflow 32
    // bits, so it ends at the highest multiple, 0xFFFFFFF0.
    for (const Case& c : {Case{false, 100, 112}, Case{false, 16, 16}, Case{false, 1, 16}, Case{false, 0, 0},
                          Case{true, 0, 128}, Case{false, 0xFFFFFFFFu, 0xFFFFFFF0u}})
        EXPECT_EQ(setLimit(c.null ? nullptr : &c.asked), c.stored) << c.asked;
    uint32_t none = 0;
    setLimit(&none);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(RefCountedObject_addExternalRef(engine, make()));
    EXPECT_EQ(liveCount(), 200u);
    uint32_t lower = 16;
    // A limit below the present count is accepted. The 200 counted objects stay, and only the next
    // newcomer is refused.
    setLimit(&lower);  // keeps the count
    EXPECT_EQ(liveCount(), 200u);
    EXPECT_FALSE(RefCountedObject_addExternalRef(engine, make()));
    releaseAllExternal();
}

TEST_F(RefCountTest, CountsStopAtTheirMaximum) {
    auto* object = static_cast<RefCountedObject*>(make());
    // Both counts share one word, 16 bits apart. Writing it directly brings both to their maximum
    // without making that many references.
    object->counts = kCountMax | (kCountMax << 16);
    EXPECT_FALSE(RefCountedObject_addExternalRef(engine, object));
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    EXPECT_FALSE(RefCountedObject_addRef(engine, object));
    EXPECT_EQ(RefCountedObject_retain(engine, object), nullptr);
    EXPECT_EQ(object->counts, kCountMax | (kCountMax << 16));
    // Reset by hand, because the direct write took no place in the live counter and a release down
    // to 0 would give back one that was never taken.
    object->counts = 0;
}

TEST_F(RefCountTest, RetainAndRelease) {
    void* object = make();
    EXPECT_EQ(RefCountedObject_tryRetain(engine, object), nullptr);  // nobody holds it
    // Unlike tryRetain, which adds only to an object that already has a reference, retain also
    // gives the first one. Together they bring the internal count to 2.
    EXPECT_EQ(RefCountedObject_retain(engine, object), object);
    EXPECT_EQ(RefCountedObject_tryRetain(engine, object), object);
    EXPECT_EQ(Counts_internal(RefCountedObject_getCounts(engine, object)), 2u);
    RefCountedObject_release(engine, object);
    // The next release destroys the object, so it must leave the list first, or TearDown would
    // destroy it a second time.
    objects.clear();
    RefCountedObject_release(engine, object);  // the last one destroys
    EXPECT_EQ(gSampleDestroyed.load(), 1);
    EXPECT_EQ(RefCountedObject_retain(engine, nullptr), nullptr);
    RefCountedObject_release(engine, nullptr);
}

// Concurrent first and last external references keep the live counter exact,
// and with a limit no thread takes it past the limit.
TEST_F(RefCountTest, CountsStayExactUnderThreads) {
    // With 48 objects competing for 32 places, refusals are normal here; a refused thread just
    // goes on to its next round.
    uint32_t limit = 32;
    setLimit(&limit);
    for (int i = 0; i < 48; ++i) make();
    std::atomic<uint32_t> peak{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2000; ++round) {
                // 7 and 48 have no common factor, so every thread visits all 48 objects. The
                // offset t makes threads meet on them: thread 7 starts on object 7, which thread 0
                // takes in its second round.
                void* object = objects[(round * 7 + t) % objects.size()];
                if (RefCountedObject_addExternalRef(engine, object)) {
                    uint32_t now = liveCount();
                    uint32_t seen = peak.load();
                    // Raises the peak to now. A failed exchange loads the current peak into seen,
                    // so the loop ends once another thread has stored a value at least as high.
                    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                    }
                    // Taken before the external reference goes, so the object stays held across
                    // that release. The last release may bring the counts to 0, but with false it
                    // leaves the object for the other threads.
                    RefCountedObject_addRef(engine, object);
                    RefCountedObject_releaseExternalRef(engine, object, false);
                    RefCountedObject_releaseRef(engine, object, false);
                }
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(liveCount(), 0u);
    EXPECT_LE(peak.load(), 32u);
    for (void* object : objects) EXPECT_EQ(RefCountedObject_getCounts(engine, object), 0u);
    EXPECT_EQ(gSampleDestroyed.load(), 0);
}

// With room for one more counted object, threads that give the same new
// object its first external references at once all succeed: the object
// takes one count, whoever takes it.
TEST_F(RefCountTest, FirstReferencesToOneObjectShareTheLastRoom) {
    uint32_t limit = 16;
    setLimit(&limit);
    // Takes 15 of the 16 places, which leaves room for exactly one more object.
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(RefCountedObject_addExternalRef(engine, make()));
    constexpr int kThreads = 4;
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        void* object = make();
        std::atomic<int> ready{0}, failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                // Spins until all four threads are running, so that their first references overlap
                // as closely as possible.
                for (++ready; ready.load() < kThreads;) {
                }
                // A thread that claimed a second place for the same object would find the counter
                // at 16 and be refused, which counts as a failure.
                if (!RefCountedObject_addExternalRef(engine, object)) ++failed;
            });
        for (auto& thread : threads) thread.join();
        failures += failed.load();
        EXPECT_EQ(liveCount(), 16u);
        while (Counts_external(RefCountedObject_getCounts(engine, object)) != 0)
            RefCountedObject_releaseExternalRef(engine, object, false);
        EXPECT_EQ(liveCount(), 15u);
    }
    EXPECT_EQ(failures, 0);
    releaseAllExternal();
}

// A class with a live-object counter of the test's own, whose lookup stalls
// on one chosen thread: there it stands for a thread that is slow in the
// middle of moving an object's external count between 0 and 1.
constexpr uint32_t kStalledId = 9510;
// Names the thread to be stalled and signals when it has entered the lookup. Both are atomic
// because the test thread and the releasing thread use them at the same time.
struct Stall {
    std::atomic<std::thread::id> thread{};
    std::atomic<bool> inside{false};
};
Stall gStall;
// The limit is in the low 32 bits and the number of counted objects in the high ones: limit 1 with
// one object counted is (1 << 32) | 1.
uint64_t gStalledCounter = 0;

// A default thread id equals that of no running thread, so storing one in gStall switches the
// stall off.
uint64_t* Stalled_liveCounter(EngineCore*, TypeHandle) {
    if (gStall.thread.load() == std::this_thread::get_id()) {
        gStall.inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return &gStalledCounter;
}
uint64_t Stalled_stateSize() { return 8; }
bool Stalled_initState(EngineCore*, void*) { return true; }
constexpr InstanceAllocator kStalledAllocator = {nullptr, nullptr, Stalled_liveCounter};
constexpr TypeStateDescriptor kStalledState = {Stalled_stateSize, Stalled_initState, nullptr, nullptr,
                                               &kStalledAllocator};
// Declared ahead because the method table points to the record, which in turn reaches the method
// table through the class table.
extern const TypeRecord kStalledRecord;
constexpr MethodTable kStalledMethods = {Sample_destroy, &kStalledRecord};
constexpr ClassTable kStalledClass = {Sample_size, &kStalledMethods, &kSampleConstructors, nullptr, nullptr, nullptr};
constexpr TypeRecord kStalledRecord = {QU_TYPE_CLASS, 0, kStalledId, kRefCountedObjectTypeId, QU_TYPE_ID_NONE,
                                       0, &kStalledClass, nullptr, nullptr, &kStalledState, 0, 0, nullptr};

// The room an object gives back when its last external reference goes is
// free for its next first reference, even while the releasing thread is
// still on its way: the next one waits for it instead of being refused.
TEST_F(RefCountTest, AFirstReferenceWaitsForTheLastOneInFlight) {
    ASSERT_TRUE(TypeRegistry_register(engine, &kStalledRecord));
    void* object = create(engine, kStalledId);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(RefCountedObject_addRef(engine, object));  // kept alive throughout
    std::atomic_ref(gStalledCounter).store(1);             // limit 1, nothing counted
    gStall.thread = std::thread::id();
    gStall.inside = false;
    ASSERT_TRUE(RefCountedObject_addExternalRef(engine, object));
    EXPECT_EQ(std::atomic_ref(gStalledCounter).load(), (uint64_t(1) << 32) | 1);

    std::thread releasing([&] {
        gStall.thread = std::this_thread::get_id();
        RefCountedObject_releaseExternalRef(engine, object, false);
    });
    while (!gStall.inside) std::this_thread::yield();
    // The other thread gets the counter's address only when its lookup returns, so during the 200
    // ms the counter still shows one of one place taken. A check of the counter alone would refuse
    // this call.
    EXPECT_TRUE(RefCountedObject_addExternalRef(engine, object));
    releasing.join();
    EXPECT_EQ(Counts_external(RefCountedObject_getCounts(engine, object)), 1u);
    EXPECT_EQ(std::atomic_ref(gStalledCounter).load(), (uint64_t(1) << 32) | 1);
    gStall.thread = std::thread::id();
    RefCountedObject_releaseExternalRef(engine, object, false);
    EXPECT_EQ(std::atomic_ref(gStalledCounter).load(), 1u);
    // This object is not in the fixture's list, so the last release passes true and destroys it
    // here.
    RefCountedObject_releaseRef(engine, object, true);
}

}  // namespace

// The resource cache behind the resource commands: files counted by a
// caller driver (a second run opens none), the mutable-state conflict, the
// idle limit on a clock the test sets, storeResource over read-only and
// mutable entries, and two threads configuring two targets with one slow
// resource.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/charset/charset_registry.h"
#include "io/media/blob.h"
#include "lang/configuration/configuration_test_support.h"

namespace qu::test {
namespace {

// Memory files whose opens are counted; "slow" takes a while to open.
struct CountingFiles {
    MemoryFiles files;  // first: the memory driver's handle
    // Atomic, because two threads may open files at once.
    std::atomic<int> opens{0};
};

DriverResult countingOpen(void* handle, const void* native, uint32_t flags, void** stream,
                          const StreamFunctions** functions) {
    auto* counting = static_cast<CountingFiles*>(handle);
    // Counted before the file is looked up, so an open that fails counts too.
    counting->opens++;
    if (std::strcmp(static_cast<const char*>(native), "slow") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The handle is passed on unchanged. The memory driver reads it as its own MemoryFiles, which
    // works only while files is the first member of CountingFiles.
    return kMemoryDriver.open(handle, native, flags, stream, functions);
}

// A copy of the memory driver with only open replaced. Its other functions receive the same handle
// and depend on the same layout.
const FileSystemDriver kCountingDriver = [] {
    FileSystemDriver driver = kMemoryDriver;
    driver.open = countingOpen;
    return driver;
}();

// The time the cache sees once testClock is set, in microseconds. It moves only when a test
// changes it.
std::atomic<int64_t> testNow{0};
int64_t testClock(EngineCore*) { return testNow.load(); }

// A minimal class whose objects always report themselves inactive, for the check that
// storeResource refuses such an object.
bool Inactive_isActive(EngineCore*, void*) { return false; }
constexpr IActivatableImplementation kInactive = {Inactive_isActive, nullptr, nullptr};
const void* Inactive_query(EngineCore*, uint32_t id) { return id == QU_TYPE_IACTIVATABLE ? &kInactive : nullptr; }
// Declared ahead because the method table points to the record and the record reaches the method
// table through the class table.
extern const TypeRecord kInactiveRecord;
const MethodTable kInactiveMethods = {RefCountedObject_destroy, &kInactiveRecord};
const ConstructorTable kInactiveConstructors = {RefCountedObject_construct, nullptr, nullptr};
const ClassTable kInactiveClass = {ClassKit_instanceSize<RefCountedObject>, &kInactiveMethods, &kInactiveConstructors,
                                   Inactive_query, nullptr, nullptr};
const TypeRecord kInactiveRecord = ClassKit_class(9301, kRefCountedObjectTypeId, &kInactiveClass);

class ResourceCacheTest : public ConfigurationTest {
protected:
    CountingFiles counting;
    void SetUp() override {
        ConfigurationTest::SetUp();
        const CharsetCodec* utf8 = CharsetRegistry_byId(engine, QU_CHARSET_UTF8);
        EngineString* prefix = EngineString_new(engine, utf8);
        ByteBuffer scheme{reinterpret_cast<uint8_t*>(const_cast<char*>("count://")), 8, 8};
        ASSERT_TRUE(EngineString_appendBytes(engine, prefix, &scheme, nullptr));
        ASSERT_TRUE(FileSystem_mount(engine, manager->fileSystem, prefix, QU_PATH_STYLE_POSIX, utf8, &counting,
                                     &kCountingDriver));
        TypeRegistry_destroyObject(engine, prefix);
    }
    void TearDown() override {
        // The mount points at the counting member, so it is removed while that member and the file
        // system both still exist.
        FileSystem_unmountHandle(engine, manager->fileSystem, &counting);
        ConfigurationTest::TearDown();
    }
    // The bytes come from the engine's allocator because the blob takes them over. The retain
    // gives the test a reference of its own, which the caller must release.
    Blob* blob(const std::string& text) {
        auto* bytes = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, text.size()));
        std::memcpy(bytes, text.data(), text.size());
        Blob* made = Blob_adopt(engine, bytes, uint32_t(text.size()));
        RefCountedObject_retain(engine, made);
        return made;
    }
    // One command per line for the numbers from "from" up to but not including "to": 0 and 2 give
    // r0 and r1.
    std::string script(const char* command, int from, int to) {
        std::string s;
        for (int i = from; i < to; ++i) s += std::string(command) + " count://r" + std::to_string(i) + "\n";
        return s;
    }
};

TEST_F(ResourceCacheTest, ASecondRunOpensNoResourceAndSharesTheObjects) {
    for (int i = 0; i < 100; ++i) counting.files.files["r" + std::to_string(i)] = "resource " + std::to_string(i);
    FixtureTarget* first = target();
    EXPECT_TRUE(run(script("AddResource", 0, 100), first)) << said();
    EXPECT_EQ(counting.opens.load(), 100);
    EXPECT_EQ(manager->resourceCache.count, 100u);
    EXPECT_GE(manager->resourceCache.capacity, 128u);  // grown past three quarters
    FixtureTarget* second = target();
    EXPECT_TRUE(run(script("AddResource", 0, 100), second)) << said();
    EXPECT_EQ(counting.opens.load(), 100);
    ASSERT_EQ(second->attachedCount, 100u);
    // Compares pointers: the second target holds the very objects the first one got, not equal
    // copies.
    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(second->attached[i], first->attached[i]);
}

TEST_F(ResourceCacheTest, TheMutableStateOfAnEntryIsKept) {
    counting.files.files["a"] = "a";
    FixtureTarget* t = target();
    // The first command loads and attaches the file as read-only. The second asks for the same
    // path as mutable and is refused, so one attach call remains.
    EXPECT_FALSE(run("AddResource count://a\nAddMutableResource count://a", t));
    EXPECT_EQ(said(), "error: count://a resource already loaded with a different mutable state\n"
                      "script exits with 1 error\n");
    EXPECT_EQ(lastError(), QU_ERR_CONFIGURATION_FAILED);
    EXPECT_EQ(t->attachCalls, 1u);
    // Removing a file never added loads it and detaches it; the entry stays.
    counting.files.files["never"] = "n";
    EXPECT_TRUE(run("RemoveResource count://never", t)) << said();
    // One open for "a" and one for "never". The refused AddMutableResource was decided from the
    // entry and did not open "a" again.
    EXPECT_EQ(counting.opens.load(), 2);
    EXPECT_EQ(t->detachCalls, 1u);
    EXPECT_EQ(manager->resourceCache.count, 2u);
    // A mutable file that does not load is skipped without a trace.
    CoreServices_setError(engine, 0, nullptr);
    EXPECT_TRUE(run("AddMutableResource count://missing\nRemoveResource count://never", t)) << said();
    EXPECT_EQ(lastError(), QU_ERR_NONE);
}

TEST_F(ResourceCacheTest, EntriesIdleForThreeMinutesGoAtTheEndOfARun) {
    // Set before anything is loaded, so all the use times in this test come from the same clock.
    ResourceCache_setClock(testClock);
    const int64_t second = 1000000;
    counting.files.files["old"] = "old";
    counting.files.files["new"] = "new";
    testNow = 1000 * second;
    EXPECT_TRUE(run("AddResource count://old", target())) << said();
    testNow = 1001 * second;
    EXPECT_TRUE(run("AddResource count://new", target())) << said();
    // Ends at 1180 s: "old" was used 180 s before and goes, "new" 179 s before and stays.
    testNow = 1180 * second;
    // An empty script is still a full run, and its end is what removes the idle entries. The limit
    // is inclusive: exactly 180 s is already too old.
    EXPECT_TRUE(run("", target()));
    EXPECT_EQ(manager->resourceCache.count, 1u);
    int opens = counting.opens.load();
    FixtureTarget* t = target();
    // "new" is attached from the cache, while "old" has to be loaded and becomes an entry again.
    EXPECT_TRUE(run("AddResource count://new\nAddResource count://old", t)) << said();
    EXPECT_EQ(counting.opens.load(), opens + 1);  // only "old" is read again
    EXPECT_TRUE(m()->purgeResources(engine, manager, 0));
    EXPECT_EQ(manager->resourceCache.count, 0u);
    EXPECT_EQ(t->attachedCount, 2u);  // the target keeps its own references
}

TEST_F(ResourceCacheTest, StoringChecksTheEntryBeforeTheFile) {
    counting.files.files["ro"] = "read-only";
    counting.files.files["mut"] = "mutable";
    EXPECT_TRUE(run("AddResource count://ro\nAddMutableResource count://mut", target())) << said();
    Blob* replacement = blob("replacement");
    // The entry is checked first, so the refusal comes before anything is written and the file
    // keeps its text.
    EXPECT_FALSE(m()->storeResource(engine, manager, path("count://ro"), replacement));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    EXPECT_EQ(counting.files.files["ro"], "read-only");
    CoreServices_setError(engine, 0, nullptr);
    // Storing over a mutable entry changes both sides: the file gets the new bytes and the entry
    // the new object.
    EXPECT_TRUE(m()->storeResource(engine, manager, path("count://mut"), replacement));
    EXPECT_EQ(counting.files.files["mut"], "replacement");
    EXPECT_EQ(lastError(), QU_ERR_NONE);
    // Taken after the store, so that an open made for writing is not counted against the run
    // below.
    int opens = counting.opens.load();
    FixtureTarget* t = target();
    EXPECT_TRUE(run("AddMutableResource count://mut", t)) << said();
    EXPECT_EQ(counting.opens.load(), opens);
    ASSERT_EQ(t->attachedCount, 1u);
    // The same pointer shows that the run got the stored object itself and not a blob read back
    // from the file.
    EXPECT_EQ(t->attached[0], replacement);
    // A new path becomes a mutable entry.
    EXPECT_TRUE(m()->storeResource(engine, manager, path("count://fresh"), replacement));
    EXPECT_EQ(manager->resourceCache.count, 3u);
    // The stored entry is mutable, so asking for it as read-only meets the same conflict as any
    // other entry.
    EXPECT_FALSE(run("AddResource count://fresh", target()));
    said();
    // Gives back only the test's own reference; the target above still holds the blob.
    RefCountedObject_release(engine, replacement);
    // The type has to be registered before it can be found by its number and an object created
    // from it.
    ASSERT_TRUE(TypeRegistry_register(engine, &kInactiveRecord));
    void* inactive = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, 9301));
    ASSERT_NE(inactive, nullptr);
    EXPECT_FALSE(m()->storeResource(engine, manager, path("count://other"), inactive));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    // count() is used because operator[] would itself create the missing file in the map.
    EXPECT_EQ(counting.files.files.count("other"), 0u);
    TypeRegistry_destroyObject(engine, inactive);
}

// The delay in countingOpen gives the second thread time to ask for the file while the first is
// still loading it.
TEST_F(ResourceCacheTest, TwoThreadsWithOneSlowResourceLoadItOnce) {
    counting.files.files["slow"] = "slow resource";
    FixtureTarget* a = target();
    FixtureTarget* b = target();
    std::atomic<int> succeeded{0};
    auto configure = [&](FixtureTarget* t) {
        // Each thread has its own context and its own target; the engine, the manager and the
        // cache are what they share.
        RunContext context;
        if (!m()->beginRun(engine, manager, &context, t, nullptr, nullptr)) return;
        if (m()->runScript(engine, manager, &context, "AddResource count://slow\n", nullptr)) succeeded++;
        m()->endRun(engine, manager, &context);
        // The error record belongs to the thread, so it is released on that thread before it ends.
        ErrorRecord_releaseForThread(engine);
    };
    std::thread first(configure, a), second(configure, b);
    // The lambda refers to locals of the test, and the plain members read below are written by the
    // threads, so both must have finished first.
    first.join();
    second.join();
    EXPECT_EQ(succeeded.load(), 2);
    // Both runs succeeded with a single open, so one thread used what the other had loaded.
    EXPECT_EQ(counting.opens.load(), 1);
    ASSERT_EQ(a->attachedCount, 1u);
    ASSERT_EQ(b->attachedCount, 1u);
    EXPECT_EQ(a->attached[0], b->attached[0]);
}

}  // namespace
}  // namespace qu::test

#include "platform/platform.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace qu::platform;

namespace {
std::atomic<int> gFreed{0};
void countFree(void* value) {
    gFreed += *static_cast<int*>(value);
}
}  // namespace

TEST(ThreadKey, ValueFreedAtThreadExit) {
    uint64_t key;
    ASSERT_TRUE(ThreadKey_create(&key, countFree));
    gFreed = 0;
    static int one = 1;
    std::thread t([&] {
        EXPECT_EQ(ThreadKey_get(key), nullptr);
        EXPECT_TRUE(ThreadKey_set(key, &one));
        EXPECT_EQ(ThreadKey_get(key), &one);
    });
    t.join();
    EXPECT_EQ(gFreed.load(), 1);
    EXPECT_TRUE(ThreadKey_delete(key));
    EXPECT_EQ(gFreed.load(), 1);  // not freed a second time
}

TEST(ThreadKey, DeleteFreesEveryThreadsValue) {
    uint64_t key;
    ASSERT_TRUE(ThreadKey_create(&key, countFree));
    gFreed = 0;
    static int values[4] = {1, 10, 100, 1000};
    std::atomic<int> ready{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            ThreadKey_set(key, &values[i]);
            ++ready;
            while (!release) std::this_thread::yield();
        });
    while (ready < 3) std::this_thread::yield();
    ThreadKey_set(key, &values[3]);
    EXPECT_TRUE(ThreadKey_delete(key));
    EXPECT_EQ(gFreed.load(), 1111);
    release = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(gFreed.load(), 1111);  // thread exit after deletion frees nothing
    EXPECT_EQ(ThreadKey_get(key), nullptr);
    EXPECT_FALSE(ThreadKey_set(key, &values[0]));
    EXPECT_FALSE(ThreadKey_delete(key));
}

TEST(ThreadKey, ReusedSlotDoesNotSeeStaleValue) {
    uint64_t a, b;
    ASSERT_TRUE(ThreadKey_create(&a, nullptr));
    static int x = 0;
    ASSERT_TRUE(ThreadKey_set(a, &x));
    ASSERT_TRUE(ThreadKey_delete(a));
    ASSERT_TRUE(ThreadKey_create(&b, nullptr));
    EXPECT_NE(a, b);
    EXPECT_EQ(ThreadKey_get(b), nullptr);
    EXPECT_EQ(ThreadKey_get(a), nullptr);
    ThreadKey_delete(b);
}

TEST(ThreadKey, ManyMoreKeysThanThePlatformOffers) {
    std::vector<uint64_t> keys(3000);
    for (auto& k : keys) ASSERT_TRUE(ThreadKey_create(&k, nullptr));
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(ThreadKey_set(keys[i], reinterpret_cast<void*>(i + 1)));
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(ThreadKey_get(keys[i]), reinterpret_cast<void*>(i + 1));
    for (auto k : keys) ASSERT_TRUE(ThreadKey_delete(k));
}

namespace {
// The first key's destructor holds an ending thread until it is let go, so
// the second key's value is still on its way to the destructor while the
// key is deleted.
std::atomic<bool> gHoldEntered{false};
std::atomic<bool> gHoldRelease{false};
std::atomic<bool> gDeleteReturned{false};
std::atomic<bool> gRanAfterDelete{false};
void holdExit(void*) {
    gHoldEntered = true;
    while (!gHoldRelease) std::this_thread::yield();
}
void noteLateRun(void*) {
    if (gDeleteReturned) gRanAfterDelete = true;
}
}  // namespace

// Whoever deletes a key frees what the destructor needs right after: a
// thread ending meanwhile must not run the destructor once delete returned.
TEST(ThreadKey, DeleteWaitsForDestructorsOfEndingThreads) {
    uint64_t holding, noting;
    ASSERT_TRUE(ThreadKey_create(&holding, holdExit));
    ASSERT_TRUE(ThreadKey_create(&noting, noteLateRun));
    gHoldEntered = gHoldRelease = gDeleteReturned = gRanAfterDelete = false;
    static int value = 1;
    std::thread t([&] {
        EXPECT_TRUE(ThreadKey_set(holding, &value));
        EXPECT_TRUE(ThreadKey_set(noting, &value));
    });
    while (!gHoldEntered) std::this_thread::yield();
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gHoldRelease = true;
    });
    EXPECT_TRUE(ThreadKey_delete(noting));
    gDeleteReturned = true;
    releaser.join();
    t.join();
    EXPECT_FALSE(gRanAfterDelete.load());
    EXPECT_TRUE(ThreadKey_delete(holding));
}

namespace {
uint64_t gDeletedFromExit = 0;
std::atomic<bool> gDeleteFromExitDone{false};
void deleteOtherKey(void*) {
    EXPECT_TRUE(ThreadKey_delete(gDeletedFromExit));
    gDeleteFromExitDone = true;
}
}  // namespace

// A destructor run as its thread ends may delete another key whose value the
// same thread still holds: the deletion must not wait for that thread.
TEST(ThreadKey, ADestructorMayDeleteAKeyItsThreadStillHolds) {
    uint64_t first;
    ASSERT_TRUE(ThreadKey_create(&first, deleteOtherKey));
    ASSERT_TRUE(ThreadKey_create(&gDeletedFromExit, countFree));
    gFreed = 0;
    gDeleteFromExitDone = false;
    static int value = 1;
    std::thread([&] {
        EXPECT_TRUE(ThreadKey_set(first, &value));
        EXPECT_TRUE(ThreadKey_set(gDeletedFromExit, &value));
    }).detach();
    for (int i = 0; i < 2000 && !gDeleteFromExitDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(gDeleteFromExitDone.load());
    for (int i = 0; i < 2000 && gFreed.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(gFreed.load(), 1);  // handed over once
    EXPECT_TRUE(ThreadKey_delete(first));
}

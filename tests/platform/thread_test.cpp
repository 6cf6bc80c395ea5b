/*
 * Runs threads, a timed wait, a recursive lock and the clocks; started threads report back through
 * an atomic, or through a plain static read after the join.
 */
#include "platform/platform.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace qu::platform;

namespace {
void bump(void* arg) { ++*static_cast<std::atomic<int>*>(arg); }
}  // namespace

TEST(Thread, JoinAfterEndAndJoinTwice) {
    std::atomic<int> n{0};
    Thread* t = Thread_start(bump, &n);
    ASSERT_NE(t, nullptr);
    Thread_sleepMs(20);  // the body has surely ended
    EXPECT_TRUE(Thread_join(t));
    // The handle outlives the first join, so joining again succeeds at once; only the close gives
    // it up.
    EXPECT_TRUE(Thread_join(t));
    EXPECT_EQ(n.load(), 1);
    Thread_close(t);
}

TEST(Thread, CloseWithoutJoinLetsTheThreadFinish) {
    std::atomic<int> n{0};
    Thread* t = Thread_start(bump, &n);
    ASSERT_NE(t, nullptr);
    Thread_close(t);
    // With the handle closed there is nothing to join, so poll for about a second at most (200 * 5
    // ms).
    for (int i = 0; i < 200 && n.load() == 0; ++i) Thread_sleepMs(5);
    EXPECT_EQ(n.load(), 1);
}

TEST(Thread, IdsDifferBetweenThreads) {
    // Static because a lambda passed as a plain function pointer cannot capture a local.
    static uint32_t other;
    Thread* t = Thread_start([](void*) { other = Thread_currentId(); }, nullptr);
    ASSERT_TRUE(Thread_join(t));
    Thread_close(t);
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, Thread_currentId());
}

TEST(Condition, TimedWaitTimesOutOnTheMonotonicClock) {
    PlainMutex m;
    Condition c;
    PlainMutex_init(&m);
    Condition_init(&c);
    PlainMutex_lock(&m);
    uint64_t start = Clock_counter();
    EXPECT_FALSE(Condition_waitMs(&c, &m, 30));
    uint64_t elapsedMs = (Clock_counter() - start) / 1000000;
    PlainMutex_unlock(&m);
    // The division truncates, so a wait of 29.9 ms counts as 29.
    EXPECT_GE(elapsedMs, 29u);
    EXPECT_LT(elapsedMs, 1000u);
    Condition_destroy(&c);
    PlainMutex_destroy(&m);
}

TEST(RecursiveMutex, LockedTwiceByItsHolder) {
    RecursiveMutex m;
    ASSERT_TRUE(RecursiveMutex_init(&m));
    RecursiveMutex_lock(&m);
    // A non-recursive lock could block here forever; each lock needs its own unlock.
    RecursiveMutex_lock(&m);
    RecursiveMutex_unlock(&m);
    RecursiveMutex_unlock(&m);
    RecursiveMutex_destroy(&m);
}

TEST(Clock, SystemTimeAndProcessTime) {
    uint64_t t = Clock_systemTime100ns();
    EXPECT_GT(t, 116444736000000000ull);
    uint64_t user = 0;
    // User time may still be zero, so only success is checked.
    EXPECT_TRUE(Clock_processUserTime100ns(&user));
    EXPECT_GT(Clock_currentTimeSeconds(), 1600000000);
}

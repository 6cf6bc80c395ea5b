/*
 * Exercises a bounded blocking queue, thread records and a recursive mutex with real threads.
 * Where a test needs a pusher that is truly waiting, the thread publishes its kernel id just
 * before the push and the test watches /proc until it sleeps, which ties these tests to Linux.
 * Only then does it pop and join. A lost wake-up therefore shows as a join that hangs, not as a
 * failed check.
 */
#include "core/thread/thread_service.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "platform/platform.h"

using namespace qu;

namespace {

// Owns the memory of one queue and ends the queue before that memory goes. It must not be copied:
// the copy's q would point into the first one's block, and both would destroy the same queue.
struct Queue {
    // Must stay ahead of q, as members are initialised in this order and q points into the block.
    // Words of 64 bits give the alignment, and / 8 + 1 rounds up: 20 bytes take 3 words.
    std::vector<uint64_t> block;
    BlockingQueue* q;
    Queue(uint64_t capacity, uint64_t elementSize)
        : block(BlockingQueue_byteSize(capacity, elementSize) / 8 + 1),
          q(reinterpret_cast<BlockingQueue*>(block.data())) {
        EXPECT_TRUE(BlockingQueue_init(q, capacity, elementSize));
    }
    ~Queue() { BlockingQueue_destroy(q); }
};

// The counter runs in nanoseconds. The division rounds down, which is why the tests below allow
// one millisecond less than the timeout they ask for.
uint64_t msSince(uint64_t start) { return (platform::Clock_counter() - start) / 1000000; }

// The calling thread's kernel id, for seenBlocked.
pid_t currentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Whether the thread (published through `tid` once it runs) is seen asleep
// in the kernel, as /proc shows it, within five seconds: a thread that has
// begun its push and sleeps waits on the queue.
bool seenBlocked(const std::atomic<pid_t>& tid) {
    // The pause sits in the loop header so that each continue waits too; 5000 tries of 1 ms make
    // the five seconds.
    for (int tries = 0; tries < 5000; ++tries, usleep(1000)) {
        if (tid.load() == 0) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid.load()));
        FILE* f = std::fopen(path, "r");
        if (!f) continue;
        char line[512] = {};
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        // A thread name may itself contain ')', so the last one on the line is taken.
        const char* close = read ? std::strrchr(line, ')') : nullptr;  // the state follows the name
        // S is an interruptible sleep and D an uninterruptible one.
        if (close && close[1] == ' ' && (close[2] == 'S' || close[2] == 'D')) return true;
    }
    return false;
}

}  // namespace

TEST(BlockingQueue, ThirdPushWaitsForAPop) {
    Queue queue(2, 8);
    uint64_t a = 1, b = 2, c = 3;
    BlockingQueue_push(queue.q, &a);
    BlockingQueue_push(queue.q, &b);
    std::atomic<bool> pushed{false};
    std::atomic<pid_t> tid{0};
    std::thread pusher([&] {
        tid = currentThreadId();
        BlockingQueue_push(queue.q, &c);
        pushed = true;
    });
    // Has to come before the look at pushed, which would also be false if the thread had not
    // started yet.
    EXPECT_TRUE(seenBlocked(tid));
    EXPECT_FALSE(pushed.load());
    uint64_t out[5] = {};
    // A waiting pop does not hold out for all 5 elements; it returns with the 2 that are queued.
    EXPECT_EQ(BlockingQueue_pop(queue.q, out, 5, true), 2u);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 2u);
    // The next pop does not wait, so the third push must have finished by then.
    pusher.join();
    EXPECT_EQ(BlockingQueue_pop(queue.q, out, 5, false), 1u);
    EXPECT_EQ(out[0], 3u);
}

TEST(BlockingQueue, EmptyPopsAndTimeouts) {
    Queue queue(4, 4);
    uint32_t out[4];
    EXPECT_EQ(BlockingQueue_pop(queue.q, out, 1, false), 0u);
    EXPECT_EQ(BlockingQueue_pop(queue.q, out, 0, true), 0u);  // nothing asked: no sleep
    EXPECT_EQ(BlockingQueue_popVariant(queue.q, out, 1, 0), 0u);
    uint64_t start = platform::Clock_counter();
    EXPECT_EQ(BlockingQueue_popVariant(queue.q, out, 1, 50), 0u);
    uint64_t elapsed = msSince(start);
    EXPECT_GE(elapsed, 49u);
    EXPECT_LT(elapsed, 1000u);
}

TEST(BlockingQueue, TimeoutHoldsAcrossSpuriousWakeUps) {
    Queue queue(4, 4);
    std::atomic<bool> stop{false};
    // Wakes the waiter again and again without leaving anything queued.
    std::thread poker([&] {
        while (!stop) {
            // Broadcasting changes nothing in the queue, so the waiter wakes, finds it empty and
            // has to sleep again.
            platform::PlainMutex_lock(&queue.q->lock);
            platform::Condition_broadcast(&queue.q->notEmpty);
            platform::PlainMutex_unlock(&queue.q->lock);
            platform::Thread_sleepMs(5);
        }
    });
    uint32_t out;
    uint64_t start = platform::Clock_counter();
    // A pop that ended at the first wake-up would return after about 5 ms. One that started its
    // 100 ms afresh at each wake-up would never return, since the poker stops only afterwards.
    EXPECT_EQ(BlockingQueue_popVariant(queue.q, &out, 1, 100), 0u);
    uint64_t elapsed = msSince(start);
    stop = true;
    poker.join();
    EXPECT_GE(elapsed, 99u);
    EXPECT_LT(elapsed, 2000u);
}

TEST(BlockingQueue, ABulkPopWakesEveryWaitingPusher) {
    Queue queue(3, 4);
    uint32_t v = 7;
    for (int i = 0; i < 3; ++i) BlockingQueue_push(queue.q, &v);
    std::atomic<int> pushed{0};
    std::atomic<pid_t> tids[3] = {0, 0, 0};
    std::vector<std::thread> pushers;
    for (int i = 0; i < 3; ++i)
        pushers.emplace_back([&, i] {
            tids[i] = currentThreadId();
            BlockingQueue_push(queue.q, &v);
            ++pushed;
        });
    // All three must be asleep before the pop; a latecomer would find a free slot and push without
    // needing to be woken.
    for (const auto& tid : tids) EXPECT_TRUE(seenBlocked(tid));
    uint32_t out[3];
    EXPECT_EQ(BlockingQueue_pop(queue.q, out, 3, false), 3u);
    for (auto& t : pushers) t.join();  // hangs if only one pusher was woken
    EXPECT_EQ(pushed.load(), 3);
}

TEST(BlockingQueue, ProducersAndConsumersLoseNothing) {
    Queue queue(8, 8);
    constexpr int kProducers = 4, kPerProducer = 5000, kConsumers = 3;
    std::atomic<uint64_t> sum{0}, count{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (uint64_t i = 1; i <= kPerProducer; ++i) {
                // Makes each value unique, so producer 2's 17th is 2000017. The count shows lost
                // or repeated elements, and the sum shows changed values.
                uint64_t value = uint64_t(p) * 1000000 + i;
                BlockingQueue_push(queue.q, &value);
            }
        });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&] {
            uint64_t out[5];
            while (count.load() < uint64_t(kProducers) * kPerProducer) {
                // The timeout lets a consumer leave: it may find the count still short just as
                // another takes the last elements, and would then wait for pushes that never come.
                uint64_t n = BlockingQueue_popVariant(queue.q, out, 5, 20);
                for (uint64_t i = 0; i < n; ++i) sum += out[i];
                count += n;
            }
        });
    for (auto& t : threads) t.join();
    uint64_t expectedSum = 0;
    for (int p = 0; p < kProducers; ++p)
        for (uint64_t i = 1; i <= kPerProducer; ++i) expectedSum += uint64_t(p) * 1000000 + i;
    EXPECT_EQ(count.load(), uint64_t(kProducers) * kPerProducer);
    EXPECT_EQ(sum.load(), expectedSum);
}

TEST(ThreadService, StartJoinAndIds) {
    ThreadRecord record{};
    // A lambda passed as a plain function pointer cannot capture, so the counter is static. It is
    // therefore reset below, for when the test runs more than once in a process.
    static std::atomic<int> ran;
    static int kFive = 5;
    ran = 0;
    ASSERT_TRUE(ThreadService_startThread(nullptr, &record, [](EngineCore*, void* arg) { ran += *static_cast<int*>(arg); },
                                          &kFive));
    EXPECT_TRUE(ThreadService_joinThread(&record));
    EXPECT_TRUE(ThreadService_joinThread(&record));  // joining an ended thread again
    EXPECT_EQ(ran.load(), 5);
    uint32_t id = 0, mine = 0;
    // The id can still be read after the thread has ended and been joined, as long as the record
    // is not closed.
    EXPECT_NE(ThreadService_getThreadId(&record, &id), 0u);
    ThreadService_currentThreadId(&mine);
    EXPECT_FALSE(ThreadService_isSameThread(&id, &mine));
    EXPECT_TRUE(ThreadService_isSameThread(&mine, &mine));
    EXPECT_TRUE(ThreadService_closeThread(&record));
    EXPECT_EQ(record.handle, nullptr);
    // Closing has cleared the handle, so the join that could be repeated before now fails.
    EXPECT_FALSE(ThreadService_joinThread(&record));
}

TEST(ThreadService, RecursiveMutexAcrossThreads) {
    Mutex m;
    ASSERT_TRUE(Mutex_init(&m));
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                MutexGuard outer(&m);
                // The same thread takes the mutex a second time; one that was not recursive would
                // block here for good. counter is a plain int, so only the mutex keeps the 4 *
                // 10000 increments from getting lost.
                MutexGuard inner(&m);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    Mutex_destroy(&m);
}

// A capacity whose slot count (capacity + 1) does not fit in 64 bits can be
// neither sized nor used: the slot arithmetic would wrap to a header-only
// block and a modulus of 0.
TEST(BlockingQueue, CapacitiesWithoutRoomForTheirSlotsAreRefused) {
    for (uint64_t elementSize : {uint64_t(1), uint64_t(8)}) {
        EXPECT_EQ(BlockingQueue_byteSize(UINT64_MAX, elementSize), 0u);
        // For 8-byte elements, capacity + 1 still fits here, but 2^61 slots of 8 bytes make 2^64,
        // which wraps to 0. The size of 0 is the refusal.
        EXPECT_EQ(BlockingQueue_byteSize(UINT64_MAX / elementSize, elementSize), 0u);
    }
    std::vector<uint64_t> block(BlockingQueue_byteSize(1, 8) / 8 + 1);
    // The block holds one element only and init is not told its size, so it must refuse on the
    // capacity alone.
    EXPECT_FALSE(BlockingQueue_init(reinterpret_cast<BlockingQueue*>(block.data()), UINT64_MAX, 8));
}

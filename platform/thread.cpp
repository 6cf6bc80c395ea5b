// Threads and locks on pthreads.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

namespace qu::platform {

// Shared by the handle's owner and the running thread. Whichever drops the last reference frees
// it, so the owner may close the handle while the body still runs.
struct Thread {
    pthread_t thread;
    PlainMutex lock;       // guards the flags and the reference count
    PlainMutex joinLock;   // serializes joins, so a second join sees the first
    bool joined;
    bool closed;           // handle released by its owner
    bool ended;            // body returned
    int refs;              // owner + running thread
    ThreadBody body;
    void* argument;
};

static void Thread_unref(Thread* t) {
    PlainMutex_lock(&t->lock);
    // Who is last is settled under the lock, but destruction waits until after the unlock, because
    // a locked mutex must not be destroyed.
    bool last = --t->refs == 0;
    PlainMutex_unlock(&t->lock);
    if (last) {
        PlainMutex_destroy(&t->joinLock);
        PlainMutex_destroy(&t->lock);
        std::free(t);
    }
}

static void* Thread_main(void* raw) {
    Thread* t = static_cast<Thread*>(raw);
    t->body(t->argument);
    PlainMutex_lock(&t->lock);
    t->ended = true;
    PlainMutex_unlock(&t->lock);
    Thread_unref(t);
    return nullptr;
}

Thread* Thread_start(ThreadBody body, void* argument) {
    if (!body) return nullptr;
    auto* t = static_cast<Thread*>(std::calloc(1, sizeof(Thread)));
    if (!t) return nullptr;
    PlainMutex_init(&t->lock);
    PlainMutex_init(&t->joinLock);
    t->body = body;
    t->argument = argument;
    // Both references are counted before the thread exists: a short body may finish and drop its
    // own before pthread_create returns here.
    t->refs = 2;
    if (pthread_create(&t->thread, nullptr, Thread_main, t) != 0) {
        // No thread ran, so nobody else holds the block and it is freed directly.
        PlainMutex_destroy(&t->joinLock);
        PlainMutex_destroy(&t->lock);
        std::free(t);
        return nullptr;
    }
    return t;
}

bool Thread_join(Thread* t) {
    if (!t) return false;
    // The join lock is held across the wait so that a concurrent second join
    // waits for the first instead of joining twice; the thread itself never
    // takes it.
    PlainMutex_lock(&t->joinLock);
    PlainMutex_lock(&t->lock);
    bool joined = t->joined, closed = t->closed;
    PlainMutex_unlock(&t->lock);
    bool ok = joined;
    // A pthread may be joined only once, so a repeated call skips the wait and answers from the
    // flag the first one set.
    if (!joined && !closed) {
        ok = pthread_join(t->thread, nullptr) == 0;
        PlainMutex_lock(&t->lock);
        if (ok) t->joined = true;
        PlainMutex_unlock(&t->lock);
    }
    PlainMutex_unlock(&t->joinLock);
    return ok;
}

void Thread_close(Thread* t) {
    if (!t) return;
    PlainMutex_lock(&t->joinLock);
    PlainMutex_lock(&t->lock);
    // Either a join or a detach gives back the pthread's resources, and the id must not be used
    // after a join, so only an unjoined thread is detached.
    if (!t->joined && !t->closed) pthread_detach(t->thread);
    t->closed = true;
    PlainMutex_unlock(&t->lock);
    PlainMutex_unlock(&t->joinLock);
    // Comes after both unlocks, since it may destroy the two mutexes and free the block.
    Thread_unref(t);
}

uint32_t Thread_currentId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

void Thread_sleepMs(uint32_t milliseconds) {
    // 1500 ms becomes 1 s and 500000000 ns; the remainder stays below the full second that
    // nanosleep refuses in tv_nsec.
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted sleep writes the time left back into ts, so the next round sleeps only the
    // rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool RecursiveMutex_init(RecursiveMutex* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    bool ok = pthread_mutex_init(&mutex->m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}
void RecursiveMutex_destroy(RecursiveMutex* mutex) { pthread_mutex_destroy(&mutex->m); }
void RecursiveMutex_lock(RecursiveMutex* mutex) { pthread_mutex_lock(&mutex->m); }
void RecursiveMutex_unlock(RecursiveMutex* mutex) { pthread_mutex_unlock(&mutex->m); }

bool PlainMutex_init(PlainMutex* mutex) { return pthread_mutex_init(&mutex->m, nullptr) == 0; }
void PlainMutex_destroy(PlainMutex* mutex) { pthread_mutex_destroy(&mutex->m); }
void PlainMutex_lock(PlainMutex* mutex) { pthread_mutex_lock(&mutex->m); }
void PlainMutex_unlock(PlainMutex* mutex) { pthread_mutex_unlock(&mutex->m); }

bool Condition_init(Condition* condition) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Condition_waitMs computes its deadline on this same clock; the two have to match for the
    // timeout to mean anything.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    bool ok = pthread_cond_init(&condition->c, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return ok;
}
void Condition_destroy(Condition* condition) { pthread_cond_destroy(&condition->c); }
void Condition_wait(Condition* condition, PlainMutex* mutex) { pthread_cond_wait(&condition->c, &mutex->m); }

bool Condition_waitMs(Condition* condition, PlainMutex* mutex, uint32_t milliseconds) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Carries a full second: 700000000 ns on the clock plus 600 ms gives 1300000000, kept as one
    // more second and 300000000 ns. pthread_cond_timedwait refuses a tv_nsec of a second or more.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // True also covers a spurious wakeup, so callers have to test their own condition again under
    // the mutex.
    return pthread_cond_timedwait(&condition->c, &mutex->m, &deadline) != ETIMEDOUT;
}
void Condition_signal(Condition* condition) { pthread_cond_signal(&condition->c); }
void Condition_broadcast(Condition* condition) { pthread_cond_broadcast(&condition->c); }

}  // namespace qu::platform

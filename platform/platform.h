// What the engine needs from the operating system, over POSIX: dynamic
// libraries (open, find a symbol, close, the directory of a loaded file),
// threads (start, join, close, id, sleep), recursive and plain mutexes,
// condition variables with timed waits, thread-local keys whose values reach
// a destructor, and clocks (a monotonic counter, the system time, the
// process's user time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace qu::platform {

// ---- Dynamic libraries -------------------------------------------------
void* Library_open(const char* path);              // NULL on failure
void* Library_symbol(void* library, const char* name);
bool Library_close(void* library);
// Directory (no trailing '/') of the loaded file that holds `address`; false
// when it cannot be told or does not fit.
bool Library_directoryOf(const void* address, char* out, size_t capacity);

// ---- Threads -------------------------------------------------------------
struct Thread;                                     // opaque, heap-owned
using ThreadBody = void (*)(void* argument);
Thread* Thread_start(ThreadBody body, void* argument);   // NULL on failure
// Waits for the thread to end; joining an ended (or already joined) thread
// again answers true at once.
bool Thread_join(Thread* thread);
// Releases the handle; a thread not joined yet is detached and runs on.
void Thread_close(Thread* thread);
uint32_t Thread_currentId();
void Thread_sleepMs(uint32_t milliseconds);

// ---- Locks ---------------------------------------------------------------
struct RecursiveMutex { pthread_mutex_t m; };
bool RecursiveMutex_init(RecursiveMutex* mutex);
void RecursiveMutex_destroy(RecursiveMutex* mutex);
void RecursiveMutex_lock(RecursiveMutex* mutex);
void RecursiveMutex_unlock(RecursiveMutex* mutex);

struct PlainMutex { pthread_mutex_t m; };
bool PlainMutex_init(PlainMutex* mutex);
void PlainMutex_destroy(PlainMutex* mutex);
void PlainMutex_lock(PlainMutex* mutex);
void PlainMutex_unlock(PlainMutex* mutex);

// Condition variable timed on the monotonic clock.
struct Condition { pthread_cond_t c; };
bool Condition_init(Condition* condition);
void Condition_destroy(Condition* condition);
void Condition_wait(Condition* condition, PlainMutex* mutex);
// false when the wait timed out.
bool Condition_waitMs(Condition* condition, PlainMutex* mutex, uint32_t milliseconds);
void Condition_signal(Condition* condition);
void Condition_broadcast(Condition* condition);

// ---- Thread-local keys ---------------------------------------------------
// Keys live in one process-wide table, so there is no per-process limit of
// the platform's own. Each thread's value is handed to the key's destructor
// once: when the thread ends, or when the key is deleted, whichever is first.
using KeyDestructor = void (*)(void* value);
bool ThreadKey_create(uint64_t* key, KeyDestructor destructor);
bool ThreadKey_delete(uint64_t key);
bool ThreadKey_set(uint64_t key, void* value);
void* ThreadKey_get(uint64_t key);
// Library unload: drops the process-wide key and every thread's table, so
// that no thread ending later runs code of the unloaded library. Values still
// set are not handed to destructors.
void ThreadKey_shutdown();

// ---- Clocks --------------------------------------------------------------
// Monotonic counter and its frequency, in the manner of a performance counter.
uint64_t Clock_counter();
uint64_t Clock_counterFrequency();
// System time in 100-nanosecond units since 1601-01-01 UTC.
uint64_t Clock_systemTime100ns();
// User-mode processor time of the process in 100-nanosecond units; false when
// the system does not answer.
bool Clock_processUserTime100ns(uint64_t* out);
// Calendar time in whole seconds since 1970, -1 on failure.
int64_t Clock_currentTimeSeconds();

}  // namespace qu::platform

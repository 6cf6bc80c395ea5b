// The lowest layer of an engine (CoreServices, type 0): memory with
// allocation statistics, atomics, time, child engines and the per-thread
// error records.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kCoreServicesTypeId = QU_TYPE_CORE_SERVICES;
constexpr uint32_t kErrorMessageCapacity = 1024;  // 1023 bytes and a NUL

// One per thread and root engine.
struct ErrorRecord {
    EngineCore* engine;  // the root engine the record belongs to and is freed through
    uint32_t code;
    char message[kErrorMessageCapacity];
};

void* CoreServices_allocate(EngineCore* engine, uint64_t size, uint64_t count);
void CoreServices_free(EngineCore* engine, void* memory);
void* CoreServices_reallocate(EngineCore* engine, void* memory, uint64_t size, uint64_t count);
void* CoreServices_allocateZeroed(EngineCore* engine, uint64_t size, uint64_t count);
void CoreServices_swapMemory(EngineCore* engine, void* a, void* b, uint64_t size, uint64_t count);
bool CoreServices_isReadable(EngineCore* engine, const void* memory, uint64_t size);
bool CoreServices_isWritable(EngineCore* engine, void* memory, uint64_t size);
bool CoreServices_compareAndSwap32(EngineCore* engine, uint32_t* target, uint32_t expected, uint32_t desired);
bool CoreServices_compareAndSwap64(EngineCore* engine, uint64_t* target, uint64_t expected, uint64_t desired);
bool CoreServices_compareAndSwapPointer(EngineCore* engine, void** target, void* expected, void* desired);
double CoreServices_processCpuSeconds(EngineCore* engine);
double CoreServices_counterSeconds(EngineCore* engine);
// The format is printed with the engine's printf dialect when it holds a
// '%'; callers with text of their own pass it as the argument of "%s".
void CoreServices_setError(EngineCore* engine, uint32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
uint32_t CoreServices_getError(EngineCore* engine, const char** message);

// Records the code (no message) and answers the failure value, so that a
// failure path reads as one statement: `return Error_fail(engine, code);`
// for false, `Error_fail(engine, code, nullptr)` for a pointer, -1 for a count.
template <class Result = bool>
inline Result Error_fail(EngineCore* engine, uint32_t code, Result failure = Result{}) {
    CoreServices_setError(engine, code, nullptr);
    return failure;
}

// The code of the calling thread's error record for the engine.
uint32_t Error_current(EngineCore* engine);
// Records the code unless the record already holds one: a code that a caller
// callback (or a deeper failure) recorded is more precise and stays.
void Error_recordUnlessHeld(EngineCore* engine, uint32_t code);
// Error_fail for failures that a deeper step may already have explained.
template <class Result = bool>
inline Result Error_failUnlessHeld(EngineCore* engine, uint32_t code, Result failure = Result{}) {
    Error_recordUnlessHeld(engine, code);
    return failure;
}
int64_t CoreServices_currentTime(EngineCore* engine);
EngineCore* CoreServices_createChildEngine(EngineCore* engine);
void CoreServices_destroyChildEngine(EngineCore* engine, EngineCore* child);

// The calling thread's record for the engine's family, created on first use;
// NULL only when it cannot be created.
ErrorRecord* ErrorRecord_get(EngineCore* engine);
// Gives back the calling thread's record of the engine's family at once
// (engine threads do so before they end, while the engine surely lives).
void ErrorRecord_releaseForThread(EngineCore* engine);
// The per-engine state of CoreServices: the thread key of the family's
// error records and the record of the root engine's creating thread.
extern const TypeStateDescriptor ErrorRecord_stateDescriptor;

// Process-wide number of error records whose code is not 0.
uint32_t CoreServices_activeErrorCount();

using ::CoreServicesFunctions;

extern const CoreServicesFunctions CoreServices_functions;
extern const TypeRecord CoreServices_typeRecord;

}  // namespace qu

// The per-engine core: memory functions, allocation statistics, the type
// table, the service dispatch every engine function reaches other services
// through, and the engine mutex.
#pragma once

#include <quillora/quillora.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/thread/thread_service.h"

namespace qu {

// ---- Tagged words ----------------------------------------------------------
// A word that points at a table may carry bit 0: the block is owned by the
// engine and freed with it. Every use clears the bit first.
inline void* TaggedWord_pointer(uintptr_t word) { return reinterpret_cast<void*>(word & ~uintptr_t(1)); }
inline bool TaggedWord_isOwned(uintptr_t word) { return (word & 1u) != 0; }
inline uintptr_t TaggedWord_make(const void* pointer, bool owned) {
    return reinterpret_cast<uintptr_t>(pointer) | (owned ? 1u : 0u);
}

// ---- Service dispatch ------------------------------------------------------
enum ServiceSlot : uint32_t {
    kSlotCoreServices = QU_SLOT_CORE_SERVICES,
    kSlotTypeRegistry = QU_SLOT_TYPE_REGISTRY,
    kSlotObject = QU_SLOT_OBJECT,
    kSlotRefCountedObject = QU_SLOT_REF_COUNTED_OBJECT,
    kSlotReferenceTable = QU_SLOT_REFERENCE_TABLE,
    kSlotObjectReader = QU_SLOT_OBJECT_READER,
    kSlotTextReader = QU_SLOT_TEXT_READER,
    kSlotTextWriter = QU_SLOT_TEXT_WRITER,
    kSlotTextPrinter = QU_SLOT_TEXT_PRINTER,
    kSlotThreadService = QU_SLOT_THREAD_SERVICE,
    kSlotClock = QU_SLOT_CLOCK,
    kSlotEngineString = QU_SLOT_ENGINE_STRING,
    kSlotCharsetRegistry = QU_SLOT_CHARSET_REGISTRY,
    kSlotUnicodeData = QU_SLOT_UNICODE_DATA,
    kSlotCharset = QU_SLOT_CHARSET,
    kSlotMathFunctions = QU_SLOT_MATH_FUNCTIONS,
    kSlotTextUtils = QU_SLOT_TEXT_UTILS,
    kSlotPackedIntArray = QU_SLOT_PACKED_INT_ARRAY,
    kSlotHashService = QU_SLOT_HASH_SERVICE,
    kServiceSlotCount = QU_SERVICE_SLOT_COUNT,
};

using ::ServiceDispatch;

// Stores a slot's table. Every engine creation stores the same tables into
// the shared dispatch that other threads read, so a slot that already holds
// the table is left untouched.
void ServiceDispatch_store(ServiceDispatch* dispatch, ServiceSlot slot, const void* table);

// ---- Engine core -----------------------------------------------------------
enum TypeCacheWord : uint32_t {
    kFileCache = 0,
    kTypeCacheSpare1 = 1,
    kTypeCacheSpare2 = 2,
    kInkCache = 3,
    kJsonCache = 4,
    kDocumentCache = 5,
    kTypeCacheSpare3 = 6,
    kTypeCacheCount = 7,
};

constexpr uint32_t kEngineFlagDefaultEngine = 4;
constexpr uint32_t kEngineFlagNoStatistics = 8;

struct AllocationStatistics {
    uint64_t liveBytes;
    uint64_t peakBytes;
    uint64_t liveBlocks;
    uint64_t allocationCalls;
};
static_assert(sizeof(AllocationStatistics) == 32, "four counters");

struct TypeTableRoot;  // the registry's three-level table

}  // namespace qu

// Global: the public records name it.
struct EngineCore {
    EngineCore* parent;                  // a child engine's parent; all its memory goes there
    uintptr_t services;                  // tagged ServiceDispatch pointer
    uintptr_t typeCaches[qu::kTypeCacheCount];  // tagged tables of public tables
    MemoryFunctions memoryFunctions;     // copy of the record in use
    qu::AllocationStatistics statistics;
    qu::TypeTableRoot* typeTable;        // root of 64 pointers, NULL while empty
    uint32_t flags;
    qu::Mutex mutex;                         // registry completion, handle cache
    void (*threadExitHook)();            // run on every engine thread after its body
    // Threads started for this engine that have not ended yet: the thread
    // service counts up before a start and down as a thread's last step, and
    // destruction waits for 0 before the engine's memory goes.
    uint32_t liveThreads;
};

// Components read the dispatch through the public head of the core.
static_assert(offsetof(EngineCore, parent) == offsetof(EngineCoreHead, parent) &&
                  offsetof(EngineCore, services) == offsetof(EngineCoreHead, services),
              "EngineCore begins with its public head");

namespace qu {

inline ServiceDispatch* EngineCore_dispatch(const EngineCore* engine) {
    return static_cast<ServiceDispatch*>(TaggedWord_pointer(engine->services));
}

template <class Table>
inline const Table* EngineCore_service(const EngineCore* engine, ServiceSlot slot) {
    return static_cast<const Table*>(EngineCore_dispatch(engine)->tables[slot]);
}

// (engine, offered record, dispatched, user) -> record to register, or NULL
// to leave the type out.
using TypeRegistrationHook = const TypeRecord* (*)(EngineCore* engine, const TypeRecord* offered, bool dispatched,
                                                   void* user);

// Allocates, fills and initializes an engine core; NULL on failure.
EngineCore* EngineCore_create(const MemoryFunctions* functions, TypeRegistrationHook hook, void* user);
bool EngineCore_init(EngineCore* core, TypeRegistrationHook hook, void* user);
bool EngineCore_registerBuiltinTypes(EngineCore* core, TypeRegistrationHook hook, void* user);
void EngineCore_destroy(EngineCore* core);
// Frees the owned tagged blocks and the core itself (through the parent for
// a child engine).
void EngineCore_free(EngineCore* core, EngineCore* parent);

// The built-in memory functions (C runtime).
extern const MemoryFunctions EngineCore_defaultMemoryFunctions;

// Root engine of a family (the engine itself when it has no parent).
inline EngineCore* EngineCore_root(EngineCore* engine) {
    while (engine->parent) engine = engine->parent;
    return engine;
}

// Thread accounting used by the thread service and engine destruction.
inline void EngineCore_threadStarted(EngineCore* engine) {
    std::atomic_ref(engine->liveThreads).fetch_add(1u);
}
inline void EngineCore_threadEnded(EngineCore* engine) {
    std::atomic_ref(engine->liveThreads).fetch_sub(1u);
}
// Blocks until every thread started for the engine has ended.
void EngineCore_waitForThreads(EngineCore* engine);

}  // namespace qu

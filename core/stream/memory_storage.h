// The in-memory storage (MemoryStorage, type 51): bytes kept in pages of
// 4096 bytes, so growth never moves stored bytes; every byte between the
// size and the end of the last page is 0xFF.
#pragma once

#include "core/stream/storage.h"

namespace qu {

constexpr uint32_t kMemoryStorageTypeId = QU_TYPE_MEMORY_STORAGE;
constexpr uint64_t kMemoryStoragePageSize = 4096;

struct MemoryStorage {
    Storage base;
    uint8_t** pages;
    uint64_t pageCount;     // pages allocated
    uint64_t pageCapacity;  // entries reserved in pages
    int64_t position;
    int64_t size;  // the highest position a write or a seek reached
};
static_assert(offsetof(MemoryStorage, pages) == 32, "memory storage layout");
static_assert(offsetof(MemoryStorage, size) == 64, "memory storage layout");
static_assert(sizeof(MemoryStorage) == 72, "memory storage layout");

// Construction in memory of the caller's (the storage is then not counted
// by references and goes with InPlace_destroy).
bool MemoryStorage_init(EngineCore* engine, MemoryStorage* storage);

// Free pages the engine keeps for its next storages (at most 256); they
// stay allocated until the engine goes.
uint32_t MemoryStorage_cachedPages(EngineCore* engine);

extern const ClassTable MemoryStorage_classTable;
extern const TypeRecord MemoryStorage_typeRecord;

}  // namespace qu

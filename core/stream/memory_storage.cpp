#include "core/stream/memory_storage.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/in_place.h"
#include "core/thread/thread_service.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

MemoryStorage* self(Storage* storage) { return reinterpret_cast<MemoryStorage*>(storage); }

// ---- Free pages of the engine ------------------------------------------------
// Pages of storages that went are kept for the next ones, up to 1 MB per
// engine, so that a new storage does not fault its memory in again after
// the allocator gave it back to the system. They stay allocated (and
// counted) until the engine goes.
constexpr uint32_t kCachedPages = 256;

struct PageCache {
    const void* publicTable;
    Mutex mutex;
    uint32_t count;
    uint8_t* pages[kCachedPages];
};

PageCache* PageCache_of(EngineCore* engine) {
    return static_cast<PageCache*>(TypeRegistry_find(engine, kMemoryStorageTypeId));
}

// Moves up to n cached pages to `out`; answers how many.
uint64_t PageCache_take(EngineCore* engine, uint8_t** out, uint64_t n) {
    PageCache* cache = PageCache_of(engine);
    if (!cache) return 0;
    MutexGuard guard(&cache->mutex);
    uint64_t taken = n < cache->count ? n : cache->count;
    cache->count -= uint32_t(taken);
    if (taken) std::memcpy(out, cache->pages + cache->count, taken * sizeof *out);
    return taken;
}

// Keeps what fits of the n pages and frees the rest.
void PageCache_give(EngineCore* engine, uint8_t** pages, uint64_t n) {
    uint64_t kept = 0;
    if (PageCache* cache = PageCache_of(engine)) {
        MutexGuard guard(&cache->mutex);
        kept = kCachedPages - cache->count < n ? kCachedPages - cache->count : n;
        if (kept) std::memcpy(cache->pages + cache->count, pages, kept * sizeof *pages);
        cache->count += uint32_t(kept);
    }
    for (uint64_t i = kept; i < n; ++i) CoreServices_free(engine, pages[i]);
}

uint64_t PageCache_stateSize() { return sizeof(PageCache); }

bool PageCache_init(EngineCore*, void* state) {
    auto* cache = static_cast<PageCache*>(state);
    cache->count = 0;
    return Mutex_init(&cache->mutex);
}

void PageCache_fini(EngineCore* engine, void* state) {
    auto* cache = static_cast<PageCache*>(state);
    for (uint32_t i = 0; i < cache->count; ++i) CoreServices_free(engine, cache->pages[i]);
    cache->count = 0;
    Mutex_destroy(&cache->mutex);
}

const TypeStateDescriptor PageCache_descriptor = {PageCache_stateSize, PageCache_init, PageCache_fini, nullptr,
                                                  nullptr};

// Fills the bytes of page `index` outside [skipFrom, skipTo) with 0xFF.
void fillOutside(uint8_t* page, uint64_t index, uint64_t skipFrom, uint64_t skipTo) {
    uint64_t start = index * kMemoryStoragePageSize, end = start + kMemoryStoragePageSize;
    uint64_t from = skipFrom < start ? start : skipFrom > end ? end : skipFrom;
    uint64_t to = skipTo < from ? from : skipTo > end ? end : skipTo;
    std::memset(page, 0xFF, from - start);
    std::memset(page + (to - start), 0xFF, end - to);
}

// Appends pages until `end` bytes are covered; every byte of them holds
// 0xFF but for [skipFrom, skipTo), which the caller is about to write, so
// it is not filled first. On a failure the pages added stay, filled whole
// (they hold 0xFF, as the invariant wants).
bool cover(EngineCore* engine, MemoryStorage* s, int64_t end, uint64_t skipFrom = 0, uint64_t skipTo = 0) {
    uint64_t firstAdded = s->pageCount;
    auto fail = [&] {
        for (uint64_t i = firstAdded; i < s->pageCount; ++i) std::memset(s->pages[i], 0xFF, kMemoryStoragePageSize);
        return false;
    };
    uint64_t needed = (uint64_t(end) + kMemoryStoragePageSize - 1) / kMemoryStoragePageSize;
    if (needed <= s->pageCount) return true;
    // Room for every page pointer at once, then the engine's free pages first.
    if (needed > s->pageCapacity) {
        uint64_t capacity = GrowthRule_capacity(s->pageCapacity, needed);
        void* grown = CoreServices_reallocate(engine, s->pages, sizeof(uint8_t*), capacity);
        if (!grown) return false;
        s->pages = static_cast<uint8_t**>(grown);
        s->pageCapacity = capacity;
    }
    uint64_t cached = PageCache_take(engine, s->pages + s->pageCount, needed - s->pageCount);
    for (uint64_t i = 0; i < cached; ++i, ++s->pageCount)
        fillOutside(s->pages[s->pageCount], s->pageCount, skipFrom, skipTo);
    while (s->pageCount < needed) {
        uint8_t* page = static_cast<uint8_t*>(CoreServices_allocate(engine, kMemoryStoragePageSize, 1));
        if (!page) return fail();
        fillOutside(page, s->pageCount, skipFrom, skipTo);
        s->pages[s->pageCount++] = page;
    }
    return true;
}

// Copies n bytes between the storage at `position` and `outside`, page piece
// by page piece; toStorage selects the direction.
void copyPieces(MemoryStorage* s, uint8_t* outside, const uint8_t* from, uint64_t n, bool toStorage) {
    uint64_t at = static_cast<uint64_t>(s->position);
    while (n > 0) {
        uint64_t offset = at % kMemoryStoragePageSize;
        uint64_t piece = kMemoryStoragePageSize - offset;
        if (piece > n) piece = n;
        uint8_t* page = s->pages[at / kMemoryStoragePageSize] + offset;
        if (toStorage) {
            std::memcpy(page, from, piece);
            from += piece;
        } else if (outside) {
            std::memcpy(outside, page, piece);
            outside += piece;
        }
        at += piece;
        n -= piece;
    }
    s->position = static_cast<int64_t>(at);
}

int64_t MemoryStorage_tell(EngineCore*, Storage* storage) { return self(storage)->position; }

bool MemoryStorage_seek(EngineCore* engine, Storage* storage, int64_t offset, uint32_t whence) {
    MemoryStorage* s = self(storage);
    int64_t target;
    switch (whence) {
        case kSeekFromStart:
            target = offset;
            break;
        case kSeekFromCurrent:
            if (__builtin_add_overflow(s->position, offset, &target)) return Error_fail(engine, QU_ERR_IO_FAILURE);
            break;
        case kSeekBackFromEnd:
            if (__builtin_sub_overflow(s->size, offset, &target)) return Error_fail(engine, QU_ERR_IO_FAILURE);
            break;
        default:
            return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    }
    if (target < 0) return Error_fail(engine, QU_ERR_IO_FAILURE);
    if (target > s->size) {
        if (!cover(engine, s, target)) return false;
        s->size = target;
    }
    s->position = target;
    return true;
}

uint64_t MemoryStorage_read(EngineCore*, Storage* storage, void* buffer, uint64_t n) {
    MemoryStorage* s = self(storage);
    uint64_t available = s->size > s->position ? uint64_t(s->size - s->position) : 0;
    if (n > available) n = available;
    if (n > 0) copyPieces(s, static_cast<uint8_t*>(buffer), nullptr, n, false);
    return n;
}

uint64_t MemoryStorage_write(EngineCore* engine, Storage* storage, const void* bytes, uint64_t n) {
    MemoryStorage* s = self(storage);
    if (n == 0) return 0;
    if (!bytes) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (n > uint64_t(INT64_MAX - s->position)) return Error_fail(engine, QU_ERR_IO_FAILURE);
    int64_t end = s->position + static_cast<int64_t>(n);
    if (end > s->size) {
        if (!cover(engine, s, end, uint64_t(s->position), uint64_t(end))) return 0;
        s->size = end;
    }
    copyPieces(s, nullptr, static_cast<const uint8_t*>(bytes), n, true);
    return n;
}

bool MemoryStorage_flush(EngineCore*, Storage*) { return true; }

void MemoryStorage_destroy(EngineCore* engine, void* object) {
    MemoryStorage* s = static_cast<MemoryStorage*>(object);
    PageCache_give(engine, s->pages, s->pageCount);
    CoreServices_free(engine, s->pages);
    s->pages = nullptr;
    s->pageCount = s->pageCapacity = 0;
    Storage_destroy(engine, object);
}

bool MemoryStorage_construct(EngineCore* engine, void* object) {
    if (!Storage_construct(engine, object)) return false;
    MemoryStorage* s = static_cast<MemoryStorage*>(object);
    s->pages = nullptr;
    s->pageCount = s->pageCapacity = 0;
    s->position = s->size = 0;
    return true;
}

const StorageMethods MemoryStorage_methods = {
    {MemoryStorage_destroy, &MemoryStorage_typeRecord},
    MemoryStorage_tell,
    MemoryStorage_seek,
    MemoryStorage_read,
    MemoryStorage_write,
    MemoryStorage_flush,
};
const ConstructorTable MemoryStorage_constructors = {MemoryStorage_construct, nullptr, nullptr};

}  // namespace

uint32_t MemoryStorage_cachedPages(EngineCore* engine) {
    PageCache* cache = PageCache_of(engine);
    if (!cache) return 0;
    MutexGuard guard(&cache->mutex);
    return cache->count;
}

bool MemoryStorage_init(EngineCore* engine, MemoryStorage* storage) {
    return InPlace_construct(engine, storage, sizeof *storage, &MemoryStorage_classTable);
}

const ClassTable MemoryStorage_classTable =
    ClassKit_table(ClassKit_instanceSize<MemoryStorage>, &MemoryStorage_methods.header, &MemoryStorage_constructors);

const TypeRecord MemoryStorage_typeRecord =
    ClassKit_class(kMemoryStorageTypeId, kStorageTypeId, &MemoryStorage_classTable,
                   {.stateDescriptor = &PageCache_descriptor});

}  // namespace qu

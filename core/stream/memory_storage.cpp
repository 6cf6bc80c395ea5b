#include "core/stream/memory_storage.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/in_place.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

MemoryStorage* self(Storage* storage) { return reinterpret_cast<MemoryStorage*>(storage); }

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
    while (uint64_t(end) > s->pageCount * kMemoryStoragePageSize) {
        uint8_t* page = static_cast<uint8_t*>(CoreServices_allocate(engine, kMemoryStoragePageSize, 1));
        if (!page) return fail();
        fillOutside(page, s->pageCount, skipFrom, skipTo);
        if (s->pageCount == s->pageCapacity) {
            uint64_t capacity = GrowthRule_capacity(s->pageCapacity, s->pageCount + 1);
            void* grown = CoreServices_reallocate(engine, s->pages, sizeof(uint8_t*), capacity);
            if (!grown) {
                CoreServices_free(engine, page);
                return fail();
            }
            s->pages = static_cast<uint8_t**>(grown);
            s->pageCapacity = capacity;
        }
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
    for (uint64_t i = 0; i < s->pageCount; ++i) CoreServices_free(engine, s->pages[i]);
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

bool MemoryStorage_init(EngineCore* engine, MemoryStorage* storage) {
    return InPlace_construct(engine, storage, sizeof *storage, &MemoryStorage_classTable);
}

const ClassTable MemoryStorage_classTable =
    ClassKit_table(ClassKit_instanceSize<MemoryStorage>, &MemoryStorage_methods.header, &MemoryStorage_constructors);

const TypeRecord MemoryStorage_typeRecord =
    ClassKit_class(kMemoryStorageTypeId, kStorageTypeId, &MemoryStorage_classTable);

}  // namespace qu

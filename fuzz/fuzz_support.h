// What the fuzz targets share: one engine over the C allocator for the whole
// run, a check that stops the run with a message, and a reader of the input
// as a sequence of choices.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

#include "core/engine/core_services.h"
#include "core/engine/default_engine.h"
#include "core/engine/engine_core.h"
#include "core/engine/engine_handle.h"
#include "core/object/in_place.h"
#include "core/object/reference_table.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/callback_stream.h"
#include "core/stream/memory_storage.h"
#include "io/media/media_registry.h"
#include "core/stream/memory_stream.h"
#include "library/engine_create.h"

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace qu::fuzz {

using Bytes = std::vector<uint8_t>;
using CodePoints = std::vector<uint32_t>;

inline void* Memory_allocateZeroed(uint64_t count, uint64_t size) { return std::calloc(count, size); }
inline void Memory_free(void* block) { std::free(block); }
inline void* Memory_allocate(uint64_t size) { return std::malloc(size); }
inline void* Memory_reallocate(void* block, uint64_t size) { return std::realloc(block, size); }
inline uint64_t Memory_blockSize(void* block) { return malloc_usable_size(block); }

// Made on first use and kept: creating an engine per input would be most of
// the run. It is made as quCreateEngine makes one (every module's types, a
// default charset), so each target also checks that path. Targets leave it
// as they found it (nothing held, no error).
inline EngineCore* Fuzz_engine() {
    static const MemoryFunctions functions = {1, 0, Memory_allocateZeroed, Memory_free, Memory_allocate,
                                              Memory_reallocate, Memory_blockSize};
    // Held here for the whole run, so the leak checker sees it in use.
    static EngineHandleObject* handleObject = [] {
        ObjectReference* handle = Engine_create(QU_ENGINE_VERSION, nullptr, 0, &functions);
        FUZZ_CHECK(handle != nullptr);
        EngineHandleObject* object = EngineHandleObject_cast(ReferenceTable_resolve(DefaultEngine_core(), handle));
        FUZZ_CHECK(object != nullptr && object->core != nullptr);
        // The engine's default media registry lives as long as the engine:
        // made here, it is no growth that a target would see as lost.
        FUZZ_CHECK(qu::MediaRegistry_getDefault(object->core) != nullptr);
        return object;
    }();
    return handleObject->core;
}

// Values in hexadecimal on stderr, to show what a failed check compared.
template <typename T>
void Fuzz_print(const char* label, const std::vector<T>& values) {
    std::fprintf(stderr, "%s (%zu):", label, values.size());
    for (T v : values) std::fprintf(stderr, " %llX", static_cast<unsigned long long>(v));
    std::fprintf(stderr, "\n");
}

// A copy of bytes on the heap in a block of exactly their size, so that a
// read past their end is a finding.
class HeapCopy {
public:
    HeapCopy(const uint8_t* data, size_t size) : size_(size) {
        bytes_ = static_cast<uint8_t*>(std::malloc(size ? size : 1));
        if (size) std::memcpy(bytes_, data, size);
    }
    explicit HeapCopy(const std::vector<uint8_t>& bytes) : HeapCopy(bytes.data(), bytes.size()) {}
    ~HeapCopy() { std::free(bytes_); }
    HeapCopy(const HeapCopy&) = delete;
    HeapCopy& operator=(const HeapCopy&) = delete;
    uint8_t* bytes() const { return bytes_; }
    size_t size() const { return size_; }
    char* start() const { return reinterpret_cast<char*>(bytes_); }
    char* end() const { return start() + size_; }

private:
    uint8_t* bytes_;
    size_t size_;
};

// An object record in memory loaded, or NULL with the reason recorded.
inline void* Fuzz_loadObject(EngineCore* engine, const std::vector<uint8_t>& bytes) {
    MemoryInputStream in;
    FUZZ_CHECK(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
    void* object = ObjectReader_loadObject(engine, &in.base, 0);
    InPlace_destroy(engine, &in);
    return object;
}

inline uint64_t Fuzz_appendBytes(const void* bytes, uint64_t n, void* context) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
    return n;
}

// The object's record as the writer makes it with these flags, through a
// callback stream; storing must succeed.
inline std::vector<uint8_t> Fuzz_storeObject(EngineCore* engine, void* object, uint64_t flags) {
    std::vector<uint8_t> out;
    StreamCallbackParams params = {reinterpret_cast<void*>(&Fuzz_appendBytes), &out};
    CallbackOutputStream stream;
    FUZZ_CHECK(InPlace_constructWith(engine, &stream, sizeof stream, &CallbackOutputStream_classTable, &params,
                                     sizeof params));
    FUZZ_CHECK(ObjectWriter_storeObject(engine, &stream.base, object, flags));
    InPlace_destroy(engine, &stream);
    return out;
}

// Bytes the engine holds now; a target checks it is back where it was.
// Live bytes less the free storage pages the engine keeps for reuse: those
// belong to no object.
inline uint64_t Fuzz_liveBytes(EngineCore* engine) {
    return engine->statistics.liveBytes - uint64_t(qu::MemoryStorage_cachedPages(engine)) * qu::kMemoryStoragePageSize;
}

// The input read front to back as small decisions; past its end every
// answer is 0.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    size_t left() const { return size_ - at_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t below(uint32_t n) { return n ? byte() % n : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    // Up to n of the remaining bytes.
    Bytes take(size_t n) {
        if (n > left()) n = left();
        Bytes out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    Bytes rest() { return take(left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace qu::fuzz

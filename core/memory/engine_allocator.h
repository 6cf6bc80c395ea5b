// A standard-library allocator over the engine allocator, so containers that
// engine code keeps count in the engine's statistics and obey its memory
// functions and limits. A refused allocation throws std::bad_alloc: catch it
// inside the function that owns the container (exceptions never leave
// through the C boundary) and record QU_ERR_OUT_OF_MEMORY there.
#pragma once

#include "core/engine/core_services.h"

#include <cstddef>
#include <new>
#include <vector>

namespace qu {

template <class T>
struct EngineAllocator {
    using value_type = T;

    EngineCore* engine;

    explicit EngineAllocator(EngineCore* owner) noexcept : engine(owner) {}
    template <class U>
    EngineAllocator(const EngineAllocator<U>& other) noexcept : engine(other.engine) {}

    T* allocate(std::size_t count) {
        void* memory = CoreServices_allocate(engine, sizeof(T), count);
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) noexcept { CoreServices_free(engine, memory); }

    template <class U>
    bool operator==(const EngineAllocator<U>& other) const noexcept { return engine == other.engine; }
};

template <class T>
using EngineVector = std::vector<T, EngineAllocator<T>>;

}  // namespace qu

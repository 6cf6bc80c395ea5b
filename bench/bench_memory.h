// Memory functions of the benchmarks' engines: the C allocator, with block
// sizes for the engine's statistics.
#pragma once

#include <malloc.h>

#include <cstdlib>

#include <quillora/quillora.h>

namespace qu::bench {

inline void* Bench_allocateZeroed(uint64_t count, uint64_t size) { return std::calloc(count, size); }
inline void* Bench_allocate(uint64_t size) { return std::malloc(size); }
inline void* Bench_reallocate(void* block, uint64_t size) { return std::realloc(block, size); }
inline uint64_t Bench_blockSize(void* block) { return malloc_usable_size(block); }
inline const MemoryFunctions kBenchMemory = {1, 0, Bench_allocateZeroed, std::free, Bench_allocate, Bench_reallocate,
                                             Bench_blockSize};

}  // namespace qu::bench

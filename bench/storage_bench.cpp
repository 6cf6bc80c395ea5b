// A new 1 MB memory storage written, against malloc + memcpy of 1 MB, one
// thread. The program holds nothing else, and ours runs first: its figure
// is what a fresh program sees, not one helped by the thresholds that
// glibc raises once it has freed a large block (run each side alone with
// --benchmark_filter for a fresh process on both). Ratios are peer time /
// our time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/engine/engine_core.h"
#include "core/object/in_place.h"
#include "core/stream/memory_storage.h"

namespace qu {
namespace {

EngineCore* benchEngine() {
    static EngineCore* engine = EngineCore_create(&EngineCore_defaultMemoryFunctions, nullptr, nullptr);
    return engine;
}

const std::vector<uint8_t> kMegabyte(1 << 20, 0x5A);

void BM_StorageWrite_Ours(benchmark::State& state) {
    for (auto _ : state) {
        MemoryStorage storage{};
        MemoryStorage_init(benchEngine(), &storage);
        Storage_write(benchEngine(), &storage.base, kMegabyte.data(), kMegabyte.size());
        benchmark::DoNotOptimize(storage.pages);
        InPlace_destroy(benchEngine(), &storage);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMegabyte.size()));
}
void BM_StorageWrite_MallocMemcpy(benchmark::State& state) {
    for (auto _ : state) {
        auto* copy = static_cast<uint8_t*>(std::malloc(kMegabyte.size()));
        std::memcpy(copy, kMegabyte.data(), kMegabyte.size());
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMegabyte.size()));
}
BENCHMARK(BM_StorageWrite_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StorageWrite_MallocMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qu

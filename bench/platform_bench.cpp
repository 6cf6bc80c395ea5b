/*
 * Times ThreadKey_get on a key that already holds a non-null pointer; creating and deleting it
 * stay untimed.
 */
#include "platform/platform.h"

#include <benchmark/benchmark.h>

using namespace qu::platform;

static void BM_ThreadKeyGet(benchmark::State& state) {
    uint64_t key;
    ThreadKey_create(&key, nullptr);
    ThreadKey_set(key, &key);
    for (auto _ : state) benchmark::DoNotOptimize(ThreadKey_get(key));
    ThreadKey_delete(key);
}
BENCHMARK(BM_ThreadKeyGet);

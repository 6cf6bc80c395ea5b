// Packed-array runs against a straightforward shift-and-mask loop over a
// std::vector<uint32_t>, and the fixed-point math functions and fastExp
// against glibc's expf, tanhf and exp. Ratios: peer time / our time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/math/math_functions.h"
#include "base/packed/packed_int_array.h"
#include "core/engine/engine_core.h"

namespace {

using namespace qu;

// The first half times whole-array reads and writes of packed integers at several bit widths; the
// second half times one function call per argument over a fixed table of inputs. Both sides of a
// pair get their data from the same helper, someValues for the runs and arguments for the math, so
// they differ in the work done and not in the input. Data is prepared before the timing loop, and
// each loop ends by making its result visible to the optimizer. The benchmarks that need an engine
// share the one that engine() creates.
constexpr uint32_t kCount = 1 << 16;

// Created on the first call and kept for the rest of the process, so creating it falls outside the
// timing loops, whose callers fetch it beforehand or have already used it in setup.
EngineCore* engine() {
    static EngineCore* e = EngineCore_create(nullptr, nullptr, nullptr);
    return e;
}

// Shifting a 32-bit value by 32 is undefined, so full width gets its own branch. Five bits give (1
// << 5) - 1 = 31.
uint32_t maskOf(uint32_t bits) { return bits >= 32 ? ~0u : (1u << bits) - 1u; }

// The peer: every value found and written on its own.
struct NaivePacked {
    uint32_t bits;
    std::vector<uint32_t> words;
    // The bit count is rounded up to whole words, then one spare word is added because get and set
    // touch words[w + 1] even for the last value. With 5 bits and 65536 values that is 10240 + 1
    // words; the last value starts at bit 327675, in word 10239, and the spare is word 10240.
    NaivePacked(uint32_t b, uint32_t count) : bits(b), words((uint64_t(b) * count + 31) / 32 + 1) {}
    // Joins two neighbouring words so that a value crossing a word border comes out with one
    // shift. With 5 bits, value 6 starts at bit 30: two bits come from word 0 and three from word
    // 1.
    uint32_t get(uint32_t i) const {
        const uint64_t bit = uint64_t(i) * bits;
        const uint32_t w = uint32_t(bit >> 5), off = uint32_t(bit & 31);
        uint64_t pair = words[w] | (uint64_t(words[w + 1]) << 32);
        return uint32_t(pair >> off) & maskOf(bits);
    }
    void set(uint32_t i, uint32_t v) {
        const uint64_t bit = uint64_t(i) * bits;
        const uint32_t w = uint32_t(bit >> 5), off = uint32_t(bit & 31);
        // The offset is at most 31 and the width at most 32, so the shifted mask ends within 63
        // bits and fits the pair.
        const uint64_t mask = uint64_t(maskOf(bits)) << off;
        uint64_t pair = words[w] | (uint64_t(words[w + 1]) << 32);
        // Clears the old field, then inserts the new one. The input is cut to the width first,
        // since someValues delivers full 32-bit numbers whose upper bits would otherwise run into
        // the next values.
        pair = (pair & ~mask) | ((uint64_t(v & maskOf(bits)) << off) & mask);
        words[w] = uint32_t(pair);
        words[w + 1] = uint32_t(pair >> 32);
    }
};

std::vector<uint32_t> someValues() {
    // The fixed seed gives each caller the same sequence, so both sides store equal values.
    std::mt19937 random(1);
    std::vector<uint32_t> v(kCount);
    for (uint32_t& x : v) x = random();
    return v;
}

void BM_PackedGetRun(benchmark::State& state) {
    const uint32_t bits = uint32_t(state.range(0));
    PackedIntArray* a = PackedIntArray_create(engine(), uint8_t(bits), kCount);
    const std::vector<uint32_t> values = someValues();
    // Filled once ahead of the loop, so only reading is timed.
    PackedIntArray_setRun(engine(), a, 0, values.data(), kCount);
    std::vector<uint32_t> out(kCount);
    for (auto _ : state) {
        PackedIntArray_getRun(engine(), a, 0, out.data(), kCount);
        // Together with ClobberMemory this makes the compiler treat the output buffer as read, so
        // it can't drop the stores or merge passes.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
    PackedIntArray_free(engine(), a);
}

void BM_NaiveGetRun(benchmark::State& state) {
    const uint32_t bits = uint32_t(state.range(0));
    NaivePacked a(bits, kCount);
    const std::vector<uint32_t> values = someValues();
    for (uint32_t i = 0; i < kCount; ++i) a.set(i, values[i]);
    std::vector<uint32_t> out(kCount);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kCount; ++i) out[i] = a.get(i);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void BM_PackedSetRun(benchmark::State& state) {
    const uint32_t bits = uint32_t(state.range(0));
    PackedIntArray* a = PackedIntArray_create(engine(), uint8_t(bits), kCount);
    const std::vector<uint32_t> values = someValues();
    for (auto _ : state) {
        // Each pass writes the same values over the same range, so the array's contents don't
        // change after the first pass.
        PackedIntArray_setRun(engine(), a, 0, values.data(), kCount);
        benchmark::DoNotOptimize(a);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
    PackedIntArray_free(engine(), a);
}

void BM_NaiveSetRun(benchmark::State& state) {
    const uint32_t bits = uint32_t(state.range(0));
    NaivePacked a(bits, kCount);
    const std::vector<uint32_t> values = someValues();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kCount; ++i) a.set(i, values[i]);
        benchmark::DoNotOptimize(a.words.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

// The widths reach the benchmarks as state.range(0). At 1 and 32 bits no value crosses a word
// border; 5, 12, 17 and 31 don't divide 32, so some of their values do.
#define WIDTHS ->Arg(1)->Arg(5)->Arg(12)->Arg(17)->Arg(31)->Arg(32)
BENCHMARK(BM_PackedGetRun) WIDTHS;
BENCHMARK(BM_NaiveGetRun) WIDTHS;
BENCHMARK(BM_PackedSetRun) WIDTHS;
BENCHMARK(BM_NaiveSetRun) WIDTHS;

// ---- Math: 4096 arguments per iteration --------------------------------------

constexpr int kArguments = 4096;

// Arguments over (-1.9, 1.9), as floats for the peers and in each fixed-point
// function's own units for ours.
template <class T>
std::vector<T> arguments(float scale) {
    std::vector<T> in(kArguments);
    // The value is computed in float and then converted to T, which for integers cuts toward zero.
    // With scale 4084.4 the first argument is -1.9 * 4084.4, about -7760.4, stored as -7760. The
    // middle one, i = 2048, lies at about 0.
    for (int i = 0; i < kArguments; ++i) in[i] = T((-1.9f + 3.8f * i / kArguments) * scale);
    return in;
}

template <class T, class Compute>
void overArguments(benchmark::State& state, const std::vector<T>& in, Compute compute) {
    for (auto _ : state) {
        // The sum has the type compute returns, and handing it to DoNotOptimize keeps the calls
        // from being removed. The addition is part of the measured time on both sides.
        decltype(compute(in[0])) sum = 0;
        for (int i = 0; i < kArguments; ++i) sum += compute(in[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kArguments);
}

// Fixed-point arguments: 351 / 22 index steps per unit, 2^8 below one step.
void BM_FixedExp(benchmark::State& state) {
    EngineCore* e = engine();
    // The scale is 351 * 256 / 22, about 4084.4. Negative arguments wrap when cast to uint32_t, so
    // -7760 is passed as 4294959536.
    overArguments(state, arguments<int32_t>(4084.4f),
                  [e](int32_t x) { return MathFunctions_fixedExp(e, uint32_t(x), 8, 351u << 8); });
}
void BM_Expf(benchmark::State& state) {
    // A float argument selects the float overload of std::exp, so this stays in single precision.
    overArguments(state, arguments<float>(1.0f), [](float x) { return std::exp(x); });
}
void BM_FixedTanh(benchmark::State& state) {
    EngineCore* e = engine();
    overArguments(state, arguments<int32_t>(4011.0f), [e](int32_t x) { return MathFunctions_fixedTanh(e, x, 8); });
}
void BM_Tanhf(benchmark::State& state) {
    overArguments(state, arguments<float>(1.0f), [](float x) { return std::tanh(x); });
}
void BM_FixedSigmoid(benchmark::State& state) {
    EngineCore* e = engine();
    overArguments(state, arguments<int32_t>(4064.0f),
                  [e](int32_t x) { return MathFunctions_fixedSigmoid(e, x, 8); });
}
void BM_SigmoidWithExpf(benchmark::State& state) {
    // The peer also pays for a negation, an addition and a division around the exponential.
    overArguments(state, arguments<float>(1.0f), [](float x) { return 1.0f / (1.0f + std::exp(-x)); });
}
void BM_FastExp(benchmark::State& state) {
    EngineCore* e = engine();
    // The inputs are float results widened to double, identical to those BM_Exp receives.
    overArguments(state, arguments<double>(1.0f), [e](double x) { return MathFunctions_fastExp(e, x); });
}
void BM_Exp(benchmark::State& state) {
    overArguments(state, arguments<double>(1.0f), [](double x) { return std::exp(x); });
}

BENCHMARK(BM_FixedExp);
BENCHMARK(BM_Expf);
BENCHMARK(BM_FixedTanh);
BENCHMARK(BM_Tanhf);
BENCHMARK(BM_FixedSigmoid);
BENCHMARK(BM_SigmoidWithExpf);
BENCHMARK(BM_FastExp);
BENCHMARK(BM_Exp);

}  // namespace

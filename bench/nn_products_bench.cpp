// Speed of the matrix-vector products (slot 4 and the single products) at
// every kernel level, beside OpenBLAS sgemv on one thread with the same
// shapes. Reports GFLOP/s and the bytes of weights streamed per second.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <vector>

#include "core/engine/engine_core.h"
#include "nn/kernels/kernel_binding.h"
#include "nn/layout/neural_layout.h"
#include "nn/kernels/simd_level.h"

namespace {

using namespace qu;

constexpr int kSizes[] = {64, 128, 256, 512, 1024};  // rows x (size + 1) columns

// The planes come from an engine's allocator, as in a network.
EngineCore* benchEngine() {
    static EngineCore* engine = EngineCore_create(&EngineCore_defaultMemoryFunctions, nullptr, nullptr);
    return engine;
}

// After bind, k points at the two arrays in this same struct, so a bound object must not be copied
// or moved: the copy would still point into the old one.
struct Kernels {
    NeuralKernels k{};
    int32_t width = 0;
    NeuralActivationFn activations[3] = {};
    NeuralDerivativeFn derivatives[3] = {};
    // Returns false when the level cannot be selected or the binding fails. On success width holds
    // the vector width that blocks and outputs must be laid out with.
    bool bind(uint32_t level) {
        uint32_t chosen;
        if (!NeuralSimd_selectLevel(level, &chosen)) return false;
        // One entry for each of the three layers, matching layerCount and the length of the two
        // function arrays.
        const uint32_t kinds[3] = {0, 1, 0};
        NeuralNetConfig config{};
        config.layerCount = 3;
        config.activationKinds = kinds;
        config.gateActivation = 2;
        k.layerActivations = activations;
        k.layerDerivatives = derivatives;
        return NeuralKernels_bind(&k, &width, chosen, &config);
    }
};

// A weight block of rows x padded(units) and its input vector, random values.
struct Block {
    NeuralVector in{};
    NeuralMatrix m{};
    int32_t stride = 0;
    Block(int32_t units, int32_t rows, int32_t width) {
        // The vector is set up first because its padded length becomes the row stride of the
        // matrix.
        NeuralVector_init(benchEngine(), &in, units, width, false);
        stride = in.padded;
        NeuralMatrix_init(benchEngine(), &m, static_cast<int64_t>(rows) * stride, width, false);
        RandomState r;
        RandomService_seed(benchEngine(), &r, 1);
        for (int32_t j = 0; j < units; ++j) in.outputs[j] = RandomService_uniform(benchEngine(), &r) - 0.5f;
        // The column loop runs through units itself, so each row gets units + 1 weights, the last
        // for the bias: 65 at 64 units. Padding after that is not written here, though it counts
        // as streamed bytes.
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j <= units; ++j)
                m.weights[static_cast<int64_t>(i) * stride + j] = RandomService_uniform(benchEngine(), &r) - 0.5f;
    }
    ~Block() {
        NeuralVector_free(benchEngine(), &in);
        NeuralMatrix_free(benchEngine(), &m);
    }
};

// Counts a multiply and an add for each weight: 64 rows of 65 columns make 4,160 weights and 8,320
// operations per call. The caller passes streamedFloats separately because padded rows are longer
// than the columns that count as work.
void report(benchmark::State& state, int64_t rows, int64_t cols, int64_t streamedFloats) {
    state.counters["GFLOP/s"] =
        benchmark::Counter(2.0 * static_cast<double>(rows * cols) * state.iterations() * 1e-9,
                           benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * streamedFloats * static_cast<int64_t>(sizeof(float)));
}

void BM_MatVec(benchmark::State& state) {
    const uint32_t level = static_cast<uint32_t>(state.range(0));
    const int32_t n = static_cast<int32_t>(state.range(1));
    Kernels k;
    // Leaves before anything is allocated, so a level the machine lacks shows up as a skipped run.
    if (!k.bind(level)) return state.SkipWithError("level not available");
    Block b(n, n, k.width);
    NeuralVector out{};
    NeuralVector_init(benchEngine(), &out, n, k.width, false);
    for (auto _ : state) {
        // The weights and the output must share the width from bind, since the kernel gets no
        // sizes beyond what the vectors carry.
        k.k.matVec(&b.in, &out, b.m.weights);
        benchmark::DoNotOptimize(out.sums);
        // Makes the compiler treat memory as read and changed, so the stores to the sums are not
        // dropped or moved out of the loop.
        benchmark::ClobberMemory();
    }
    report(state, n, n + 1, static_cast<int64_t>(n) * b.stride);
    // Block frees its own vector and matrix, but out is a plain struct and has to be freed by
    // hand.
    NeuralVector_free(benchEngine(), &out);
}

// Slot 4: an input block and a recurrent block into the same sums.
void BM_MatVec2(benchmark::State& state) {
    const uint32_t level = static_cast<uint32_t>(state.range(0));
    const int32_t n = static_cast<int32_t>(state.range(1));
    Kernels k;
    if (!k.bind(level)) return state.SkipWithError("level not available");
    // Both blocks seed their generator with 1, so they hold equal values, but at separate
    // addresses: the kernel still streams two matrices.
    Block input(n, n, k.width), recurrent(n, n, k.width);
    NeuralVector out{};
    NeuralVector_init(benchEngine(), &out, n, k.width, false);
    for (auto _ : state) {
        k.k.matVec2(&out, &input.in, &recurrent.in, input.m.weights, recurrent.m.weights);
        benchmark::DoNotOptimize(out.sums);
        benchmark::ClobberMemory();
    }
    // Two blocks of n rows count as 2n rows of work.
    report(state, 2 * n, n + 1, 2 * static_cast<int64_t>(n) * input.stride);
    NeuralVector_free(benchEngine(), &out);
}

struct BlasBlock {
    std::vector<float> a, x, y;
    // Rows are packed without padding, so the leading dimension passed to sgemv is the column
    // count.
    BlasBlock(int rows, int cols) : a(static_cast<size_t>(rows) * cols), x(cols), y(rows) {
        RandomState r;
        RandomService_seed(benchEngine(), &r, 1);
        for (float& v : a) v = RandomService_uniform(benchEngine(), &r) - 0.5f;
        for (float& v : x) v = RandomService_uniform(benchEngine(), &r) - 0.5f;
    }
};

void BM_OpenBlasSgemv(benchmark::State& state) {
    openblas_set_num_threads(1);
    const int n = static_cast<int>(state.range(0));
    BlasBlock b(n, n + 1);
    for (auto _ : state) {
        // A beta of 0 overwrites y, so results do not pile up between passes. The extra column
        // stands for the bias weight.
        cblas_sgemv(CblasRowMajor, CblasNoTrans, n, n + 1, 1.0f, b.a.data(), n + 1, b.x.data(), 1, 0.0f, b.y.data(), 1);
        benchmark::DoNotOptimize(b.y.data());
        benchmark::ClobberMemory();
    }
    // With no padding, the floats streamed equal the weights counted as work.
    report(state, n, n + 1, static_cast<int64_t>(n) * (n + 1));
}

void BM_OpenBlasSgemv2(benchmark::State& state) {
    openblas_set_num_threads(1);
    const int n = static_cast<int>(state.range(0));
    BlasBlock input(n, n + 1), recurrent(n, n + 1);
    for (auto _ : state) {
        cblas_sgemv(CblasRowMajor, CblasNoTrans, n, n + 1, 1.0f, input.a.data(), n + 1, input.x.data(), 1, 0.0f,
                    input.y.data(), 1);
        // A beta of 1 adds this product to the one just written to input.y, as matVec2 gathers two
        // blocks in the same sums. Swapping the beta values would lose the first product.
        cblas_sgemv(CblasRowMajor, CblasNoTrans, n, n + 1, 1.0f, recurrent.a.data(), n + 1, recurrent.x.data(), 1,
                    1.0f, input.y.data(), 1);
        benchmark::DoNotOptimize(input.y.data());
        benchmark::ClobberMemory();
    }
    report(state, 2 * n, n + 1, 2 * static_cast<int64_t>(n) * (n + 1));
}

void levelsAndSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"level", "n"});
    // Four levels by five sizes give 20 runs; those whose level is not available report the skip
    // message.
    for (int level = 1; level <= 4; ++level)
        for (int n : kSizes) b->Args({level, n});
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n"});
    for (int n : kSizes) b->Args({n});
}

BENCHMARK(BM_MatVec)->Apply(levelsAndSizes);
BENCHMARK(BM_OpenBlasSgemv)->Apply(sizes);
BENCHMARK(BM_MatVec2)->Apply(levelsAndSizes);
BENCHMARK(BM_OpenBlasSgemv2)->Apply(sizes);

}  // namespace

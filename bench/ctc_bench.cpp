// Speed of the CTC routines of both forms, the loss alone (scoring) and the
// loss with every frame's deltas (training), beside torch::ctc_loss forward
// and forward + backward on the same outputs (both sides take their
// logarithms inside the timed loop), one thread. Shapes: T = 200,
// K = 100, L = 40 and T = 1000, K = 500, L = 150, with outputs that favour
// one alignment so that the loss stays under the cap. Every program runs in
// the floating-point mode of the network's numeric methods (flush-to-zero,
// denormals-are-zero), the routines' callers, torch included.
#include <benchmark/benchmark.h>
#include <torch/torch.h>
#include <xmmintrin.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "nn/ctc/neural_ctc.h"

namespace {

using namespace qu;

struct Shape {
    int32_t T, K, L;
};
constexpr Shape kShapes[] = {{200, 100, 40}, {1000, 500, 150}};

EngineCore* benchEngine() {
    static EngineCore* engine = EngineCore_create(&EngineCore_defaultMemoryFunctions, nullptr, nullptr);
    return engine;
}

// Softmax outputs of random logits, the classes of one alignment raised, and
// the network view over them.
struct Problem {
    int32_t T, K;
    std::vector<uint32_t> labels;
    std::vector<float> planes;
    std::vector<NeuralVector> frames;
    void* scratch = nullptr;
    int32_t scratchBytes = 0;
    NeuralCtcNet net{};

    explicit Problem(const Shape& shape) : T(shape.T), K(shape.K), labels(shape.L) {
        std::mt19937 rng(5);
        std::uniform_int_distribution<uint32_t> pick(0, static_cast<uint32_t>(K - 2));
        for (uint32_t& l : labels) l = pick(rng);
        std::vector<uint32_t> aligned(T, static_cast<uint32_t>(K - 1));
        for (int64_t i = 0; i < shape.L; ++i) aligned[(2 * i + 1) * T / (2 * shape.L)] = labels[i];
        const int32_t padded = K + 1;
        planes.assign(static_cast<size_t>(T) * 3 * padded, 0.0f);
        frames.resize(T);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::vector<double> row(K);
        for (int32_t t = 0; t < T; ++t) {
            float* base = planes.data() + static_cast<size_t>(t) * 3 * padded;
            frames[t] = NeuralVector{base, base + padded, base + 2 * padded, K, padded};
            double sum = 0;
            for (int32_t k = 0; k < K; ++k) row[k] = noise(rng) + (static_cast<uint32_t>(k) == aligned[t] ? 9.0 : 0.0);
            for (int32_t k = 0; k < K; ++k) sum += std::exp(row[k]);
            for (int32_t k = 0; k < K; ++k) frames[t].outputs[k] = static_cast<float>(std::exp(row[k]) / sum);
        }
        net = NeuralCtcNet{frames.data(), T, K, &scratch, &scratchBytes};
    }
    ~Problem() { CoreServices_free(benchEngine(), scratch); }

    // The outputs as a (T, 1, K) tensor: torch takes their logarithms in
    // its loop, as our routines do in theirs.
    torch::Tensor probabilities() const {
        torch::Tensor out = torch::empty({T, 1, K}, torch::kFloat);
        auto a = out.accessor<float, 3>();
        for (int32_t t = 0; t < T; ++t)
            for (int32_t k = 0; k < K; ++k) a[t][0][k] = frames[t].outputs[k];
        return out;
    }
    torch::Tensor targets() const {
        torch::Tensor out = torch::empty({1, static_cast<int64_t>(labels.size())}, torch::kLong);
        for (size_t i = 0; i < labels.size(); ++i) out[0][static_cast<int64_t>(i)] = static_cast<int64_t>(labels[i]);
        return out;
    }
};

// The network methods' MXCSR bits for the benchmark's lifetime.
class NumericMode {
public:
    NumericMode() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8940u); }
    ~NumericMode() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

using Routine = bool (*)(EngineCore*, const NeuralCtcNet*, const uint32_t*, int32_t, double*);

void runRoutine(benchmark::State& state, Routine routine) {
    Problem p(kShapes[state.range(0)]);
    NumericMode mode;
    double loss = 0;
    for (auto _ : state) {
        if (!routine(benchEngine(), &p.net, p.labels.data(), static_cast<int32_t>(p.labels.size()), &loss))
            state.SkipWithError("the routine failed");
        benchmark::DoNotOptimize(loss);
    }
    state.counters["loss"] = loss;
}

void runTorch(benchmark::State& state, bool backward) {
    torch::set_num_threads(1);
    Problem p(kShapes[state.range(0)]);
    NumericMode mode;
    torch::Tensor probabilities = p.probabilities().requires_grad_(backward);
    torch::Tensor targets = p.targets();
    const std::vector<int64_t> inputLengths{p.T}, targetLengths{static_cast<int64_t>(p.labels.size())};
    double loss = 0;
    for (auto _ : state) {
        torch::Tensor logs = probabilities.log();
        torch::Tensor out =
            torch::ctc_loss(logs, targets, inputLengths, targetLengths, p.K - 1, at::Reduction::Sum, false);
        if (backward) {
            auto gradients = torch::autograd::grad({out}, {probabilities});
            benchmark::DoNotOptimize(gradients[0].data_ptr());
        }
        loss = out.item<double>();
    }
    state.counters["loss"] = loss;
}

void BM_ScaledLoss(benchmark::State& state) { runRoutine(state, NeuralNet_ctcScaledLoss); }
void BM_LogLoss(benchmark::State& state) { runRoutine(state, NeuralNet_ctcLogLoss); }
void BM_TorchLoss(benchmark::State& state) { runTorch(state, false); }
void BM_ScaledTrain(benchmark::State& state) { runRoutine(state, NeuralNet_ctcScaledTrain); }
void BM_LogTrain(benchmark::State& state) { runRoutine(state, NeuralNet_ctcLogTrain); }
void BM_TorchLossAndGradient(benchmark::State& state) { runTorch(state, true); }

// Argument: index into kShapes.
BENCHMARK(BM_ScaledLoss)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogLoss)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TorchLoss)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaledTrain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogTrain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TorchLossAndGradient)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// Bidirectional LSTM forward at batch 1, single thread: labelling frames
// (slot 6) at the automatic level against torch's bidirectional LSTM, a
// linear layer and a softmax, with the same weights. Run with
// OPENBLAS_NUM_THREADS=1; the ratio is torch's time over ours.
#include <benchmark/benchmark.h>
#include <torch/torch.h>

#include <vector>

#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"
#include "library/engine_create.h"
#include "nn_bench_support.h"
#include "nn/net/neural_net.h"

namespace {

using namespace qu;
using namespace qu::bench;

// Copies a torch matrix into the network's layout, where a row takes stride floats: the weights,
// then the bias in column cols, then padding that is left alone. With 64 inputs the bias lands in
// column 64, so stride must be greater than cols. An undefined bias leaves that column as it was.
void setRows(const NeuralMatrix& m, int32_t stride, const torch::Tensor& w, const torch::Tensor& bias) {
    // A slice of columns is a view with gaps between its rows, while the indexing below expects
    // packed rows. Holding the tensor also keeps p valid.
    const torch::Tensor wf = w.contiguous();
    const float* p = wf.data_ptr<float>();
    const int64_t rows = wf.size(0), cols = wf.size(1);
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) m.weights[r * stride + c] = p[r * cols + c];
        if (bias.defined()) m.weights[r * stride + cols] = bias[r].item<float>();
    }
}

struct Pair {
    // The null initializers make empty holders, which makePair fills once the shape is known.
    torch::nn::LSTM lstm{nullptr};
    torch::nn::Linear linear{nullptr};
    NeuralNet* net = nullptr;
    torch::Tensor x;
    std::vector<float> features;
};

Pair makePair(const Shape& s) {
    torch::manual_seed(3);
    Pair p;
    p.lstm = torch::nn::LSTM(torch::nn::LSTMOptions(s.I, s.H).bidirectional(true));
    p.linear = torch::nn::Linear(2 * s.H, s.K);
    p.x = torch::rand({s.T, 1, s.I});
    p.features.assign(p.x.data_ptr<float>(), p.x.data_ptr<float>() + p.x.numel());
    const uint32_t kinds[3] = {NEURAL_LAYER_DENSE, NEURAL_LAYER_LSTM, NEURAL_LAYER_DENSE};
    const int32_t sizes[3] = {s.I, s.H, s.K};
    const uint32_t activations[3] = {NEURAL_ACT_IDENTITY, NEURAL_ACT_TANH, NEURAL_ACT_SOFTMAX};
    NeuralNetConfig config{};
    // One stack for each direction; the loop below fills stack 0 from torch's forward weights and
    // stack 1 from the reverse ones.
    config.stackCount = 2;
    config.layerCount = 3;
    config.layerKinds = kinds;
    config.layerSizes = sizes;
    config.activationKinds = activations;
    config.gateActivation = NEURAL_ACT_LOGISTIC;
    EngineCore* engine = benchEngine();
    p.net = static_cast<NeuralNet*>(TypeRegistry_createWithParams(
        engine, TypeRegistry_find(engine, kNeuralNetTypeId), &config, sizeof config));
    // Keeps the arithmetic on torch's parameters below out of the autograd graph.
    torch::NoGradGuard noGrad;
    for (int d = 0; d < 2; ++d) {
        const std::string suffix = d ? "_reverse" : "";
        auto params = p.lstm->named_parameters();
        NeuralNetStack* stack = &p.net->stacks[d];
        const torch::Tensor wi = params["weight_ih_l0" + suffix], wh = params["weight_hh_l0" + suffix];
        // Torch keeps two bias vectors that enter each gate as a sum, while a row here has one
        // bias column, so the sum is stored with the input weights.
        const torch::Tensor b = params["bias_ih_l0" + suffix] + params["bias_hh_l0" + suffix];
        auto* w = static_cast<NeuralLstmParams*>(stack->inputWeights[0]);
        auto* u = static_cast<NeuralLstmParams*>(stack->recurrentWeights[0]);
        // The order follows torch, which stacks the gates by rows as input, forget, cell, output.
        // With H = 256, chunk 2 is rows 512 to 767 and goes to candidate. Reordering these lists
        // would load weights into the wrong gates without any error.
        const NeuralMatrix* in[4] = {&w->inputGate, &w->forgetGate, &w->candidate, &w->outputGate};
        const NeuralMatrix* rec[4] = {&u->inputGate, &u->forgetGate, &u->candidate, &u->outputGate};
        // A matrix's row stride is the padded length of the vector it multiplies: layer 0 for
        // input weights, layer 1 for recurrent and output weights.
        const int32_t inStride = NeuralNetStack_outputVector(stack, 0, 0)->padded;
        const int32_t hStride = NeuralNetStack_outputVector(stack, 1, 0)->padded;
        for (int g = 0; g < 4; ++g) {
            setRows(*in[g], inStride, wi.chunk(4)[g], b.chunk(4)[g]);
            // No bias here, since the sum stored with the input weights already covers it.
            setRows(*rec[g], hStride, wh.chunk(4)[g], torch::Tensor());
        }
        // Torch's linear layer sees both directions side by side, forward first. With H = 256,
        // stack 0 takes columns 0 to 255 and stack 1 columns 256 to 511.
        const torch::Tensor lw = p.linear->weight.slice(1, d * s.H, (d + 1) * s.H);
        // The bias goes to stack 0 and zeros to stack 1, so that it counts once when both
        // directions feed the output layer.
        setRows(*static_cast<NeuralMatrix*>(stack->inputWeights[1]), hStride, lw,
                d ? torch::zeros({s.K}) : p.linear->bias.detach());
    }
    return p;
}

Pair& pairFor(int index) {
    // The first call builds both pairs, before the timed loop, and both benchmarks then use the
    // same weights and inputs.
    static Pair pairs[2] = {makePair(kShapes[0]), makePair(kShapes[1])};
    return pairs[index];
}

void BM_QuilloraLabelFrames(benchmark::State& state) {
    const Shape& s = kShapes[state.range(0)];
    Pair& p = pairFor(static_cast<int>(state.range(0)));
    std::vector<int32_t> classes(s.T);
    std::vector<float> scores(s.T);
    EngineCore* engine = benchEngine();
    for (auto _ : state) {
        const bool ok = NeuralNet_methods(p.net)->labelFramesFeatures(engine, p.net, s.T, p.features.data(), s.I,
                                                                     classes.data(), scores.data());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(scores.data());
    }
    state.SetLabel("I=" + std::to_string(s.I) + " H=" + std::to_string(s.H) + " K=" + std::to_string(s.K) +
                   " T=" + std::to_string(s.T));
}

void BM_TorchBidirectionalLstm(benchmark::State& state) {
    torch::set_num_threads(1);
    const Shape& s = kShapes[state.range(0)];
    Pair& p = pairFor(static_cast<int>(state.range(0)));
    // Without this guard the forward pass would also record a graph for gradients, which labelling
    // has no use for.
    torch::NoGradGuard noGrad;
    for (auto _ : state) {
        // The LSTM gives T x 1 x 2H; squeezing out the batch leaves one row per frame, and the
        // softmax runs over the classes in dimension 1.
        torch::Tensor y = torch::softmax(p.linear->forward(std::get<0>(p.lstm->forward(p.x)).squeeze(1)), 1);
        benchmark::DoNotOptimize(y.data_ptr<float>());
    }
    state.SetLabel("I=" + std::to_string(s.I) + " H=" + std::to_string(s.H) + " K=" + std::to_string(s.K) +
                   " T=" + std::to_string(s.T));
}

BENCHMARK(BM_QuilloraLabelFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorchBidirectionalLstm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

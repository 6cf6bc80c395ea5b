// One training step on frames, batch 1, single thread: trainFramesClass-
// Features (slot 18: forward, softmax cross-entropy deltas, back-propagation
// through time, SGD update) against torch's LSTM and linear layer forward,
// cross-entropy, backward and an SGD step on the same shape. The network's
// LSTM has peepholes, torch's has none. Run with OPENBLAS_NUM_THREADS=1; the
// ratio is torch's time over ours.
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

// The same sample in two forms: x and targets for torch, features and classes for the network.
// Changing one side alone would make the steps differ.
struct Data {
    torch::Tensor x, targets;
    std::vector<float> features;
    std::vector<int32_t> classes;
};

Data dataFor(const Shape& s) {
    // Reseeding here gives both benchmarks the same inputs and targets, although each builds its
    // own copy.
    torch::manual_seed(5);
    Data d;
    // Moves the uniform values from [0, 1) to [-1, 1): 0.25 becomes -0.5.
    d.x = torch::rand({s.T, 1, s.I}) * 2 - 1;
    // Draws classes from 0 to K - 1, as the upper bound is excluded. Torch's cross-entropy takes
    // class indices as 64-bit integers, while the network takes 32-bit ones, hence the narrowing
    // copy below.
    d.targets = torch::randint(s.K, {s.T}, torch::kLong);
    d.features.assign(d.x.data_ptr<float>(), d.x.data_ptr<float>() + d.x.numel());
    for (int t = 0; t < s.T; ++t) d.classes.push_back(static_cast<int32_t>(d.targets[t].item<int64_t>()));
    return d;
}

NeuralNet* makeNet(const Shape& s) {
    const uint32_t kinds[3] = {NEURAL_LAYER_DENSE, NEURAL_LAYER_LSTM, NEURAL_LAYER_DENSE};
    const int32_t sizes[3] = {s.I, s.H, s.K};
    const uint32_t activations[3] = {NEURAL_ACT_IDENTITY, NEURAL_ACT_TANH, NEURAL_ACT_SOFTMAX};
    NeuralNetConfig config{};
    // A single stack, to match the one-directional LSTM on torch's side.
    config.stackCount = 1;
    config.layerCount = 3;
    config.layerKinds = kinds;
    config.layerSizes = sizes;
    config.activationKinds = activations;
    config.gateActivation = NEURAL_ACT_LOGISTIC;
    config.randomSeed = 9;
    EngineCore* engine = benchEngine();
    NeuralNet* net = static_cast<NeuralNet*>(TypeRegistry_createWithParams(
        engine, TypeRegistry_find(engine, kNeuralNetTypeId), &config, sizeof config));
    // Weights are set before prepare, and both calls come before the first training step.
    NeuralNet_methods(net)->initWeights(engine, net, NEURAL_INIT_UNIFORM, 0.5f);
    NeuralNet_methods(net)->prepare(engine, net);
    return net;
}

void BM_QuilloraTrainFrames(benchmark::State& state) {
    const Shape& s = kShapes[state.range(0)];
    const Data d = dataFor(s);
    // Training changes the weights, so each run starts from a new network with the same seed
    // rather than from the last run's result.
    NeuralNet* net = makeNet(s);
    EngineCore* engine = benchEngine();
    NeuralTrainingOptions o{};
    // The same rate as torch's SGD below.
    o.learningRate = 1e-4f;
    o.truncation = -1;
    for (auto _ : state) {
        const bool ok = NeuralNet_methods(net)->trainFramesClassFeatures(engine, net, s.T, d.features.data(), s.I,
                                                                        d.classes.data(), nullptr, &o);
        benchmark::DoNotOptimize(ok);
    }
    state.SetLabel(labelOf(s));
}

void BM_TorchTrainFrames(benchmark::State& state) {
    torch::set_num_threads(1);
    const Shape& s = kShapes[state.range(0)];
    const Data d = dataFor(s);
    torch::nn::LSTM lstm(torch::nn::LSTMOptions(s.I, s.H));
    torch::nn::Linear linear(s.H, s.K);
    // These tensors share storage with the modules, so the optimizer's step updates the layers
    // themselves.
    std::vector<torch::Tensor> parameters = lstm->parameters();
    for (const torch::Tensor& p : linear->parameters()) parameters.push_back(p);
    torch::optim::SGD sgd(parameters, torch::optim::SGDOptions(1e-4));
    for (auto _ : state) {
        // backward adds to existing gradients, so without clearing them each step would also apply
        // those of the earlier passes.
        sgd.zero_grad();
        // Left as raw scores of T x K, because cross_entropy applies the log-softmax itself.
        const torch::Tensor logits = linear->forward(std::get<0>(lstm->forward(d.x)).squeeze(1));
        // Summed over the frames. The default mean would divide the gradients by T, 500 for the
        // first shape, and so shrink the update.
        torch::Tensor loss = torch::nn::functional::cross_entropy(
            logits, d.targets, torch::nn::functional::CrossEntropyFuncOptions().reduction(torch::kSum));
        loss.backward();
        sgd.step();
        benchmark::DoNotOptimize(loss.data_ptr<float>());
    }
    state.SetLabel(labelOf(s));
}

BENCHMARK(BM_QuilloraTrainFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorchTrainFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

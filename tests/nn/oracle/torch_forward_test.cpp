// The forward pass against libtorch, in double and in float, at every level
// the processor runs: LSTM gate chunks (i, f, g, o) are the input gate, the
// forget gate, the candidate and the output gate; the network's bias column
// is b_ih + b_hh; GRU matches torch with b_hn = 0; two stacks with one hidden
// layer are a bidirectional LSTM plus a linear layer on the concatenation,
// and deeper stacks two unidirectional LSTMs.
#include <torch/torch.h>

#include "tests/nn/net/net_fixture.h"

namespace qu::test {
namespace {

using torch::Tensor;

// Rows of w (rows x cols) and, when given, the bias column into a block.
void setRows(const NeuralMatrix& m, int32_t stride, const Tensor& w, const Tensor& bias = {}) {
    const Tensor wf = w.to(torch::kFloat).contiguous();
    const int64_t rows = wf.size(0), cols = wf.size(1);
    for (int64_t r = 0; r < rows; ++r) {
        // Rows start stride floats apart, not cols. With stride 8 and 5 columns, row 2 starts at
        // 16 and its bias goes to 21, so a bias needs a stride above cols. Padding cells are left
        // as they were.
        float* row = m.weights + r * stride;
        for (int64_t c = 0; c < cols; ++c) row[c] = wf[r][c].item<float>();
        if (bias.defined()) row[cols] = bias.to(torch::kFloat)[r].item<float>();
    }
}

// A weight row is as long as the padded vector it multiplies. Input weights therefore take the
// stride of the layer below, recurrent weights that of their own layer.
int32_t strideOf(const NeuralNetStack* stack, int32_t layer) { return NeuralNetStack_outputVector(stack, layer, 0)->padded; }

Tensor param(torch::nn::Module& module, const std::string& name) { return module.named_parameters()[name].detach(); }

// Layer `layer` of a torch LSTM or GRU (suffix "" or "_reverse") into the
// hidden layer layer + 1 of a stack.
void copyLstm(torch::nn::Module& lstm, int layer, const std::string& suffix, NeuralNetStack* stack) {
    const std::string l = std::to_string(layer) + suffix;
    const Tensor wi = param(lstm, "weight_ih_l" + l), wh = param(lstm, "weight_hh_l" + l);
    // torch adds both biases inside the same sum for every LSTM gate, so one column holding their
    // total gives the same result.
    const Tensor b = param(lstm, "bias_ih_l" + l) + param(lstm, "bias_hh_l" + l);
    const auto wiChunks = wi.chunk(4), whChunks = wh.chunk(4), bChunks = b.chunk(4);
    auto* w = static_cast<NeuralLstmParams*>(stack->inputWeights[layer]);
    auto* u = static_cast<NeuralLstmParams*>(stack->recurrentWeights[layer]);
    // Both arrays must follow the order of the chunks, as one index g picks the source and the
    // destination.
    const NeuralMatrix* in[4] = {&w->inputGate, &w->forgetGate, &w->candidate, &w->outputGate};
    const NeuralMatrix* rec[4] = {&u->inputGate, &u->forgetGate, &u->candidate, &u->outputGate};
    for (int g = 0; g < 4; ++g) {
        setRows(*in[g], strideOf(stack, layer), wiChunks[g], bChunks[g]);
        // No bias here: the sum already went in with the input weights, and a second one would
        // count it twice.
        setRows(*rec[g], strideOf(stack, layer + 1), whChunks[g]);
    }
}

void copyGru(torch::nn::Module& gru, NeuralNetStack* stack) {
    const Tensor wi = param(gru, "weight_ih_l0"), wh = param(gru, "weight_hh_l0");
    const Tensor bi = param(gru, "bias_ih_l0"), bh = param(gru, "bias_hh_l0");
    const auto wiC = wi.chunk(3), whC = wh.chunk(3), biC = bi.chunk(3), bhC = bh.chunk(3);  // r, z, n
    auto* w = static_cast<NeuralGruParams*>(stack->inputWeights[0]);
    auto* u = static_cast<NeuralGruParams*>(stack->recurrentWeights[0]);
    setRows(w->resetGate, strideOf(stack, 0), wiC[0], biC[0] + bhC[0]);
    setRows(w->updateGate, strideOf(stack, 0), wiC[1], biC[1] + bhC[1]);
    // The recurrent bias of the candidate is left out. torch multiplies it by the reset gate, r *
    // (W h + b), so it can't be folded into a fixed column as for the two gates above. The caller
    // has to zero it in torch.
    setRows(w->candidate, strideOf(stack, 0), wiC[2], biC[2]);
    setRows(u->resetGate, strideOf(stack, 1), whC[0]);
    setRows(u->updateGate, strideOf(stack, 1), whC[1]);
    setRows(u->candidate, strideOf(stack, 1), whC[2]);
}

void copyLinear(const Tensor& weight, const Tensor& bias, NeuralNetStack* stack) {
    // The weights that leave the topmost hidden layer, with rows as long as that layer's padded
    // output.
    const int32_t top = stack->layerCount - 1;
    setRows(*static_cast<NeuralMatrix*>(stack->inputWeights[top]), strideOf(stack, top), weight, bias);
}

std::vector<Floats> rowsOf(const Tensor& t) {
    const Tensor f = t.to(torch::kFloat).contiguous();
    std::vector<Floats> out;
    for (int64_t r = 0; r < f.size(0); ++r) {
        Floats row(static_cast<size_t>(f.size(1)));
        for (int64_t c = 0; c < f.size(1); ++c) row[static_cast<size_t>(c)] = f[r][c].item<float>();
        out.push_back(row);
    }
    return out;
}

// Approximated activations stay within 6e-4 of tanh and 4e-4 of the
// logistic function; over a sequence the state carries their errors on.
float tolerance(uint32_t level, bool reference64) {
    // Tighter against double, where only the network rounds; against float both sides do. From
    // NEURAL_SIMD_AVX8 up the activation error outweighs either, so one bound serves both
    // references.
    const float exact = reference64 ? 2e-5f : 5e-5f;
    return level >= NEURAL_SIMD_AVX8 ? 3e-3f : exact;
}

class TorchForward : public NetTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // Has to run before a test builds its modules, as their initial weights and the input are
        // drawn from this generator.
        torch::manual_seed(17);
        torch::set_num_threads(1);
    }
    uint32_t level() const { return GetParam(); }
    // Each test skips itself when this is false. Only the return value matters; chosen is just the
    // place the call writes to.
    bool available() const {
        uint32_t chosen;
        return NeuralSimd_selectLevel(level(), &chosen);
    }
    // Time, batch of one, features: torch's default layout. The scaling moves values from [0, 1)
    // to [-1, 1).
    Tensor input(int64_t T, int64_t I) { return torch::rand({T, 1, I}) * 2 - 1; }
    Floats flat(const Tensor& x) {
        // data_ptr needs a contiguous tensor. Row order puts the frames one after another, as
        // labelOutputs receives them.
        const Tensor f = x.reshape({-1}).contiguous();
        return Floats(f.data_ptr<float>(), f.data_ptr<float>() + f.numel());
    }
    // Compares the network's frames with torch's output in float and double.
    template <typename Reference>
    void compare(NeuralNet* net, const Tensor& x, Reference reference) {
        const int32_t T = static_cast<int32_t>(x.size(0)), I = static_cast<int32_t>(x.size(2));
        // The network runs once and both references are held against that one result.
        const std::vector<Floats> ours = labelOutputs(net, flat(x), T, I);
        for (bool double64 : {false, true}) {
            torch::NoGradGuard noGrad;
            // The references convert their modules in place, so the weights must have been copied
            // into the network before. Going from float to double loses nothing.
            const Tensor expected = reference(double64 ? torch::kDouble : torch::kFloat);
            EXPECT_LT(maxDifference(ours, rowsOf(expected)), tolerance(level(), double64))
                << "level " << level() << (double64 ? " double" : " float");
        }
    }
};

TEST_P(TorchForward, LstmMatchesTorch) {
    if (!available()) GTEST_SKIP();
    const int I = 5, H = 7, K = 4, T = 20;
    torch::nn::LSTM lstm(torch::nn::LSTMOptions(I, H));
    torch::nn::Linear linear(H, K);
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, I, H, K);
    // Identity at the output, so the plain linear values are compared and the reference applies no
    // softmax.
    spec.activations[2] = NEURAL_ACT_IDENTITY;
    spec.level = level();
    NeuralNet* net = create(spec);
    ASSERT_NE(net, nullptr);
    copyLstm(*lstm, 0, "", &net->stacks[0]);
    copyLinear(linear->weight.detach(), linear->bias.detach(), &net->stacks[0]);
    const Tensor x = input(T, I);
    compare(net, x, [&](torch::Dtype type) {
        lstm->to(type);
        linear->to(type);
        // The first tuple element is the output at each step, T x 1 x H; squeeze drops the batch
        // axis before the linear layer.
        return linear->forward(std::get<0>(lstm->forward(x.to(type))).squeeze(1));
    });
}

TEST_P(TorchForward, GruMatchesTorchWithoutTheRecurrentCandidateBias) {
    if (!available()) GTEST_SKIP();
    const int I = 6, H = 9, K = 3, T = 15;
    torch::nn::GRU gru(torch::nn::GRUOptions(I, H));
    {
        // In-place changes to a parameter that requires gradients throw without this guard.
        torch::NoGradGuard noGrad;
        // The candidate's part of the r, z, n order: entries 18 to 26 with H = 9. copyGru drops
        // this bias, so both sides agree only when it is zero. The slice is a view and changes the
        // module itself.
        gru->named_parameters()["bias_hh_l0"].slice(0, 2 * H, 3 * H).zero_();
    }
    torch::nn::Linear linear(H, K);
    NetSpec spec = hiddenSpec(NEURAL_LAYER_GRU, I, H, K);
    spec.activations[2] = NEURAL_ACT_SOFTMAX;
    spec.level = level();
    NeuralNet* net = create(spec);
    ASSERT_NE(net, nullptr);
    copyGru(*gru, &net->stacks[0]);
    copyLinear(linear->weight.detach(), linear->bias.detach(), &net->stacks[0]);
    const Tensor x = input(T, I);
    compare(net, x, [&](torch::Dtype type) {
        gru->to(type);
        linear->to(type);
        return torch::softmax(linear->forward(std::get<0>(gru->forward(x.to(type))).squeeze(1)), 1);
    });
}

TEST_P(TorchForward, TwoStacksAreABidirectionalLstmAndALinearLayer) {
    if (!available()) GTEST_SKIP();
    const int I = 8, H = 10, K = 5, T = 12;
    torch::nn::LSTM lstm(torch::nn::LSTMOptions(I, H).bidirectional(true));
    torch::nn::Linear linear(2 * H, K);
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, I, H, K, 2);
    spec.activations[2] = NEURAL_ACT_SOFTMAX;
    spec.level = level();
    NeuralNet* net = create(spec);
    ASSERT_NE(net, nullptr);
    copyLstm(*lstm, 0, "", &net->stacks[0]);
    copyLstm(*lstm, 0, "_reverse", &net->stacks[1]);
    const Tensor w = linear->weight.detach();
    // The linear layer reads both directions side by side: columns 0 to 9 belong to the forward
    // half, 10 to 19 to the reverse one. The stacks' contributions add up at the output, so the
    // bias goes into one of them and zeros into the other.
    copyLinear(w.slice(1, 0, H), linear->bias.detach(), &net->stacks[0]);
    copyLinear(w.slice(1, H, 2 * H), torch::zeros({K}), &net->stacks[1]);
    const Tensor x = input(T, I);
    compare(net, x, [&](torch::Dtype type) {
        lstm->to(type);
        linear->to(type);
        return torch::softmax(linear->forward(std::get<0>(lstm->forward(x.to(type))).squeeze(1)), 1);
    });
}

TEST_P(TorchForward, DeeperStacksAreTwoUnidirectionalLstms) {
    if (!available()) GTEST_SKIP();
    const int I = 4, H = 6, K = 3, T = 10;
    // Two separate modules, because the second layer of a deep bidirectional torch LSTM reads both
    // directions, while here each stack's second layer reads only its own first.
    torch::nn::LSTM forward(torch::nn::LSTMOptions(I, H).num_layers(2));
    torch::nn::LSTM backward(torch::nn::LSTMOptions(I, H).num_layers(2));
    torch::nn::Linear linear(2 * H, K);
    NetSpec spec;
    spec.stacks = 2;
    spec.kinds = {1, 3, 3, 1};
    // One entry per layer: input, two hidden, output.
    spec.sizes = {I, H, H, K};
    spec.activations = {0, 1, 1, 0};
    spec.level = level();
    NeuralNet* net = create(spec);
    ASSERT_NE(net, nullptr);
    for (int layer = 0; layer < 2; ++layer) {
        copyLstm(*forward, layer, "", &net->stacks[0]);
        copyLstm(*backward, layer, "", &net->stacks[1]);
    }
    const Tensor w = linear->weight.detach();
    copyLinear(w.slice(1, 0, H), linear->bias.detach(), &net->stacks[0]);
    copyLinear(w.slice(1, H, 2 * H), torch::zeros({K}), &net->stacks[1]);
    const Tensor x = input(T, I);
    compare(net, x, [&](torch::Dtype type) {
        forward->to(type);
        backward->to(type);
        linear->to(type);
        const Tensor xt = x.to(type);
        const Tensor hf = std::get<0>(forward->forward(xt));
        // The first flip feeds the frames last to first, the second puts the results back in time
        // order. The first result of the reversed run has seen only frame 9 and lands at position
        // 9, beside the forward state of that frame.
        const Tensor hb = std::get<0>(backward->forward(xt.flip(0))).flip(0);
        return linear->forward(torch::cat({hf, hb}, 2).squeeze(1));
    });
}

// Each level becomes a test of its own, so one the processor lacks is reported as skipped while
// the others still run.
INSTANTIATE_TEST_SUITE_P(Levels, TorchForward,
                         ::testing::Values(NEURAL_SIMD_SCALAR, NEURAL_SIMD_SSE2, NEURAL_SIMD_AVX8, NEURAL_SIMD_AVX16));

}  // namespace
}  // namespace qu::test

// Back-propagation against libtorch autograd: the network's weights become
// double tensors, the same forward pass is written in tensor operations, and
// after one training call with accumulation on, every gradient plane must
// equal minus torch's gradient of the summed cross-entropy (the deltas are
// target minus output). Truncated back-propagation is the sum over frames of
// windows whose oldest step takes its recurrent inputs as constants.
#include <torch/torch.h>

#include <map>

#include "nn/update/parameter_blocks.h"
#include "tests/nn/net/net_fixture.h"

namespace qu::test {
namespace {

using torch::Tensor;

// One parameter block as a leaf tensor: rows x (cols + 1) with the bias
// column, rows x cols without, or a vector for a peephole.
struct Leaf {
    // Key for Params::of, which compares addresses, so the stack's matrices have to stay where
    // they are while the leaves are in use.
    const NeuralMatrix* matrix;
    // Kept so that worstRelative can read the gradient plane with the same rows, columns and row
    // length as the weights.
    NeuralBlock block;
    Tensor t;
};

// Rows lie b.rowLength floats apart in the plane and only the first count of each are copied,
// which skips any padding. With rowLength 8 and count 5, row 1 starts at plane[8] and plane[5] to
// plane[7] are passed over. The result is a copy in double, so later writes to the plane don't
// reach it.
Tensor fromRows(const float* plane, const NeuralBlock& b, int32_t count) {
    Tensor t = torch::empty({b.rows, count}, torch::kDouble);
    for (int32_t r = 0; r < b.rows; ++r)
        for (int32_t c = 0; c < count; ++c) t[r][c] = static_cast<double>(plane[r * b.rowLength + c]);
    return t;
}

// The bias sits at index cols, right after the weights of its row, so a block reading 4 inputs
// with a bias has 5 columns. withBias lengthens the input to match.
int32_t columnsOf(const NeuralBlock& b) { return b.cols + (b.hasBias() ? 1 : 0); }

class Params {
public:
    // The weights are copied here, so this is built before the training call: the tensors then
    // hold the weights that call started from.
    explicit Params(NeuralNetStack* stack, int32_t outputSize) {
        NeuralNetStack_forEachBlock(stack, outputSize, [&](const NeuralBlock& b) {
            Tensor t = fromRows(b.matrix->weights, b, columnsOf(b));
            // Flattened so that w * c multiplies term by term with a state vector and gives a
            // vector back.
            if (b.side == NeuralBlockSide::kPeephole) t = t.reshape({-1});
            // Gradients are switched on last, after the reshape. A tensor reshaped afterwards
            // would no longer be a leaf, and backward() would leave its grad() unset.
            leaves_.push_back({b.matrix, b, t.set_requires_grad(true)});
        });
    }
    Tensor of(const NeuralMatrix* m) const {
        for (const Leaf& l : leaves_)
            if (l.matrix == m) return l.t;
        // A matrix without a leaf gives an undefined tensor, which torch operations refuse, so a
        // wrong lookup ends in an exception and not in a silent zero.
        return {};
    }
    // Largest |ours + torch| over every block, relative to the largest gradient.
    double worstRelative() const {
        // One scale serves all blocks: a largest deviation of 1e-5 beside a largest gradient of
        // 0.1 gives 1e-4, however small the gradients of the deviating block are. The start value
        // 1e-12 keeps the division defined when every gradient is zero.
        double worst = 0, scale = 1e-12;
        for (const Leaf& l : leaves_) {
            // Takes the leaf's shape because peephole leaves were flattened; with unequal shapes
            // the sum below could broadcast.
            const Tensor ours = fromRows(l.matrix->gradients, l.block, columnsOf(l.block)).reshape(l.t.sizes());
            // A leaf that backward() never reached has no gradient tensor. It counts as zero, so
            // the network's plane must be near zero there too.
            const Tensor g = l.t.grad().defined() ? l.t.grad() : torch::zeros_like(l.t);
            // The two have opposite signs, so a perfect match adds up to zero.
            worst = std::max(worst, (ours + g).abs().max().item<double>());
            scale = std::max(scale, g.abs().max().item<double>());
        }
        return worst / scale;
    }

private:
    std::vector<Leaf> leaves_;
};

// The constant one goes last, where it meets the bias column of a row.
Tensor withBias(const Tensor& x) { return torch::cat({x, torch::ones({1}, torch::kDouble)}); }
Tensor apply(const Tensor& w, const Tensor& x) { return torch::mv(w, x); }

// The recurrent state a step passes on, and the values its recurrent
// blocks read.
struct State {
    // c stays undefined in what dense, recurrent and GRU steps return; only the LSTM branch reads
    // it.
    Tensor h, c;
};

// One hidden layer of kind `kind` and a softmax output over frames.
class Model {
public:
    // Holds a reference to params, which must outlive the model: backward() leaves its gradients
    // in those same leaves, where worstRelative looks for them.
    Model(NeuralNet* net, const Params& params) : net_(net), params_(params), stack_(&net->stacks[0]) {}

    // Step from `prev` on input x; with constant, the recurrent products and
    // peephole terms of this step are constants (held from the forward pass).
    State step(const Tensor& x, const State& prev, bool constant) const {
        const uint32_t kind = stack_->layerKinds[1];
        const Tensor xb = withBias(x);
        // Detaching both factors leaves the value as it is but stops the gradient twice: this step
        // adds nothing to the recurrent weights and nothing flows on to earlier steps. The input
        // weights still get their share.
        const auto rec = [&](const NeuralMatrix* u, const Tensor& h) {
            const Tensor w = params_.of(u);
            return constant ? apply(w.detach(), h.detach()) : apply(w, h);
        };
        const auto peep = [&](const NeuralMatrix* p, const Tensor& c) {
            const Tensor w = params_.of(p);
            return constant ? (w.detach() * c.detach()) : w * c;
        };
        // The GRU also carries the old state directly, outside rec, so that path needs a detach of
        // its own.
        const Tensor hp = constant ? prev.h.detach() : prev.h;
        switch (kind) {
            case NEURAL_LAYER_DENSE:
                // Ignores prev, so frames are independent and truncation changes nothing for this
                // kind.
                return {torch::tanh(apply(params_.of(block(0)), xb)), {}};
            case NEURAL_LAYER_RECURRENT:
                return {torch::tanh(apply(params_.of(block(0)), xb) + rec(block(1), prev.h)), {}};
            case NEURAL_LAYER_GRU: {
                auto* w = static_cast<NeuralGruParams*>(stack_->inputWeights[0]);
                auto* u = static_cast<NeuralGruParams*>(stack_->recurrentWeights[0]);
                const Tensor r = torch::sigmoid(apply(params_.of(&w->resetGate), xb) + rec(&u->resetGate, prev.h));
                const Tensor z = torch::sigmoid(apply(params_.of(&w->updateGate), xb) + rec(&u->updateGate, prev.h));
                // The reset gate scales the finished product of weights and state, not the state
                // before the product. The two orders give different values and gradients.
                const Tensor g = torch::tanh(apply(params_.of(&w->candidate), xb) + r * rec(&u->candidate, prev.h));
                // The update gate weighs the old state: at z = 1 the state passes unchanged, at z
                // = 0 the candidate replaces it.
                return {z * hp + (1 - z) * g, {}};
            }
            default: {
                auto* w = static_cast<NeuralLstmParams*>(stack_->inputWeights[0]);
                auto* u = static_cast<NeuralLstmParams*>(stack_->recurrentWeights[0]);
                const Tensor cp = constant ? prev.c.detach() : prev.c;
                const Tensor g = torch::tanh(apply(params_.of(&w->candidate), xb) + rec(&u->candidate, prev.h));
                const Tensor f = torch::sigmoid(apply(params_.of(&w->forgetGate), xb) + rec(&u->forgetGate, prev.h) +
                                                peep(&u->forgetPeephole, prev.c));
                Tensor c;
                // A gate without weights is absent. The forget gate then serves for both: at f =
                // 0.8 the cell keeps 0.8 of its old value and takes 0.2 of the candidate.
                if (w->inputGate.weights) {
                    const Tensor i = torch::sigmoid(apply(params_.of(&w->inputGate), xb) +
                                                    rec(&u->inputGate, prev.h) + peep(&u->inputPeephole, prev.c));
                    c = g * i + cp * f;
                } else {
                    c = g * (1 - f) + cp * f;
                }
                if (!w->outputGate.weights) return {torch::tanh(c), c};
                // This peephole reads the cell value just computed, not the previous one. It is
                // therefore no recurrent input and stays in the graph even when constant is set.
                const Tensor o = torch::sigmoid(apply(params_.of(&w->outputGate), xb) + rec(&u->outputGate, prev.h) +
                                                params_.of(&u->outputPeephole) * c);
                return {o * torch::tanh(c), c};
            }
        }
    }
    Tensor logits(const Tensor& h) const {
        // inputWeights[l] reads the output of layer l, so the entry at layerCount - 1 reads the
        // topmost hidden layer and feeds the softmax.
        return apply(params_.of(block(stack_->layerCount - 1, true)), withBias(h));
    }
    // Taking the logarithm together with the softmax avoids the log of a probability that has
    // rounded to zero.
    Tensor loss(const Tensor& h, int32_t target) const { return -torch::log_softmax(logits(h), 0)[target]; }
    State initial() const {
        // Uses n, the true length, and not the padded one, so the vectors fit the leaf shapes.
        const int64_t H = NeuralNetStack_outputVector(stack_, 1, 0)->n;
        return {torch::zeros({H}, torch::kDouble), torch::zeros({H}, torch::kDouble)};
    }

private:
    // With output set, which indexes inputWeights; otherwise 0 means the first input weights and
    // any other value the first recurrent ones. The cast to a single matrix suits dense and
    // recurrent layers. GRU and LSTM entries are structs of gates, which step casts itself.
    const NeuralMatrix* block(int32_t which, bool output = false) const {
        if (output) return static_cast<const NeuralMatrix*>(stack_->inputWeights[which]);
        return static_cast<const NeuralMatrix*>(which == 0 ? stack_->inputWeights[0] : stack_->recurrentWeights[0]);
    }
    NeuralNet* net_;
    const Params& params_;
    NeuralNetStack* stack_;
};

// The flags apply to the hidden layer. peepholes matters for the LSTM kind alone, where false
// makes the fixture zero those weights.
struct Case {
    const char* name;
    uint32_t kind;
    uint32_t flags;
    bool peepholes;
};

// googletest finds this by argument-dependent lookup and shows the name in place of the raw bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TorchBackward : public NetTest, public ::testing::WithParamInterface<Case> {
protected:
    // targets_ and the frames depend on these: T must equal the number of targets, and each target
    // must be below K.
    static constexpr int32_t I = 4, H = 6, K = 3, T = 9;

    void SetUp() override {
        NetTest::SetUp();
        torch::set_num_threads(1);
    }
    // A network with drawn weights and its training state, accumulating.
    NeuralNet* make() {
        const Case& c = GetParam();
        NetSpec spec = hiddenSpec(c.kind, I, H, K);
        // The tolerances here are far below the error of approximated activations, for which the
        // forward tests allow 3e-3 from NEURAL_SIMD_AVX8 up.
        spec.level = NEURAL_SIMD_SCALAR;
        // One entry per layer: input, hidden, output.
        if (c.flags) spec.flags = {0, c.flags, 0};
        NeuralNet* net = createInitialised(spec, 1.5f);
        // EXPECT and an explicit return, because ASSERT macros work only in functions returning
        // void. Each test checks the pointer again.
        EXPECT_NE(net, nullptr);
        if (!net) return nullptr;
        EXPECT_TRUE(m(net)->prepare(engine, net));
        EXPECT_TRUE(m(net)->beginAccumulation(engine, net));
        // Zero weights take the peephole terms out of the forward pass. This has to come before
        // Params copies the weights, or the two sides would use different ones. The weights of a
        // peephole can be null, which is why each is tested.
        if (c.kind == NEURAL_LAYER_LSTM && !c.peepholes) {
            auto* u = static_cast<NeuralLstmParams*>(net->stacks[0].recurrentWeights[0]);
            for (NeuralMatrix* p : {&u->inputPeephole, &u->forgetPeephole, &u->outputPeephole})
                if (p->weights) std::fill(p->weights, p->weights + H, 0.0f);
        }
        return net;
    }
    Floats features_ = randomFloats(T * I, 5);
    std::vector<int32_t> targets_ = {0, 2, 1, 1, 0, 2, 2, 0, 1};
    Tensor frame(int32_t t) const {
        Tensor x = torch::empty({I}, torch::kDouble);
        // Frames are stored one after another: frame 2 starts at index 8 with I = 4.
        for (int32_t k = 0; k < I; ++k) x[k] = static_cast<double>(features_[t * I + k]);
        return x;
    }
    // The tests pass -1 where the gradient must reach back through all frames, and a positive
    // count for windows.
    NeuralTrainingOptions options(int32_t truncation) const {
        NeuralTrainingOptions o{};
        o.learningRate = 0.1f;
        o.truncation = truncation;
        return o;
    }
};

TEST_P(TorchBackward, FramesGradientIsMinusAutograd) {
    NeuralNet* net = make();
    ASSERT_NE(net, nullptr);
    Params params(&net->stacks[0], K);
    const NeuralTrainingOptions o = options(-1);
    ASSERT_TRUE(m(net)->trainFramesClassFeatures(engine, net, T, features_.data(), I, targets_.data(), nullptr, &o));
    Model model(net, params);
    State s = model.initial();
    Tensor total = torch::zeros({}, torch::kDouble);
    for (int32_t t = 0; t < T; ++t) {
        // Nothing is detached, so the graph runs through all T steps and the single backward()
        // below collects every frame's loss.
        s = model.step(frame(t), s, false);
        total = total + model.loss(s.h, targets_[t]);
    }
    total.backward();
    EXPECT_LT(params.worstRelative(), 2e-4) << GetParam().name;
}

TEST_P(TorchBackward, SequenceGradientIsMinusAutograd) {
    NeuralNet* net = make();
    ASSERT_NE(net, nullptr);
    Params params(&net->stacks[0], K);
    const NeuralTrainingOptions o = options(-1);
    // One target for the whole sequence: only the state after the last frame enters the loss, and
    // the earlier frames get gradient through the recurrence alone.
    ASSERT_TRUE(m(net)->trainSequenceClassFeatures(engine, net, T, features_.data(), I, 2, nullptr, &o));
    Model model(net, params);
    State s = model.initial();
    for (int32_t t = 0; t < T; ++t) s = model.step(frame(t), s, false);
    model.loss(s.h, 2).backward();
    EXPECT_LT(params.worstRelative(), 2e-4) << GetParam().name;
}

TEST_P(TorchBackward, TruncatedGradientHoldsTheOldestRecurrentInputsConstant) {
    NeuralNet* net = make();
    ASSERT_NE(net, nullptr);
    Params params(&net->stacks[0], K);
    const int32_t k = 2;
    const NeuralTrainingOptions o = options(k);
    ASSERT_TRUE(m(net)->trainFramesClassFeatures(engine, net, T, features_.data(), I, targets_.data(), nullptr, &o));
    Model model(net, params);
    // The states of the whole pass, as constants where windows start.
    std::vector<State> states{model.initial()};
    {
        // Without a graph these states are plain values, so a window that starts from one can't
        // send gradient back past its start. states[i] is the state after i frames, states[0] the
        // initial one.
        torch::NoGradGuard noGrad;
        for (int32_t t = 0; t < T; ++t) states.push_back(model.step(frame(t), states.back(), false));
    }
    Tensor total = torch::zeros({}, torch::kDouble);
    for (int32_t e = 1; e <= T; ++e) {
        // Steps count from 1. With k = 2, the window of e = 5 starts at low = 3 from states[2] and
        // runs steps 3, 4 and 5, with step 3 held constant. At e = 1 the maximum clips low to 1,
        // leaving one step.
        const int32_t low = std::max(1, e - k);
        State s = states[low - 1];
        for (int32_t step = low; step <= e; ++step) s = model.step(frame(step - 1), s, step == low);
        total = total + model.loss(s.h, targets_[e - 1]);
    }
    total.backward();
    EXPECT_LT(params.worstRelative(), 2e-4) << GetParam().name;
}

// CTC training (slot 24) through the whole network: the gradient planes are
// minus autograd's gradient of torch's ctc_loss (blank K - 1, summed) of the
// log-softmax outputs, in both forms; scoring the same outputs (slot 50)
// gives torch's loss.
TEST_P(TorchBackward, CtcTrainingGradientAndScoreMatchTorch) {
    // CTC needs a blank between equal neighbours, so these four labels take at least 5 of the 9
    // frames. They stay below K - 1, the blank.
    const std::vector<uint32_t> labels = {0, 1, 1, 0};
    for (uint8_t logSpace : {0, 1}) {
        // A new network for each form, since gradients accumulate and a second call on the same
        // one would add to the first.
        NeuralNet* net = make();
        ASSERT_NE(net, nullptr);
        Params params(&net->stacks[0], K);
        const NeuralTrainingOptions o = options(-1);
        NeuralCtcOptions ctc{};
        ctc.logSpace = logSpace;
        NeuralCtcResult trained{};
        ASSERT_TRUE(m(net)->trainCtc(engine, net, T, features_.data(), I, labels.data(),
                                     static_cast<int32_t>(labels.size()), &o, &ctc, &trained));
        Model model(net, params);
        State s = model.initial();
        std::vector<Tensor> logs;
        for (int32_t t = 0; t < T; ++t) {
            s = model.step(frame(t), s, false);
            logs.push_back(torch::log_softmax(model.logits(s.h), 0));
        }
        // ctc_loss expects time, batch, classes: the stacked 9 x 3 becomes 9 x 1 x 3, and the
        // targets become 1 x 4.
        const Tensor input = torch::stack(logs).unsqueeze(1);
        const Tensor targets = torch::tensor(std::vector<int64_t>(labels.begin(), labels.end())).unsqueeze(0);
        // The last argument keeps an infinite loss infinite, so labels that can't be aligned would
        // fail the comparison and not pass as zero.
        const Tensor loss = torch::ctc_loss(input, targets, std::vector<int64_t>{T},
                                            std::vector<int64_t>{static_cast<int64_t>(labels.size())}, K - 1,
                                            at::Reduction::Sum, false);
        loss.backward();
        EXPECT_LT(params.worstRelative(), 5e-4) << GetParam().name << " log " << int(logSpace);
        // Absolute for small losses and relative for large ones: a loss of 4 allows 5e-4.
        EXPECT_NEAR(trained.loss, loss.item<double>(), 1e-4 * (1 + loss.item<double>()));

        // The outputs of that pass scored again, by slot 50.
        NeuralCtcResult scored{};
        // Reads the outputs the training call left in the network, so no other pass may come
        // between the two.
        ASSERT_TRUE(m(net)->ctcOnOutputs(engine, net, labels.data(), static_cast<int32_t>(labels.size()), &ctc,
                                         &scored));
        EXPECT_NEAR(scored.loss, trained.loss, 1e-6 * (1 + trained.loss));
        release(net);
    }
}

const Case kCases[] = {
    {"dense", NEURAL_LAYER_DENSE, 0, false},
    {"recurrent", NEURAL_LAYER_RECURRENT, 0, false},
    {"gru", NEURAL_LAYER_GRU, 0, false},
    {"lstm", NEURAL_LAYER_LSTM, 0, false},
    {"lstm peepholes", NEURAL_LAYER_LSTM, 0, true},
    {"lstm coupled", NEURAL_LAYER_LSTM, NEURAL_LSTM_NO_INPUT_GATE, true},
    {"lstm no output gate", NEURAL_LAYER_LSTM, NEURAL_LSTM_NO_OUTPUT_GATE, true},
};

// googletest allows only letters, digits and underscores in these names, so "lstm no output gate"
// becomes lstm_no_output_gate.
INSTANTIATE_TEST_SUITE_P(Layers, TorchBackward, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace qu::test

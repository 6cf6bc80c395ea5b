// Training at the network level: the update rules after accumulation, the
// options rules, the integrity checks, the refusals that protect memory,
// the split methods, accumulation, dropout, embeddings, the parameter
// utilities and a toy task that must be learnt.
#include <xmmintrin.h>

#include <cmath>
#include <limits>

#include "nn/integrity/integrity_checks.h"
#include "nn/net/parameter_utilities.h"
#include "nn/update/parameter_blocks.h"
#include "tests/nn/net/net_fixture.h"

namespace qu::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Zeroing the struct turns momentum, decay, max-norm, the RMS rule, dropout and the embedding rate
// off, so a test sets only what it studies. Truncation is the exception: it gets -1, which the
// training methods accept, while -2 is refused.
NeuralTrainingOptions sgd(float learningRate = 0.1f) {
    NeuralTrainingOptions o{};
    o.learningRate = learningRate;
    o.truncation = -1;
    return o;
}

// Options that live to the end of the statement that names them.
const NeuralTrainingOptions* sgdAt(float learningRate = 0.1f) {
    // One static object serves all calls, so the pointer stays valid but a later call overwrites
    // the rate seen through an earlier pointer. Two different rates must not be in use at the same
    // time.
    static NeuralTrainingOptions o;
    o = sgd(learningRate);
    return &o;
}

// Every weight, gradient and moment of stack 0, block by block.
struct Planes {
    // The three lists run in the order in which the blocks are visited, so index b means the same
    // block in two snapshots of networks of one shape.
    std::vector<Floats> w, g, m;
};
Planes planesOf(const NeuralNet* net) {
    Planes p;
    NeuralNetStack_forEachBlock(&net->stacks[0], net->outputSize, [&](const NeuralBlock& b) {
        // The count covers whole rows including the bias column and any padding, which lets tests
        // index a plane as row * rowLength + column.
        const size_t count = static_cast<size_t>(b.rows) * b.rowLength;
        p.w.emplace_back(b.matrix->weights, b.matrix->weights + count);
        // Gradients and moments may not exist yet. Their planes are then filled with zeros, so a
        // snapshot has the same shape before and after training state is made.
        const auto plane = [count](const float* f) { return f ? Floats(f, f + count) : Floats(count, 0.0f); };
        p.g.push_back(plane(b.matrix->gradients));
        p.m.push_back(plane(b.matrix->moments));
    });
    return p;
}

class NetTraining : public NetTest {
protected:
    // Input, hidden and output sizes and the number of steps shared by the tests. They differ from
    // each other, so mixed-up dimensions are more likely to show.
    static constexpr int32_t I = 3, H = 5, K = 3, T = 6;
    NeuralNet* lstm(int32_t stacks = 1) {
        NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, I, H, K, stacks);
        // The level is fixed so that the numbers do not depend on the processor. Tests that
        // compare two of these networks also rely on both starting with equal weights.
        spec.level = NEURAL_SIMD_SCALAR;
        return createInitialised(spec);
    }
    bool trainFrames(NeuralNet* net, const NeuralTrainingOptions& o, float* probabilities = nullptr) {
        return m(net)->trainFramesClassFeatures(engine, net, T, features_.data(), I, classes_.data(), probabilities,
                                                &o);
    }
    // The sum serves as a cheap witness that a refused or gathering call left the parameters
    // alone.
    uint32_t checksum(NeuralNet* net) {
        uint32_t sum = 0;
        EXPECT_TRUE(m(net)->getParameterChecksum(engine, net, &sum));
        return sum;
    }
    Floats features_ = randomFloats(T * I, 3);
    // Step 3 has class -1, which means no target: it adds no error of its own but still takes part
    // in the sequence.
    std::vector<int32_t> classes_ = {0, 1, 2, -1, 1, 0};
};

// The nine rules that apply gathered gradients, on the weights, gradients
// and moments that one accumulated call left.
struct Rule {
    const char* name;
    float momentum, weightDecay, maxNorm, rmsDecay;
};

TEST_F(NetTraining, EveryUpdateRuleAppliesItsClosedForm) {
    // Three rules, each alone, with weight decay and with a row norm limit. Decay and limit are
    // not combined, nor are momentum and RMS, because the options check refuses those pairs.
    const Rule rules[] = {
        {"sgd", 0, 0, 0, 0},          {"sgd decay", 0, 0.05f, 0, 0},      {"sgd max-norm", 0, 0, 0.4f, 0},
        {"momentum", 0.9f, 0, 0, 0},  {"momentum decay", 0.9f, 0.05f, 0, 0}, {"momentum max-norm", 0.9f, 0, 0.4f, 0},
        {"rms", 0, 0, 0, 0.9f},       {"rms decay", 0, 0.05f, 0, 0.9f},   {"rms max-norm", 0, 0, 0.4f, 0.9f},
    };
    for (const Rule& r : rules) {
        NeuralNet* net = lstm();
        ASSERT_NE(net, nullptr);
        // Accumulation keeps the weights fixed and the gradients in place. An immediate update
        // would consume them before the test could take its snapshot.
        ASSERT_TRUE(m(net)->beginAccumulation(engine, net));
        ASSERT_TRUE(trainFrames(net, sgd()));
        // Moments that an earlier update would have left.
        NeuralNetStack_forEachBlock(&net->stacks[0], K, [&](const NeuralBlock& b) {
            // The moments run from 0 to 0.06 in a repeating pattern. Were they left at zero, the
            // terms that carry old moments forward would go untested.
            for (int32_t k = 0; k < b.rows * b.rowLength; ++k) b.matrix->moments[k] = 0.01f * static_cast<float>(k % 7);
        });
        const Planes before = planesOf(net);
        NeuralTrainingOptions o = sgd(0.2f);
        o.momentum = r.momentum;
        o.weightDecay = r.weightDecay;
        o.maxNorm = r.maxNorm;
        o.rmsDecay = r.rmsDecay;
        ASSERT_TRUE(m(net)->applyAccumulatedUpdates(engine, net, &o)) << r.name;
        const Planes after = planesOf(net);
        // With a rate of 0.2 and a weight decay of 0.05 the factor is 1 - 0.01 = 0.99.
        const double decay = 1.0 - 0.2 * r.weightDecay;
        size_t block = 0;
        NeuralNetStack_forEachBlock(&net->stacks[0], K, [&](const NeuralBlock& b) {
            for (int32_t row = 0; row < b.rows; ++row) {
                std::vector<double> expected(b.rowLength);
                double norm = 0;
                for (int32_t j = 0; j < b.rowLength; ++j) {
                    const size_t k = static_cast<size_t>(row) * b.rowLength + j;
                    const double w = before.w[block][k], g = before.g[block][k], mom = before.m[block][k];
                    // The bias weight, in the column after the last input, is not decayed. Blocks
                    // without a bias decay that column like the others, where it holds zero.
                    const double d = j == b.cols && b.hasBias() ? 1.0 : decay;
                    double next;
                    if (r.rmsDecay != 0) {
                        // The new mean square is stored in the moments. For g = 0.1, an old value
                        // of 0.04 and a decay of 0.9 it is 0.001 + 0.036 = 0.037, and the weight
                        // moves by 0.02 / sqrt(0.037), about 0.104.
                        const double ms = g * (1 - r.rmsDecay) * g + r.rmsDecay * mom;
                        // The step is added rather than subtracted in all three rules, because the
                        // gathered gradient is already minus the derivative of the loss.
                        next = d * w + 0.2 * g / std::sqrt(ms + 1e-6);
                        EXPECT_NEAR(after.m[block][k], ms, 1e-6 * (1 + ms));
                    } else if (r.momentum != 0) {
                        // The velocity includes the learning rate and is what the moments keep.
                        // With g = 0.1 and an old value of 0.04 it is 0.02 + 0.036 = 0.056.
                        const double v = 0.2 * g + r.momentum * mom;
                        next = d * w + v;
                        EXPECT_NEAR(after.m[block][k], v, 1e-6);
                    } else {
                        next = d * w + 0.2 * g;
                    }
                    expected[j] = next;
                    // The norm is taken over the updated row, bias included, since the limit
                    // applies after the step.
                    norm += next * next;
                    // Applying clears the gradients, so the next gathering starts from zero.
                    EXPECT_EQ(after.g[block][k], 0.0f);
                }
                // The sum of squares is compared with the squared limit, and a row is only ever
                // shrunk. A row of length 0.8 under a limit of 0.4 is scaled by 0.5, while one of
                // length 0.3 stays as it is.
                const double scale = r.maxNorm > 0 && norm > r.maxNorm * r.maxNorm ? r.maxNorm / std::sqrt(norm) : 1;
                for (int32_t j = 0; j < b.rowLength; ++j)
                    ASSERT_NEAR(after.w[block][static_cast<size_t>(row) * b.rowLength + j], expected[j] * scale,
                                2e-5 * (1 + std::fabs(expected[j])))
                        << r.name << " block " << block << " row " << row << " column " << j;
            }
            ++block;
        });
        // Nine networks are made in turn, and each is released before the next one is built.
        release(net);
    }
}

TEST_F(NetTraining, ImmediateUpdatesEqualOneAccumulatedApplication) {
    NeuralNet* direct = lstm();
    NeuralNet* gathered = lstm();
    ASSERT_TRUE(direct && gathered);
    ASSERT_TRUE(trainFrames(direct, sgd()));
    ASSERT_TRUE(m(gathered)->beginAccumulation(engine, gathered));
    // The sum is taken after accumulation has begun but before training, so the comparison below
    // covers the training call alone.
    const uint32_t untouched = checksum(gathered);
    ASSERT_TRUE(trainFrames(gathered, sgd()));
    EXPECT_EQ(checksum(gathered), untouched) << "accumulation changes no weight";
    // The same rate of 0.1 as the direct call is needed here, since it is the apply call that
    // moves the weights.
    ASSERT_TRUE(m(gathered)->applyAccumulatedUpdates(engine, gathered, sgdAt()));
    const Planes a = planesOf(direct), b = planesOf(gathered);
    // The two paths may round differently, so the weights are compared with a tolerance rather
    // than by checksum.
    for (size_t k = 0; k < a.w.size(); ++k)
        for (size_t j = 0; j < a.w[k].size(); ++j) ASSERT_NEAR(a.w[k][j], b.w[k][j], 1e-6f);
}

TEST_F(NetTraining, TwoAccumulatedCallsApplyTheirSum) {
    NeuralNet* once = lstm();
    NeuralNet* twice = lstm();
    ASSERT_TRUE(once && twice);
    // One call whose learning rate is doubled moves as two summed calls.
    ASSERT_TRUE(m(once)->beginAccumulation(engine, once));
    ASSERT_TRUE(trainFrames(once, sgd()));
    ASSERT_TRUE(m(once)->applyAccumulatedUpdates(engine, once, sgdAt(0.2f)));
    ASSERT_TRUE(m(twice)->beginAccumulation(engine, twice));
    // No weight moves between the two gathering calls, so both add the same gradient g, and 0.1 *
    // (g + g) equals 0.2 * g of the other network.
    ASSERT_TRUE(trainFrames(twice, sgd()));
    ASSERT_TRUE(trainFrames(twice, sgd()));
    ASSERT_TRUE(m(twice)->applyAccumulatedUpdates(engine, twice, sgdAt()));
    const Planes a = planesOf(once), b = planesOf(twice);
    for (size_t k = 0; k < a.w.size(); ++k)
        for (size_t j = 0; j < a.w[k].size(); ++j) ASSERT_NEAR(a.w[k][j], b.w[k][j], 1e-5f);
}

// The calls walk through the missing conditions one at a time: neither accumulation nor training
// state, then accumulation alone, then both, then accumulation ended. Only the third stage
// succeeds, so each condition is shown to be necessary.
TEST_F(NetTraining, ApplyNeedsTrainingStateAndAccumulation) {
    NeuralNet* net = lstm();
    ASSERT_NE(net, nullptr);
    EXPECT_FALSE(m(net)->applyAccumulatedUpdates(engine, net, sgdAt()));
    ASSERT_TRUE(m(net)->beginAccumulation(engine, net));
    EXPECT_FALSE(m(net)->applyAccumulatedUpdates(engine, net, sgdAt())) << "no training state";
    // Here prepare makes the training state without running a step. The gradients to apply are
    // then empty, and applying them still succeeds.
    ASSERT_TRUE(m(net)->prepare(engine, net));
    EXPECT_TRUE(m(net)->applyAccumulatedUpdates(engine, net, sgdAt()));
    ASSERT_TRUE(m(net)->endAccumulation(engine, net));
    EXPECT_FALSE(m(net)->applyAccumulatedUpdates(engine, net, sgdAt()));
}

TEST_F(NetTraining, OptionsRulesHoldForEveryMethod) {
    struct OptionsCase {
        float learningRate, momentum, weightDecay, maxNorm, rmsDecay;
        bool valid;
    };
    // Momentum with an RMS decay is refused, and so is weight decay with a max-norm. A NaN counts
    // as a value that is set: alone it passes, but paired with its rival it is refused like any
    // other number.
    const OptionsCase cases[] = {
        {0.1f, 0.9f, 0, 0, 0.9f, false}, {0.1f, 0.9f, 0, 0, 0, true},     {0.1f, 0, 0.01f, 3, 0, false},
        {0.1f, 0, 0, 3, 0, true},        {0.1f, kNaN, 0, 0, 0, true},     {0.1f, 0, 0, 0, kNaN, true},
        {0.1f, kNaN, 0, 0, 0.5f, false}, {0.1f, 0, 0.01f, kNaN, 0, false},
        // A decay factor 1 - learningRate x weightDecay of 0 would divide
        // the bias columns by zero.
        {1.0f, 0, 1.0f, 0, 0, false},    {0.5f, 0, 2.0f, 0, 0, false},    {0.5f, 0, 1.0f, 0, 0, true},
    };
    for (const OptionsCase& c : cases) {
        NeuralTrainingOptions o = sgd(c.learningRate);
        o.momentum = c.momentum;
        o.weightDecay = c.weightDecay;
        o.maxNorm = c.maxNorm;
        o.rmsDecay = c.rmsDecay;
        // The check is a free function that needs no network. The valid cases stop here, and only
        // the invalid ones go on to the training methods.
        EXPECT_EQ(NeuralNet_checkTrainingOptions(&o), c.valid)
            << c.learningRate << " " << c.momentum << " " << c.weightDecay << " " << c.maxNorm << " " << c.rmsDecay;
        if (c.valid) continue;
        NeuralNet* net = lstm();
        const uint32_t before = checksum(net);
        EXPECT_FALSE(trainFrames(net, o));
        const float f[I] = {1, 0, 0};
        EXPECT_FALSE(m(net)->trainStepClassFeatures(engine, net, f, I, 0, nullptr, &o));
        // The methods for frames, steps and sequences must refuse on their own, as a caller may
        // reach any of them without checking the options first.
        EXPECT_FALSE(m(net)->trainSequenceClassFeatures(engine, net, T, features_.data(), I, 0, nullptr, &o));
        // Accumulation and training state are set up first, so the refusal of the apply call can
        // come only from the options.
        ASSERT_TRUE(m(net)->beginAccumulation(engine, net));
        ASSERT_TRUE(m(net)->prepare(engine, net));
        EXPECT_FALSE(m(net)->applyAccumulatedUpdates(engine, net, &o));
        EXPECT_EQ(checksum(net), before);
        // The network is already prepared by the call above, so it is the frame count that
        // decides: a frames pass over six steps would have left more than one frame.
        EXPECT_FALSE(NeuralNet_isPrepared(net) && net->frameCount > 1) << "nothing ran";
        release(net);
    }
}

TEST_F(NetTraining, IntegrityRefusesNonFiniteWeightsZeroBiasesAndDirtyPadding) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, I, H, K);
    spec.level = NEURAL_SIMD_SSE2;  // padding exists in every row
    NeuralNet* net = create(spec);
    ASSERT_NE(net, nullptr);
    // A network that was created but never initialised has zero bias weights, which the check
    // takes as a sign of missing initialisation.
    EXPECT_FALSE(m(net)->checkIntegrity(engine, net)) << "zero bias weights";
    ASSERT_TRUE(m(net)->initWeights(engine, net, NEURAL_INIT_UNIFORM, 1.0f));
    EXPECT_TRUE(m(net)->checkIntegrity(engine, net));
    auto* w = static_cast<NeuralLstmParams*>(net->stacks[0].inputWeights[0]);
    auto* u = static_cast<NeuralLstmParams*>(net->stacks[0].recurrentWeights[0]);
    // The start of the second row depends on the padded width of the input layer, not on its size
    // of 3. For the SSE2 level that is 4.
    const int32_t inStride = NeuralNetStack_outputVector(&net->stacks[0], 0, 0)->padded;
    struct Poke {
        float* at;
        float value;
    };
    // The pokes cover ordinary weights, a peephole, the first input bias set to zero and elements
    // that must be zero. With H = 5, element H + 2 = 7 of a recurrent row is padding, and element
    // H = 5 is the unused bias place of a recurrent row or peephole.
    const Poke pokes[] = {
        {&w->candidate.weights[1], kNaN},          {&w->forgetGate.weights[inStride], kInf},
        {&u->inputGate.weights[2], -kInf},         {&u->forgetPeephole.weights[0], kNaN},
        {&w->outputGate.weights[I], 0.0f},         {&u->forgetGate.weights[H + 2], 0.5f},
        {&u->candidate.weights[H], 0.25f},         {&u->outputPeephole.weights[H], 1.0f},
    };
    for (const Poke& p : pokes) {
        // The old value is put back after each poke and the network checked again, so each refusal
        // is due to its own element.
        const float kept = *p.at;
        *p.at = p.value;
        EXPECT_FALSE(m(net)->checkIntegrity(engine, net)) << p.value;
        *p.at = kept;
        EXPECT_TRUE(m(net)->checkIntegrity(engine, net));
    }
    // States: a pass leaves them sound; a NaN in the current slot is found.
    ASSERT_TRUE(trainFrames(net, sgd()));
    EXPECT_TRUE(m(net)->checkIntegrity(engine, net));
    // Layer 1 is the LSTM layer, so its state holds a cell and gates instead of a plain vector.
    // Each fault below is undone before the next, except for the last one.
    auto* state = static_cast<NeuralLstmState*>(net->stacks[0].states[1]);
    state->cell.deltas[0] = kNaN;
    EXPECT_FALSE(m(net)->checkIntegrity(engine, net));
    state->cell.deltas[0] = 0;
    state->forgetGate.outputs[H] = 1.0f;  // a gate's bias element is 0
    EXPECT_FALSE(m(net)->checkIntegrity(engine, net));
    state->forgetGate.outputs[H] = 0.0f;
    // The output frames lie outside the stack's states, and this shows that the integrity check
    // visits them as well.
    net->frames[0].sums[1] = kInf;
    EXPECT_FALSE(m(net)->checkIntegrity(engine, net));
}

TEST_F(NetTraining, VectorChecksFollowTheBiasValue) {
    Floats sums = {1, 2, 1, 0}, outputs = {0.5f, 0.5f, 1, 0}, deltas = {0, 0, 3, 0};
    // Two units and a padded length of 4: element 2 is the bias place and element 3 is padding.
    // The second argument of the check is the value expected in the sums and outputs of the bias
    // place.
    NeuralVector v{sums.data(), outputs.data(), deltas.data(), 2, 4};
    // With a bias of 1 the delta of 3 in the bias place is accepted, since an error can gather
    // there without being used.
    EXPECT_TRUE(NeuralVector_check(&v, 1.0f));
    EXPECT_FALSE(NeuralVector_check(&v, 0.0f));
    // The sum and output now fit a bias of 0, which leaves the delta of 3 as the only reason for
    // the next refusal.
    sums[2] = outputs[2] = 0;
    EXPECT_FALSE(NeuralVector_check(&v, 0.0f)) << "a gate's bias delta is 0";
    deltas[2] = 0;
    EXPECT_TRUE(NeuralVector_check(&v, 0.0f));
    // Padding must be exactly zero: even 1e-30 is refused.
    outputs[3] = 1e-30f;
    EXPECT_FALSE(NeuralVector_check(&v, 0.0f));
    outputs[3] = 0;
    deltas[1] = kNaN;
    EXPECT_FALSE(NeuralVector_check(&v, 0.0f));
}

// Indices that reach deltas and embedding rows are refused before anything
// changes.
TEST_F(NetTraining, OutOfRangeClassesAndSymbolsAreRefusedUntouched) {
    NeuralNet* net = lstm();
    ASSERT_NE(net, nullptr);
    const uint32_t before = checksum(net);
    // The values lie just below the permitted -1, just past the last class 2, and far out of
    // range. The last would reach distant memory if it were used as an index.
    for (int32_t bad : {-2, K, 1 << 30}) {
        std::vector<int32_t> classes = classes_;
        // The bad class stands at step 4, after valid ones, so the whole list has to be checked
        // before the first step trains.
        classes[4] = bad;
        EXPECT_FALSE(m(net)->trainFramesClassFeatures(engine, net, T, features_.data(), I, classes.data(), nullptr,
                                                      sgdAt()));
        const int32_t segmentLengths[2] = {3, 3};
        // The second segment starts 9 floats in, after 3 steps of 3 features.
        const float* segments[2] = {features_.data(), features_.data() + 9};
        const int32_t targets[2] = {0, bad};
        EXPECT_FALSE(m(net)->trainSequencesClassFeatures(engine, net, 2, segmentLengths, segments, I, targets, nullptr,
                                                         sgdAt()));
        EXPECT_FALSE(m(net)->trainStepClassFeatures(engine, net, features_.data(), I, bad, nullptr, sgdAt()));
    }
    EXPECT_EQ(checksum(net), before);
    // Not even the training state was allocated, so the checks come before prepare.
    EXPECT_FALSE(NeuralNet_isPrepared(net));

    NetSpec spec = hiddenSpec(NEURAL_LAYER_RECURRENT, 4, H, K);
    spec.embeddingRows = 6;
    spec.embeddingWidth = 4;
    NeuralNet* embedded = createInitialised(spec);
    ASSERT_NE(embedded, nullptr);
    const uint32_t embeddedBefore = checksum(embedded);
    for (int32_t bad : {-2, 6, -100000}) {
        // The neighbours are legal extremes: 0 and 5 are the first and last of six rows, and -1
        // stands for a step without a symbol. The refusal is therefore due to the fifth entry.
        std::vector<int32_t> symbols = {0, 1, 5, -1, bad, 2};
        EXPECT_FALSE(m(embedded)->trainFramesClassSymbols(engine, embedded, T, symbols.data(), classes_.data(),
                                                          nullptr, sgdAt()));
        EXPECT_FALSE(m(embedded)->trainFramesVectorSymbols(engine, embedded, T, symbols.data(), nullptr, nullptr,
                                                           sgdAt()));
    }
    EXPECT_EQ(checksum(embedded), embeddedBefore);
}

TEST_F(NetTraining, SegmentsRunAtLeastOneStepAndFitTheRing) {
    NeuralNet* net = lstm();
    ASSERT_NE(net, nullptr);
    const float* segments[2] = {features_.data(), features_.data() + 9};
    const float* missing[2] = {features_.data(), nullptr};
    const int32_t targets[2] = {0, 1};
    struct SegmentCase {
        int32_t a, b;
        const float* const* features;
    };
    // Besides empty, negative and missing segments, two cases test the total. Twice INT32_MAX
    // would overflow a 32-bit sum, and 500000 + 499999 = 999999 is too many steps although each
    // part is smaller.
    const SegmentCase refused[] = {{3, 0, segments}, {3, -5, segments}, {3, 3, missing},
                                   {INT32_MAX, INT32_MAX, segments}, {500000, 499999, segments}};
    for (const SegmentCase& c : refused) {
        const int32_t lengths[2] = {c.a, c.b};
        EXPECT_FALSE(m(net)->trainSequencesClassFeatures(engine, net, 2, lengths, c.features, I, targets, nullptr,
                                                         sgdAt()))
            << c.a << " " << c.b;
    }
    // All refusals come before the training state is made, so none of the huge lengths led to an
    // allocation for it.
    EXPECT_FALSE(NeuralNet_isPrepared(net));
    const int32_t lengths[2] = {3, 3};
    // The probabilities start at -1, a value no probability can have, so a positive result proves
    // that both entries were written.
    float probabilities[2] = {-1, -1};
    EXPECT_TRUE(m(net)->trainSequencesClassFeatures(engine, net, 2, lengths, segments, I, targets, probabilities,
                                                    sgdAt()));
    EXPECT_GT(probabilities[0], 0.0f);
    EXPECT_GT(probabilities[1], 0.0f);
    // The frames method refuses the same total of 999999 steps. Its feature array holds only six
    // steps, so the length must be rejected before any feature is read.
    EXPECT_FALSE(m(net)->trainFramesClassFeatures(engine, net, 999999, features_.data(), I, classes_.data(), nullptr,
                                                  sgdAt()));
}

TEST_F(NetTraining, SingleStepsRefuseOutputsWithoutADeltaKernel) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_DENSE, I, H, 2);
    // The two output units have different activations, so no single rule gives the output deltas.
    // The step methods refuse this, for class targets and for vector targets.
    spec.activations[2] = NEURAL_ACT_PER_UNIT;
    spec.unitKinds = {NEURAL_ACT_LOGISTIC, NEURAL_ACT_IDENTITY};
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    const float target[2] = {1, 0};
    EXPECT_FALSE(m(net)->trainStepClassFeatures(engine, net, features_.data(), I, 0, nullptr, sgdAt()));
    EXPECT_FALSE(m(net)->trainStepVectorFeatures(engine, net, features_.data(), I, target, nullptr, sgdAt()));
    // The control network differs only in its output activation, which shows that the arguments
    // used above are otherwise acceptable.
    NeuralNet* plain = createInitialised(hiddenSpec(NEURAL_LAYER_DENSE, I, H, 2));
    float probability = -1, loss = -1;
    EXPECT_TRUE(m(plain)->trainStepClassFeatures(engine, plain, features_.data(), I, 1, &probability, sgdAt()));
    EXPECT_TRUE(m(plain)->trainStepVectorFeatures(engine, plain, features_.data(), I, target, &loss, sgdAt()));
    EXPECT_GT(probability, 0.0f);
    EXPECT_GE(loss, 0.0f);
}

TEST_F(NetTraining, FramesBackwardNeedsTheFramesOfItsRing) {
    NeuralNet* net = lstm();
    ASSERT_NE(net, nullptr);
    const NeuralTrainingOptions o = sgd();
    EXPECT_FALSE(m(net)->backwardFrames(engine, net, &o)) << "no forward ran";
    // A sequence pass produces one output frame at its end, although the ring holds all six steps.
    // backwardFrames needs one frame for each step, so only backwardSequence fits this pass.
    ASSERT_TRUE(m(net)->forwardSequenceFeatures(engine, net, T, features_.data(), I));
    const uint32_t before = checksum(net);
    EXPECT_FALSE(m(net)->backwardFrames(engine, net, &o)) << "one frame for a ring of six steps";
    EXPECT_EQ(checksum(net), before);
    EXPECT_TRUE(m(net)->backwardSequence(engine, net, &o));
    // A new forward pass is needed because the sequence backward above has changed the weights. It
    // leaves six frames, and backwardFrames then accepts the ring.
    ASSERT_TRUE(m(net)->forwardFramesFeatures(engine, net, T, features_.data(), I));
    EXPECT_TRUE(m(net)->backwardFrames(engine, net, &o));
    NeuralTrainingOptions dropout = o;
    const float p[2] = {0, 0.5f};
    dropout.dropout = p;
    // Dropout must be in force during the forward pass as well, and the split forward takes no
    // options. The split backward therefore refuses it.
    EXPECT_FALSE(m(net)->backwardFrames(engine, net, &dropout));
    NeuralTrainingOptions deep = o;
    deep.truncation = -2;
    EXPECT_FALSE(m(net)->backwardFrames(engine, net, &deep));
}

// The split methods with the caller's own class deltas train as slot 18.
TEST_F(NetTraining, SplitFramesTrainingEqualsTheFramesMethod) {
    NeuralNet* split = lstm();
    NeuralNet* whole = lstm();
    ASSERT_TRUE(split && whole);
    ASSERT_TRUE(trainFrames(whole, sgd()));
    ASSERT_TRUE(m(split)->forwardFramesFeatures(engine, split, T, features_.data(), I));
    // The arrays receive pointers into the network's own frames. Writing through deltas changes
    // what the backward pass reads, without a separate call to hand the values over.
    std::vector<float*> outputs(T), deltas(T);
    ASSERT_EQ(m(split)->getFrameOutputs(engine, split, outputs.data()), T);
    ASSERT_EQ(m(split)->getFrameDeltas(engine, split, deltas.data()), T);
    for (int32_t t = 0; t < T; ++t)
        for (int32_t k = 0; k < K; ++k)
            deltas[t][k] = classes_[t] < 0 ? 0.0f : (k == classes_[t] ? 1.0f : 0.0f) - outputs[t][k];
    ASSERT_TRUE(m(split)->backwardFrames(engine, split, sgdAt()));
    // Equal checksums ask for equal bits, so the split path has to run the same operations in the
    // same order as the whole method.
    EXPECT_EQ(checksum(split), checksum(whole));
}

TEST_F(NetTraining, SplitSymbolBackwardComparesItsFrameCount) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, 4, H, K);
    spec.embeddingRows = 5;
    spec.embeddingWidth = 4;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    const int32_t symbols[4] = {0, 3, -1, 4};
    ASSERT_TRUE(m(net)->forwardSequenceSymbols(engine, net, 4, symbols));
    // Training may change the floating-point control register. A refusal has to leave it as the
    // caller had it, so it is read before the call and compared after it.
    const uint32_t control = _mm_getcsr();
    NeuralTrainingOptions o = sgd();
    o.embeddingLearningRate = 0.5f;
    // Three symbols are offered after a pass over four. Accepting them would pair the input errors
    // with the wrong rows.
    EXPECT_FALSE(m(net)->backwardSequenceSymbols(engine, net, 3, symbols, &o));
    EXPECT_EQ(_mm_getcsr(), control);
    // The rows are copied into vectors, because getEmbeddingRow points at live memory that the
    // update changes.
    const Floats row2(m(net)->getEmbeddingRow(engine, net, 2), m(net)->getEmbeddingRow(engine, net, 2) + 4);
    const Floats row3(m(net)->getEmbeddingRow(engine, net, 3), m(net)->getEmbeddingRow(engine, net, 3) + 4);
    float* d = nullptr;
    // After a sequence pass there is a single frame, so one pointer is enough. Its deltas are set
    // by hand to give a non-zero error that can reach the embedding rows.
    ASSERT_EQ(m(net)->getFrameDeltas(engine, net, &d), 1);
    d[0] = 1.0f;
    d[1] = -1.0f;
    d[2] = 0.0f;
    ASSERT_TRUE(m(net)->backwardSequenceSymbols(engine, net, 4, symbols, &o));
    EXPECT_EQ(Floats(m(net)->getEmbeddingRow(engine, net, 2), m(net)->getEmbeddingRow(engine, net, 2) + 4), row2)
        << "a row no step read stays";
    EXPECT_NE(Floats(m(net)->getEmbeddingRow(engine, net, 3), m(net)->getEmbeddingRow(engine, net, 3) + 4), row3);
}

TEST_F(NetTraining, AccumulatedEmbeddingRowsStayDirtyUntilApplied) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_RECURRENT, 4, H, K);
    spec.embeddingRows = 5;
    spec.embeddingWidth = 4;
    spec.level = NEURAL_SIMD_SSE2;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    ASSERT_TRUE(m(net)->beginAccumulation(engine, net));
    // Row 1 is read three times and row 3 twice, while rows 0, 2 and 4 are never read. The dirty
    // flags have to tell these groups apart.
    const std::vector<int32_t> symbols = {1, 1, -1, 3, 1, 3};
    NeuralTrainingOptions o = sgd();
    o.embeddingLearningRate = 0.3f;
    ASSERT_TRUE(m(net)->trainFramesClassSymbols(engine, net, T, symbols.data(), classes_.data(), nullptr, &o));
    const Floats row1(m(net)->getEmbeddingRow(engine, net, 1), m(net)->getEmbeddingRow(engine, net, 1) + 4);
    EXPECT_EQ(net->embeddingDirty[1], 1);
    EXPECT_EQ(net->embeddingDirty[3], 1);
    EXPECT_EQ(net->embeddingDirty[0], 0);
    // The weights have their own rate. With an embedding rate of zero the apply call succeeds but
    // keeps the gathered row gradients and their flags for a later call.
    NeuralTrainingOptions still = o;
    still.embeddingLearningRate = 0;
    ASSERT_TRUE(m(net)->applyAccumulatedUpdates(engine, net, &still));
    EXPECT_EQ(net->embeddingDirty[1], 1) << "a zero embedding rate skips the rows";
    ASSERT_TRUE(m(net)->applyAccumulatedUpdates(engine, net, &o));
    EXPECT_EQ(net->embeddingDirty[1], 0);
    const float* row = m(net)->getEmbeddingRow(engine, net, 1);
    EXPECT_NE(Floats(row, row + 4), row1);
    // The embedding width is 4, so the elements from 4 up to the stride are padding and must still
    // be zero after the update.
    for (int32_t k = 4; k < net->embeddingStride; ++k) EXPECT_EQ(row[k], 0.0f);
    EXPECT_TRUE(m(net)->checkIntegrity(engine, net));
}

TEST_F(NetTraining, DropoutMasksLastOneCall) {
    NeuralNet* net = lstm();
    ASSERT_NE(net, nullptr);
    NeuralTrainingOptions o = sgd();
    // One probability for each layer below the output: none dropped from the input, half from the
    // hidden layer.
    const float p[2] = {0, 0.5f};
    o.dropout = p;
    ASSERT_TRUE(trainFrames(net, o));
    // The masks point to memory that belongs to one training call, so they must be null again when
    // it returns.
    for (int32_t i = 0; i < net->stacks[0].layerCount; ++i) EXPECT_EQ(net->stacks[0].dropoutMasks[i], nullptr);
    const std::vector<Floats> a = labelOutputs(net, features_, T, I);
    const std::vector<Floats> b = labelOutputs(net, features_, T, I);
    // Two labelling passes over the same features must agree exactly, which they would not if
    // units were still dropped at random.
    EXPECT_EQ(maxDifference(a, b), 0.0f);
}

TEST_F(NetTraining, MethodsRefuseInferenceModeAndTheirStackCounts) {
    NeuralNet* one = lstm();
    NeuralNet* two = lstm(2);
    ASSERT_TRUE(one && two);
    // Inference mode blocks training only while it is set. The same call succeeds once it is
    // cleared, so the refusal leaves no lasting state.
    ASSERT_TRUE(m(one)->setInferenceMode(engine, one));
    EXPECT_FALSE(trainFrames(one, sgd()));
    ASSERT_TRUE(m(one)->clearInferenceMode(engine, one));
    EXPECT_TRUE(trainFrames(one, sgd()));
    const float target[K] = {1, 0, 0};
    // Single-step training accepts a network of one stack only. The frames method below trains the
    // same two-stack network.
    EXPECT_FALSE(m(two)->trainStepClassFeatures(engine, two, features_.data(), I, 0, nullptr, sgdAt()));
    EXPECT_FALSE(m(two)->trainStepVectorFeatures(engine, two, features_.data(), I, target, nullptr, sgdAt()));
    EXPECT_TRUE(trainFrames(two, sgd()));
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, 4, H, K);
    spec.embeddingRows = 5;
    spec.embeddingWidth = 4;
    NeuralNet* embedded = createInitialised(spec);
    const int32_t symbols[T] = {0, 1, 2, 3, 4, 0};
    // Symbol pairs give one list to each of two stacks, and this network has just one. The
    // single-list method below accepts the same symbols and classes.
    EXPECT_FALSE(m(embedded)->trainFramesClassSymbolPairs(engine, embedded, T, symbols, symbols, classes_.data(),
                                                          nullptr, sgdAt()));
    EXPECT_TRUE(m(embedded)->trainFramesClassSymbols(engine, embedded, T, symbols, classes_.data(), nullptr, sgdAt()));
}

TEST_F(NetTraining, ClassProbabilitiesAreWrittenForFramesWithTargets) {
    NeuralNet* net = lstm();
    ASSERT_NE(net, nullptr);
    float probabilities[T] = {-1, -1, -1, -1, -1, -1};
    ASSERT_TRUE(trainFrames(net, sgd(), probabilities));
    // Step 3 has class -1, so its entry keeps the -1 it started with. A caller must not read such
    // an entry as a probability.
    for (int32_t t = 0; t < T; ++t)
        if (classes_[t] < 0)
            EXPECT_EQ(probabilities[t], -1.0f);
        else
            EXPECT_GT(probabilities[t], 0.0f);
    float* deltas[T];
    // The deltas are still readable after the call, and those of the frame without a target must
    // be zero so that it trains nothing.
    ASSERT_EQ(m(net)->getFrameDeltas(engine, net, deltas), T);
    for (int32_t k = 0; k < K; ++k) EXPECT_EQ(deltas[3][k], 0.0f) << "a frame without target has no error";
}

// A frame's class is whether its first feature is positive; the loss of
// every method must fall.
TEST_F(NetTraining, ASeparableToyTaskIsLearnt) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, 2, 8, 2);
    NeuralNet* net = createInitialised(spec, 0.5f);
    ASSERT_NE(net, nullptr);
    const int32_t frames = 20;
    Floats features = randomFloats(frames * 2, 11);
    std::vector<int32_t> classes(frames);
    // There are two features per frame, so the first one of frame t is at t * 2. The second
    // carries no information about the class.
    for (int32_t t = 0; t < frames; ++t) classes[t] = features[t * 2] > 0 ? 1 : 0;
    const auto loss = [&](const Floats& p) {
        double sum = 0;
        // The probability is kept away from zero, where the logarithm would give an infinite loss
        // and make the comparison useless.
        for (float v : p) sum -= std::log(std::max(v, 1e-30f));
        return sum;
    };
    NeuralTrainingOptions o = sgd(0.05f);
    o.momentum = 0.9f;
    Floats probabilities(frames);
    ASSERT_TRUE(m(net)->trainFramesClassFeatures(engine, net, frames, features.data(), 2, classes.data(),
                                                 probabilities.data(), &o));
    // The loss of the first call is the yardstick, so the threshold below is relative and does not
    // depend on how good the starting weights are.
    const double first = loss(probabilities);
    for (int epoch = 0; epoch < 60; ++epoch)
        ASSERT_TRUE(m(net)->trainFramesClassFeatures(engine, net, frames, features.data(), 2, classes.data(),
                                                     probabilities.data(), &o));
    // After 60 further passes the loss must be below a quarter of the first one, a margin that a
    // small random drift would not reach.
    EXPECT_LT(loss(probabilities), 0.25 * first);
    EXPECT_TRUE(m(net)->checkIntegrity(engine, net));
}

// Frames whose class is the label they show, between blanks: CTC training
// must lower the loss of the label sequence.
TEST_F(NetTraining, CtcTrainingLowersTheLossOfAToyTask) {
    // Both ways of computing the CTC sums are trained from a new network, so neither profits from
    // what the other has learnt.
    for (uint8_t logSpace : {0, 1}) {
        NeuralNet* net = createInitialised(hiddenSpec(NEURAL_LAYER_LSTM, 3, 8, 3), 0.5f);
        ASSERT_NE(net, nullptr);
        const int32_t frames = 12;
        const std::vector<uint32_t> labels = {0, 1, 0};
        Floats features(frames * 3, 0.0f);
        // Class 2, the last one, is the blank. Merging repeats in 2 0 0 2 2 1 1 2 2 0 2 2 and
        // dropping the blanks leaves 0 1 0, the labels above.
        const int32_t shown[frames] = {2, 0, 0, 2, 2, 1, 1, 2, 2, 0, 2, 2};
        // Each frame shows its class as a single 1 among three zeros, so the task can be solved
        // from the current frame alone.
        for (int32_t t = 0; t < frames; ++t) features[t * 3 + shown[t]] = 1.0f;
        NeuralTrainingOptions o = sgd(0.05f);
        o.momentum = 0.9f;
        NeuralCtcOptions ctc{};
        ctc.logSpace = logSpace;
        NeuralCtcResult result{};
        ASSERT_TRUE(m(net)->trainCtc(engine, net, frames, features.data(), 3, labels.data(), 3, &o, &ctc, &result));
        const double first = result.loss;
        for (int epoch = 0; epoch < 60; ++epoch)
            ASSERT_TRUE(
                m(net)->trainCtc(engine, net, frames, features.data(), 3, labels.data(), 3, &o, &ctc, &result));
        EXPECT_LT(result.loss, 0.5 * first) << "log " << int(logSpace);
        NeuralCtcResult scored{};
        // Scoring uses the outputs left by the last training call and runs no forward pass of its
        // own.
        ASSERT_TRUE(m(net)->ctcOnOutputs(engine, net, labels.data(), 3, &ctc, &scored));
        EXPECT_GT(scored.loss, 0.0);
    }
}

TEST_F(NetTraining, CtcTrainingRefusalsAndFailuresLeaveTheParameters) {
    NeuralNet* net = lstm();
    ASSERT_NE(net, nullptr);
    const uint32_t before = checksum(net);
    const uint32_t control = _mm_getcsr();
    NeuralCtcOptions ctc{};
    NeuralCtcResult result{};
    // Seven labels cannot fit in six frames. The same array also serves for the calls with no
    // labels and with missing CTC options.
    const std::vector<uint32_t> tooMany(T + 1, 0);
    EXPECT_FALSE(m(net)->trainCtc(engine, net, T, features_.data(), I, tooMany.data(), T + 1, sgdAt(), &ctc, &result));
    EXPECT_FALSE(m(net)->trainCtc(engine, net, T, features_.data(), I, tooMany.data(), 0, sgdAt(), &ctc, &result));
    EXPECT_FALSE(m(net)->trainCtc(engine, net, T, features_.data(), I, tooMany.data(), 2, sgdAt(), nullptr, &result));
    // Four equal labels need seven frames: the log form finds no path.
    const uint32_t repeated[4] = {1, 1, 1, 1};
    ctc.logSpace = 1;
    NeuralTrainingOptions o = sgd();
    const float p[2] = {0.5f, 0.5f};
    // With dropout on, the failing call has masks to take down. The checks below show that it does
    // so, and restores the control register, on the failure path too.
    o.dropout = p;
    EXPECT_FALSE(m(net)->trainCtc(engine, net, T, features_.data(), I, repeated, 4, &o, &ctc, &result));
    EXPECT_EQ(checksum(net), before);
    EXPECT_EQ(_mm_getcsr(), control);
    for (int32_t i = 0; i < net->stacks[0].layerCount; ++i) EXPECT_EQ(net->stacks[0].dropoutMasks[i], nullptr);
    // Scoring refuses what it cannot read.
    EXPECT_FALSE(m(net)->ctcOnOutputs(engine, net, nullptr, 1, &ctc, &result));
    EXPECT_FALSE(m(net)->ctcOnOutputs(engine, net, repeated, 0, &ctc, &result));
    EXPECT_FALSE(m(net)->ctcOnOutputs(engine, net, repeated, 1, &ctc, nullptr));
    // Inference mode is set last, because the scoring refusals before it must have their own
    // reasons.
    ASSERT_TRUE(m(net)->setInferenceMode(engine, net));
    EXPECT_FALSE(m(net)->ctcOnOutputs(engine, net, repeated, 1, &ctc, &result));
}

// Shapes the autograd tests do not build (skip connections, deeper and
// two-stack networks, summed outputs, embedding rows): the gathered gradient
// of a weight is minus the central difference of the loss.
struct ShapeCase {
    const char* name;
    NetSpec spec;
    // A sequence class trains on the single output frame at the end, so the loss and the training
    // call must both follow this choice.
    bool sequence;  // a sequence class instead of frame classes
};

std::vector<ShapeCase> shapeCases() {
    std::vector<ShapeCase> cases;
    NetSpec skips;
    skips.kinds = {1, 1, 1, 1};
    skips.sizes = {3, 4, 4, 3};
    skips.activations = {0, 1, 1, 3};
    // The pair joins layers 1 and 2, both of size 4. The next two specs copy it and change only
    // the hidden kinds.
    skips.skips = {{1, 2}};
    cases.push_back({"dense skips", skips, false});
    NetSpec lstmSkips = skips;
    lstmSkips.kinds = {1, 3, 3, 1};
    cases.push_back({"lstm skips", lstmSkips, false});
    NetSpec recurrentSkips = skips;
    recurrentSkips.kinds = {1, 2, 2, 1};
    cases.push_back({"recurrent skips", recurrentSkips, false});
    NetSpec twoStacks = hiddenSpec(NEURAL_LAYER_GRU, 3, 4, 3, 2);
    cases.push_back({"two gru stacks", twoStacks, false});
    NetSpec summed = hiddenSpec(NEURAL_LAYER_LSTM, 3, 4, 3, 2);
    // The output layer kind is changed to the summed one, and the case is run with a single class
    // for the whole sequence.
    summed.kinds[2] = NEURAL_LAYER_DENSE_SUMMED;
    cases.push_back({"summed sequence output", summed, true});
    NetSpec last = hiddenSpec(NEURAL_LAYER_LSTM, 3, 4, 3, 2);
    cases.push_back({"two stacks sequence", last, true});
    return cases;
}

TEST_F(NetTraining, GradientsOfOtherShapesAreMinusTheLossDifference) {
    const std::vector<int32_t> classes = {0, 1, 2, 1, 0, 2};
    for (const ShapeCase& c : shapeCases()) {
        NetSpec spec = c.spec;
        spec.level = NEURAL_SIMD_SCALAR;
        NeuralNet* net = createInitialised(spec, 1.5f);
        ASSERT_NE(net, nullptr) << c.name;
        ASSERT_TRUE(m(net)->prepare(engine, net));
        // The loss runs forward passes only, so the gradients gathered below stay untouched while
        // the weights are moved and put back.
        const auto loss = [&] {
            double sum = 0;
            if (c.sequence) {
                int32_t best;
                float score;
                EXPECT_TRUE(m(net)->classifySequenceFeatures(engine, net, T, features_.data(), I, &best, &score));
                // In sequence mode there is one output frame, and class 1 is the target, the same
                // one given to the training call below.
                return -std::log(static_cast<double>(frameOutputs(net)[0][1]));
            }
            const std::vector<Floats> out = labelOutputs(net, features_, T, I);
            for (int32_t t = 0; t < T; ++t) sum -= std::log(static_cast<double>(out[t][classes[t]]));
            return sum;
        };
        // Accumulation holds the weights where they are, so gradient and differences belong to the
        // same point.
        ASSERT_TRUE(m(net)->beginAccumulation(engine, net));
        if (c.sequence)
            ASSERT_TRUE(m(net)->trainSequenceClassFeatures(engine, net, T, features_.data(), I, 1, nullptr, sgdAt()));
        else
            ASSERT_TRUE(m(net)->trainFramesClassFeatures(engine, net, T, features_.data(), I, classes.data(), nullptr,
                                                         sgdAt()));
        int checked = 0;
        for (int32_t s = 0; s < net->stackCount; ++s)
            NeuralNetStack_forEachBlock(&net->stacks[s], net->outputSize, [&](const NeuralBlock& b) {
                const int32_t count = b.cols + (b.hasBias() ? 1 : 0);
                // Every third element is tested, as each one costs two full passes. The step of 3
                // moves through the columns when the row length is no multiple of 3.
                for (int32_t k = 0; k < b.rows * count; k += 3) {
                    // k counts elements without padding and is turned into a padded position. With
                    // 4 elements per row and a rowLength of 8, k = 9 is row 2, column 1, at offset
                    // 17.
                    float* w = b.matrix->weights + (k / count) * b.rowLength + k % count;
                    // The step of 0.01 is a compromise: a smaller one drowns in float rounding, a
                    // larger one adds error from the curvature of the loss.
                    const float kept = *w, eps = 1e-2f;
                    *w = kept + eps;
                    const double up = loss();
                    *w = kept - eps;
                    const double down = loss();
                    *w = kept;
                    const double numeric = (up - down) / (2.0 * eps);
                    const double ours = b.matrix->gradients[w - b.matrix->weights];
                    // The tolerance has a fixed part for tiny gradients and a relative part of 2
                    // percent. For a numeric slope of 0.5 the allowed gap is 0.012.
                    ASSERT_NEAR(ours, -numeric, 2e-3 + 2e-2 * std::fabs(numeric))
                        << c.name << " stack " << s << " connection " << b.connection << " element " << k;
                    ++checked;
                }
            });
        // Guards against a case that passes because no block or element was visited.
        EXPECT_GT(checked, 10) << c.name;
        release(net);
    }
}

TEST_F(NetTraining, EmbeddingGradientsAreMinusTheLossDifference) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, 4, H, K);
    spec.embeddingRows = 5;
    spec.embeddingWidth = 4;
    spec.level = NEURAL_SIMD_SCALAR;
    NeuralNet* net = createInitialised(spec, 1.5f);
    ASSERT_NE(net, nullptr);
    // Row 1 is read at steps 0 and 3, so its gradient must sum both. Step 3 has no target of its
    // own, and the error reaches it through the later steps.
    const int32_t symbols[T] = {1, 3, -1, 1, 4, 0};
    const auto loss = [&] {
        std::vector<int32_t> best(T);
        Floats scores(T);
        EXPECT_TRUE(m(net)->labelFramesSymbols(engine, net, T, symbols, best.data(), scores.data()));
        const std::vector<Floats> out = frameOutputs(net);
        double sum = 0;
        for (int32_t t = 0; t < T; ++t)
            if (classes_[t] >= 0) sum -= std::log(static_cast<double>(out[t][classes_[t]]));
        return sum;
    };
    ASSERT_TRUE(m(net)->beginAccumulation(engine, net));
    ASSERT_TRUE(m(net)->trainFramesClassSymbols(engine, net, T, symbols, classes_.data(), nullptr, sgdAt()));
    // Row 2 is included although no step reads it: both the difference and the gradient must be
    // zero there.
    for (int32_t row : {0, 1, 2, 3, 4})
        for (int32_t k = 0; k < 4; ++k) {
            float* w = m(net)->getEmbeddingRow(engine, net, row) + k;
            const float kept = *w, eps = 1e-2f;
            *w = kept + eps;
            const double up = loss();
            *w = kept - eps;
            const double down = loss();
            *w = kept;
            const double numeric = (up - down) / (2.0 * eps);
            // Rows of the gradient plane are a stride apart, as in the weights, and the stride may
            // exceed the width of 4.
            const double ours = net->embedding->gradients[row * net->embeddingStride + k];
            ASSERT_NEAR(ours, -numeric, 2e-3 + 2e-2 * std::fabs(numeric)) << "row " << row << " element " << k;
        }
    EXPECT_EQ(net->embeddingDirty[2], 0) << "no step read row 2";
}

// The trained parameters of a network, from its shapes: each unit weighs the
// layer below and a bias; a recurrent unit also weighs its layer's previous
// outputs; an LSTM unit does both for each gate it has (the candidate, the
// forget gate and the optional input and output gates) and has one peephole
// weight for each of those gates but the candidate. Stacks count apart.
int64_t modelParameterCount(const NetSpec& spec) {
    int64_t count = 0;
    for (size_t i = 1; i < spec.sizes.size(); ++i) {
        // The one added to the layer below is the bias. It is counted once per unit or gate, as
        // recurrent rows have no trained bias of their own.
        const int64_t below = spec.sizes[i - 1] + 1, units = spec.sizes[i];
        const uint32_t flags = spec.flags.empty() ? 0 : spec.flags[i];
        switch (spec.kinds[i]) {
            case NEURAL_LAYER_RECURRENT: count += units * (below + units); break;
            case NEURAL_LAYER_LSTM: {
                // Sizes {3, 5, 2} with all four gates give 4 * 5 * (4 + 5) + 3 * 5 = 195 for the
                // LSTM layer and 2 * 6 = 12 for the output, 207 in all. Without the input gate the
                // layer has 145 and the total is 157.
                const int64_t gates =
                    2 + !(flags & NEURAL_LSTM_NO_INPUT_GATE) + !(flags & NEURAL_LSTM_NO_OUTPUT_GATE);
                count += gates * units * (below + units) + (gates - 1) * units;
                break;
            }
            default: count += units * below; break;
        }
    }
    return count * spec.stacks;
}

TEST_F(NetTraining, ParameterCountsFollowTheLayerKinds) {
    NetSpec spec;
    spec.kinds = {1, 2, 1};
    spec.sizes = {3, 5, 2};
    spec.activations = {0, 1, 3};
    // The networks are created without drawing weights, since the count depends on the shape
    // alone. The spec is captured by reference, so each call sees the latest change.
    auto expectCount = [&](const char* what) {
        NeuralNet* net = create(spec);
        ASSERT_NE(net, nullptr) << what;
        EXPECT_EQ(m(net)->getParameterCount(engine, net), modelParameterCount(spec)) << what;
    };
    expectCount("simple recurrent");
    spec.kinds = {1, 3, 1};
    expectCount("LSTM");
    spec.flags = {0, NEURAL_LSTM_NO_INPUT_GATE, 0};
    expectCount("LSTM without an input gate");
    spec.flags = {0, NEURAL_LSTM_NO_INPUT_GATE | NEURAL_LSTM_NO_OUTPUT_GATE, 0};
    expectCount("LSTM with neither");
    spec.stacks = 2;
    expectCount("two stacks");
    // the model's sum for the first shape, by hand: 5 x (4 + 5) + 2 x 6
    spec = NetSpec{};
    spec.kinds = {1, 2, 1};
    spec.sizes = {3, 5, 2};
    EXPECT_EQ(modelParameterCount(spec), 57);
}

// A count above INT32_MAX answers -1 rather than a wrapped number: a
// network of that size is only described, not allocated.
TEST_F(NetTraining, ParameterCountsAboveInt32AnswerMinusOne) {
    // Only the sizes are filled in, 30000 and 40000 units. The arrays are null, so counting must
    // not touch any weight or output.
    NeuralVector layers[2] = {{nullptr, nullptr, nullptr, 30000, 30001}, {nullptr, nullptr, nullptr, 40000, 40001}};
    void* ring[2] = {&layers[0], &layers[1]};
    uint32_t kinds[3] = {NEURAL_LAYER_DENSE, NEURAL_LAYER_DENSE, NEURAL_LAYER_DENSE};
    uint32_t flags[3] = {0, 0, 0};
    NeuralNetStack stack{};
    // The stack counts its input and hidden layer, while the output layer adds a third kind and
    // takes its size from the network.
    stack.layerCount = 2;
    stack.ringSize = 1;
    stack.layerKinds = kinds;
    stack.layerFlags = flags;
    stack.ring = stack.states = ring;
    NeuralNet net{};
    net.stacks = &stack;
    net.stackCount = 1;
    net.outputSize = 50000;
    // 30001 x 40000 + 40001 x 50000 = 3200090000
    EXPECT_EQ(NeuralNet_getParameterCount(engine, &net), -1);
    net.outputSize = 10;
    // Here the sum is 1200040000 + 400010 = 1200440010, still below INT32_MAX, so the exact count
    // is returned. The same stack thus shows both sides of the limit.
    EXPECT_EQ(NeuralNet_getParameterCount(engine, &net), 30001 * 40000 + 40001 * 10);
}

TEST_F(NetTraining, ChecksumsAndLayerScaling) {
    NetSpec spec;
    spec.kinds = {1, 2, 1};
    spec.sizes = {3, 5, 2};
    spec.activations = {0, 1, 3};
    // The level fixes the padded row lengths that the strides below spell out: 4 for three inputs
    // and 8 for five units.
    spec.level = NEURAL_SIMD_SSE2;
    NeuralNet* net = create(spec);
    ASSERT_NE(net, nullptr);
    // Weights that are all zero give a checksum of 0, so a non-zero sum after drawing shows that
    // the weights have reached it.
    EXPECT_EQ(checksum(net), 0u);
    ASSERT_TRUE(m(net)->initWeights(engine, net, NEURAL_INIT_UNIFORM, 1.0f));
    const uint32_t drawn = checksum(net);
    EXPECT_NE(drawn, 0u);
    // The sum survives a store and load, so it can be used to compare a network with its stored
    // copy.
    EXPECT_EQ(checksum(load(store(net))), drawn);
    const float ones[2] = {1, 1};
    ASSERT_TRUE(m(net)->scaleLayerWeights(engine, net, ones));
    EXPECT_EQ(checksum(net), drawn);
    const Planes before = planesOf(net);
    // A factor belongs to the layer that is read, not the one that is fed. The second one
    // therefore halves the recurrent and the output weights, which both read layer 1.
    const float half[2] = {1, 0.5f};
    ASSERT_TRUE(m(net)->scaleLayerWeights(engine, net, half));
    const Planes after = planesOf(net);
    // Blocks: input of layer 1 (by 1), recurrent of layer 1 (by 0.5), output (by 0.5).
    const int32_t strides[3] = {4, 8, 8}, cols[3] = {3, 5, 5}, rows[3] = {5, 5, 2};
    const float factors[3] = {1, 0.5f, 0.5f};
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < rows[b]; ++r)
            for (int j = 0; j <= cols[b]; ++j) {
                const float w = before.w[b][r * strides[b] + j];
                // Halving a float is exact here, so equality is asked for. The element at cols,
                // the bias, keeps its value: a weight of 0.4 becomes 0.2 while a bias of 0.4
                // stays.
                EXPECT_EQ(after.w[b][r * strides[b] + j], j < cols[b] ? w * factors[b] : w) << b << " " << r << " " << j;
            }
    EXPECT_FALSE(m(net)->scaleLayerWeights(engine, net, nullptr));
}

}  // namespace
}  // namespace qu::test

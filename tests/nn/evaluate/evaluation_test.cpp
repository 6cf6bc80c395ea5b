// The evaluation methods: what they refuse, how they prepare rings and
// frames, streaming inference, decoding, and the forward pass's fixed cases.
#include <xmmintrin.h>

#include "nn/forward/forward_pass.h"
#include "tests/nn/net/net_fixture.h"

namespace qu::test {
namespace {

// Tests on small nets whose results can be worked out by hand, or that compare two runs of one
// net. Calls go through m(net) and act on net->frames and net->stacks, so state left by one call
// is visible to the next. Several tests depend on that, and their order of calls matters.
class NetEvaluation : public NetTest {
protected:
    // A dense network {2, 2} whose output sums are the inputs plus the biases
    // 0.5 and -0.5.
    NeuralNet* identityNet(uint32_t outputKind, int32_t stacks = 1) {
        NetSpec spec;
        spec.stacks = stacks;
        spec.kinds = {NEURAL_LAYER_DENSE, outputKind};
        spec.sizes = {2, 2};
        spec.activations = {0, 0};
        NeuralNet* net = create(spec);
        // Each stack has its own input matrix, so all of them are filled alike. A null net skips
        // the loop and is returned as it is, for the caller to assert on.
        for (int32_t s = 0; net && s < stacks; ++s) {
            const NeuralNetStack* stack = &net->stacks[s];
            float* w = static_cast<NeuralMatrix*>(stack->inputWeights[0])->weights;
            // Weight rows are as long as the padded input vector, not as its size of 2, so unit
            // 1's row starts at w[stride].
            const int32_t stride = NeuralNetStack_outputVector(stack, 0, 0)->padded;
            w[0] = 1.0f;
            w[stride + 1] = 1.0f;
            // Column 2, just past the two inputs, holds the bias weight of each row.
            w[2] = 0.5f;
            w[stride + 2] = -0.5f;
        }
        return net;
    }
};

// Both stacks carry the same bias weights, so a bias added per stack would show as twice 0.5.
// Frame 0 with inputs 1 and 2 must give 2 * 1 + 0.5 = 2.5 and 2 * 2 - 0.5 = 3.5.
TEST_F(NetEvaluation, TwoStacksSumTheirProjectionsOnceWithTheBias) {
    NeuralNet* net = identityNet(NEURAL_LAYER_DENSE, 2);
    ASSERT_NE(net, nullptr);
    const Floats features = {1, 2, 3, 4, 5, 6};
    const std::vector<Floats> out = labelOutputs(net, features, 3, 2);
    for (int t = 0; t < 3; ++t) {
        EXPECT_FLOAT_EQ(out[t][0], 2 * features[2 * t] + 0.5f) << t;
        EXPECT_FLOAT_EQ(out[t][1], 2 * features[2 * t + 1] - 0.5f) << t;
    }
}

TEST_F(NetEvaluation, SummedOutputAddsEveryStepAndTheBiasOnce) {
    NeuralNet* net = identityNet(NEURAL_LAYER_DENSE_SUMMED);
    ASSERT_NE(net, nullptr);
    const Floats features = {1, 2, 3, 4, 5, 6};
    int32_t c;
    float score;
    ASSERT_TRUE(m(net)->classifySequenceFeatures(engine, net, 3, features.data(), 2, &c, &score));
    // The steps are (1, 2), (3, 4) and (5, 6): unit 0 gets 1 + 3 + 5 + 0.5 = 9.5 and unit 1 gets 2
    // + 4 + 6 - 0.5 = 11.5. A bias added at each step would give 10.5 and 10.5.
    EXPECT_FLOAT_EQ(net->frames[0].outputs[0], 9.5f);
    EXPECT_FLOAT_EQ(net->frames[0].outputs[1], 11.5f);
    EXPECT_EQ(c, 1);
    EXPECT_FLOAT_EQ(score, 11.5f);
    // Single frames add their projection without the bias to frame 0.
    ASSERT_TRUE(m(net)->classifyFrameFeatures(engine, net, features.data(), 2, nullptr, nullptr));
    // The sum of the sequence call is still in frame 0, so input 1 turns 9.5 into 10.5. Run on its
    // own, this call would not give that value.
    EXPECT_FLOAT_EQ(net->frames[0].outputs[0], 10.5f);
}

TEST_F(NetEvaluation, ShortFeaturesLeaveTheRemainingUnitsAtZero) {
    NetSpec spec;
    spec.kinds = {1, 1};
    spec.sizes = {3, 1};
    spec.activations = {0, 0};
    NeuralNet* net = create(spec);
    ASSERT_NE(net, nullptr);
    float* w = static_cast<NeuralMatrix*>(net->stacks[0].inputWeights[0])->weights;
    w[0] = w[1] = w[2] = 1.0f;
    const Floats full = {1, 1, 7};
    // The full width has to come first: it puts 7 into the third input unit, the value that the
    // narrower call below must not see.
    ASSERT_TRUE(m(net)->classifyFrameFeatures(engine, net, full.data(), 3, nullptr, nullptr));
    EXPECT_FLOAT_EQ(net->frames[0].outputs[0], 9.0f);
    ASSERT_TRUE(m(net)->classifyFrameFeatures(engine, net, full.data(), 2, nullptr, nullptr));
    // 1 + 1 + 0 = 2. A third unit still holding 7 would give 9 again.
    EXPECT_FLOAT_EQ(net->frames[0].outputs[0], 2.0f);
}

TEST_F(NetEvaluation, OneSlotLstmStepHasNoPreviousCellTerm) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, 2, 3, 2);
    spec.activations[2] = NEURAL_ACT_IDENTITY;
    spec.level = NEURAL_SIMD_SCALAR;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    const Floats x = {0.3f, -0.7f};
    ASSERT_TRUE(m(net)->evaluateFrame(engine, net, x.data(), 2, 1));
    // From the weights: with no previous step the cell of unit k is
    // tanh(candidate row k . [x, 1]) times logistic(input gate row k . [x, 1]).
    const auto* p = static_cast<const NeuralLstmParams*>(net->stacks[0].inputWeights[0]);
    const int32_t stride = NeuralNetStack_outputVector(&net->stacks[0], 0, 0)->padded;
    // Computes in double the weighted sum the net forms in float, here 0.3 * row[0] - 0.7 * row[1]
    // + row[2], with row[2] as the bias. This is why the comparison below needs a tolerance.
    auto affine = [&](const NeuralMatrix& matrix, int k) {
        const float* row = matrix.weights + k * stride;
        return double(row[0]) * x[0] + double(row[1]) * x[1] + row[2];
    };
    auto* s = static_cast<NeuralLstmState*>(net->stacks[0].states[1]);
    for (int k = 0; k < 3; ++k) {
        // Only the candidate and the input gate enter. A term from a previous cell, scaled by a
        // forget gate, would move the sum away from this product.
        const double expected = std::tanh(affine(p->candidate, k)) / (1.0 + std::exp(-affine(p->inputGate, k)));
        EXPECT_NEAR(s->cell.sums[k], expected, 1e-5) << k;
    }
}

TEST_F(NetEvaluation, BestPathMergesRepeatsAndDropsBlanks) {
    // Output unit c reads input c: the frames below pick the classes.
    NetSpec spec;
    spec.kinds = {1, 1};
    spec.sizes = {7, 7};
    spec.activations = {0, 3};
    NeuralNet* net = create(spec);
    ASSERT_NE(net, nullptr);
    float* w = static_cast<NeuralMatrix*>(net->stacks[0].inputWeights[0])->weights;
    const int32_t stride = NeuralNetStack_outputVector(&net->stacks[0], 0, 0)->padded;
    for (int k = 0; k < 7; ++k) w[k * stride + k] = 5.0f;
    // Class 6, the last one, is the blank. The pair 3, 3 merges into one label, the blank at step
    // 3 keeps the next 3 separate, and 5, 5 merges, which leaves 3, 3, 5.
    const int classes[] = {6, 3, 3, 6, 3, 5, 5};
    Floats features(7 * 7, 0.0f);
    for (int t = 0; t < 7; ++t) features[t * 7 + classes[t]] = 1.0f;
    int32_t labels[7], count = -1;
    float scores[7];
    ASSERT_TRUE(m(net)->decodeBestPathFeatures(engine, net, 7, features.data(), 7, labels, scores, &count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(labels[0], 3);
    EXPECT_EQ(labels[1], 3);
    EXPECT_EQ(labels[2], 5);
}

TEST_F(NetEvaluation, ArgmaxTakesTheFirstGreatestAndAllEqualGivesZero) {
    // The vector has size 3 and padded length 4. The padding slot holds 1, greater than every real
    // output, so a search running over the padded length would answer 3 instead of 1.
    float planes[2][4] = {{0, 0, 0, 1}, {0.5f, 0.9f, 0.9f, 1}};
    NeuralVector v{planes[0], planes[1], nullptr, 3, 4};
    int32_t index;
    float value;
    NeuralNet_argmax(&v, &index, &value);
    EXPECT_EQ(index, 1);
    // With equal values only a strict comparison keeps the first index; accepting equality would
    // end at 2.
    planes[1][0] = planes[1][1] = planes[1][2] = 0.25f;
    NeuralNet_argmax(&v, &index, &value);
    EXPECT_EQ(index, 0);
    // Every ordered comparison with NaN is false, so no element replaces the starting pair of
    // index 0 and kNeuralLowest.
    planes[1][0] = planes[1][1] = planes[1][2] = NAN;
    NeuralNet_argmax(&v, &index, &value);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(value, kNeuralLowest);
}

TEST_F(NetEvaluation, RefusesBrokenArgumentsBeforeChangingAnything) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_RECURRENT, 3, 4, 2, 2);
    spec.embeddingRows = 4;
    spec.embeddingWidth = 2;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    const Floats f = randomFloats(3 * 4, 9);
    int32_t c[4];
    float p[4];
    EXPECT_FALSE(m(net)->classifyFrameFeatures(engine, net, f.data(), 3, c, p));  // two stacks
    EXPECT_FALSE(m(net)->evaluateFrame(engine, net, f.data(), 3, 1));
    // Here the score array is missing. The next call asks for 4 values per frame where the net has
    // 3 inputs, and the one after it for no frames at all.
    EXPECT_FALSE(m(net)->labelFramesFeatures(engine, net, 4, f.data(), 3, c, nullptr));
    EXPECT_FALSE(m(net)->labelFramesFeatures(engine, net, 4, f.data(), 4, c, p));
    EXPECT_FALSE(m(net)->labelFramesFeatures(engine, net, 0, f.data(), 3, c, p));
    EXPECT_FALSE(m(net)->labelFramesSymbolsFeatures(engine, net, 1, c, f.data(), 2, c, p));  // 2 + 2 > 3
    // The table has 4 rows, so -1 and 4 are the nearest indices outside 0 to 3. Unlike in a symbol
    // sequence, -1 is no valid argument here.
    EXPECT_EQ(m(net)->getEmbeddingRow(engine, net, -1), nullptr);
    EXPECT_EQ(m(net)->getEmbeddingRow(engine, net, 4), nullptr);
    // Some refused calls asked for 4 frames, so a count still at 1 shows that the arguments are
    // checked before the frames are resized.
    EXPECT_EQ(net->frameCount, 1);
}

// Symbols outside -1 .. rows - 1 would read past the embedding table.
TEST_F(NetEvaluation, RefusesSymbolsOutsideTheEmbeddingTable) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_GRU, 3, 4, 2, 2);
    spec.embeddingRows = 4;
    spec.embeddingWidth = 3;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    int32_t c[3];
    float p[3];
    const int32_t good[3] = {0, -1, 3};
    // The values are the first one past the end, the first one below -1, and one so large that
    // multiplying it by the row width of 3 would overflow 32 bits.
    for (int32_t bad : {4, -2, 1 << 30}) {
        // The bad symbol sits in the middle, so checking only the first or the last symbol would
        // miss it.
        const int32_t symbols[3] = {0, bad, 1};
        EXPECT_FALSE(m(net)->labelFramesSymbols(engine, net, 3, symbols, c, p)) << bad;
        EXPECT_FALSE(m(net)->classifySequenceSymbols(engine, net, 3, symbols, c, p)) << bad;
        // The first sequence is valid, so the refusal has to come from checking the second one
        // too.
        EXPECT_FALSE(m(net)->labelFramesSymbolPairs(engine, net, 3, good, symbols, c, p)) << bad;
        EXPECT_FALSE(m(net)->forwardSequenceSymbols(engine, net, 3, symbols)) << bad;
        EXPECT_EQ(net->frameCount, 1);
    }
    EXPECT_TRUE(m(net)->labelFramesSymbolPairs(engine, net, 3, good, good, c, p));
    // The same call with valid symbols does change the count, which gives the unchanged 1 above
    // its meaning.
    EXPECT_EQ(net->frameCount, 3);
}

// A symbol frame after a feature frame must not see the features' tail.
TEST_F(NetEvaluation, SymbolFramesDoNotInheritEarlierFeatures) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_DENSE, 6, 4, 3);
    spec.embeddingRows = 3;
    spec.embeddingWidth = 2;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    const int32_t symbols[2] = {1, 2};
    int32_t c[2];
    float p[2];
    ASSERT_TRUE(m(net)->labelFramesSymbols(engine, net, 2, symbols, c, p));
    // The outputs are taken before the feature run, which overwrites the same frames.
    const std::vector<Floats> fresh = frameOutputs(net);
    const Floats features = randomFloats(6 * 2, 4, 3.0f);
    labelOutputs(net, features, 2, 6);
    ASSERT_TRUE(m(net)->labelFramesSymbols(engine, net, 2, symbols, c, p));
    // The symbol fills 2 of the 6 input units. The comparison is exact because the same net on the
    // same input must repeat its result; features left in the other 4 units would change it.
    EXPECT_EQ(maxDifference(frameOutputs(net), fresh), 0.0f);
}

TEST_F(NetEvaluation, RefusesEmptyAndMissingSegments) {
    NeuralNet* net = createInitialised(hiddenSpec(NEURAL_LAYER_LSTM, 2, 3, 2));
    ASSERT_NE(net, nullptr);
    const Floats a = randomFloats(4, 1), b = randomFloats(6, 2);
    const float* segments[2] = {a.data(), b.data()};
    int32_t c[2];
    float p[2];
    // Both bad length lists add up to 2, a plausible total, so each length has to be checked by
    // itself.
    const int32_t zero[2] = {2, 0}, negative[2] = {-1, 3}, good[2] = {2, 3};
    EXPECT_FALSE(m(net)->classifySequencesFeatures(engine, net, 2, zero, segments, 2, c, p));
    EXPECT_FALSE(m(net)->classifySequencesFeatures(engine, net, 2, negative, segments, 2, c, p));
    const float* missing[2] = {a.data(), nullptr};
    EXPECT_FALSE(m(net)->classifySequencesFeatures(engine, net, 2, good, missing, 2, c, p));
    ASSERT_TRUE(m(net)->classifySequencesFeatures(engine, net, 2, good, segments, 2, c, p));
    // One frame per segment, not one for each of the 2 + 3 steps.
    EXPECT_EQ(net->frameCount, 2);
}

TEST_F(NetEvaluation, StreamingContinuesTheForwardState) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, 3, 5, 4);
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    const Floats ab = randomFloats(6, 5);
    int32_t whole, streamed;
    float wholeScore, streamedScore;
    ASSERT_TRUE(m(net)->classifySequenceFeatures(engine, net, 2, ab.data(), 3, &whole, &wholeScore));
    // Streaming has to start from a cleared state: anything left over from the two-step run above
    // would change the streamed score.
    ASSERT_TRUE(m(net)->setInferenceMode(engine, net));
    EXPECT_FALSE(m(net)->decodeBestPathFeatures(engine, net, 1, ab.data(), 3, nullptr, nullptr, nullptr));
    ASSERT_TRUE(m(net)->classifySequenceFeatures(engine, net, 1, ab.data(), 3, &streamed, &streamedScore));
    // A two-step sequence is refused in this mode. The call stands between the two streamed steps
    // on purpose: the refusal must leave the carried state as it was, or the final scores would
    // differ.
    EXPECT_FALSE(m(net)->classifySequenceFeatures(engine, net, 2, ab.data(), 3, &streamed, &streamedScore));
    ASSERT_TRUE(m(net)->classifySequenceFeatures(engine, net, 1, ab.data() + 3, 3, &streamed, &streamedScore));
    EXPECT_EQ(streamed, whole);
    EXPECT_FLOAT_EQ(streamedScore, wholeScore);
    EXPECT_TRUE(m(net)->clearInferenceMode(engine, net));
}

// In inference mode the rings stay, but the frames a call writes must exist.
TEST_F(NetEvaluation, InferenceModeGrowsTheFramesItLabels) {
    NeuralNet* net = createInitialised(hiddenSpec(NEURAL_LAYER_RECURRENT, 3, 4, 2, 2));
    ASSERT_NE(net, nullptr);
    ASSERT_TRUE(m(net)->setInferenceMode(engine, net));
    const Floats f = randomFloats(3 * 40, 6);
    std::vector<int32_t> c(40);
    Floats p(40);
    ASSERT_TRUE(m(net)->labelFramesFeatures(engine, net, 40, f.data(), 3, c.data(), p.data()));
    // The capacity may exceed the 40 frames in use, so only a lower bound is tested; the exact
    // count comes from getFrameOutputs, which accepts a null array and then just answers the
    // count.
    EXPECT_GE(net->frameCapacity, 40);
    EXPECT_EQ(m(net)->getFrameOutputs(engine, net, nullptr), 40);
}

TEST_F(NetEvaluation, SplitForwardPreparesTrainingStateAndRings) {
    NeuralNet* net = createInitialised(hiddenSpec(NEURAL_LAYER_GRU, 3, 4, 2));
    ASSERT_NE(net, nullptr);
    const Floats f = randomFloats(3 * 5, 7);
    std::vector<float*> planes(5);
    // Before any forward call there is one frame and it has no delta plane, so the caller gets a
    // null pointer for it.
    EXPECT_EQ(m(net)->getFrameDeltas(engine, net, planes.data()), 1);
    EXPECT_EQ(planes[0], nullptr);
    ASSERT_TRUE(m(net)->forwardFramesFeatures(engine, net, 5, f.data(), 3));
    // The rings get one slot more than there are steps: 5 + 1 = 6.
    EXPECT_EQ(net->stacks[0].ringSize, 6);
    EXPECT_EQ(m(net)->getFrameDeltas(engine, net, planes.data()), 5);
    EXPECT_NE(planes[4], nullptr);
    ASSERT_TRUE(m(net)->forwardSequenceFeatures(engine, net, 5, f.data(), 3));
    // A sequence gives a single output however many steps it has, so the count falls from 5 back
    // to 1.
    EXPECT_EQ(net->frameCount, 1);
}

TEST_F(NetEvaluation, NumericMethodsGiveTheFloatingPointModeBack) {
    NeuralNet* net = createInitialised(hiddenSpec(NEURAL_LAYER_LSTM, 3, 4, 2));
    ASSERT_NE(net, nullptr);
    const unsigned before = _mm_getcsr();
    const Floats f = randomFloats(3 * 3, 8);
    labelOutputs(net, f, 3, 3);
    // Arithmetic may set the sticky exception flags in the low six bits of this register, so
    // comparing all of it could fail for no reason. The mask covers none of those bits.
    EXPECT_EQ(_mm_getcsr() & 0x8940u, before & 0x8940u);
}

}  // namespace
}  // namespace qu::test

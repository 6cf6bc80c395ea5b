// Padded vectors, parameter blocks, gated records and stacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/nn/counting_allocator.h"
#include "nn/layout/neural_stack.h"

namespace qu {
namespace {

TEST(NeuralVector, PaddedLengthsAlignmentAndLayoutAtEveryWidth) {
    struct Case {
        int32_t n, width, padded;
    };
    // The padded length is n + 1, for the bias, rounded up to a multiple of the width. 7 units fit
    // into 8 at width 8, while 8 units need 9 places and so take 16.
    const Case cases[] = {{1, 1, 2}, {5, 1, 6}, {7, 4, 8}, {8, 4, 12}, {7, 8, 8}, {8, 8, 16}, {1, 16, 16}, {16, 16, 32}};
    for (const Case& c : cases) {
        EXPECT_EQ(NeuralLayout_padded(c.n, c.width), c.padded);
        for (bool training : {false, true}) {
            NeuralVector v;
            ASSERT_TRUE(NeuralVector_init(test::testEngine(), &v, c.n, c.width, training));
            EXPECT_EQ(v.n, c.n);
            EXPECT_EQ(v.padded, c.padded);
            // Planes are aligned to one whole vector of 4-byte floats, for example 32 bytes at
            // width 8. Width 1 has no vectors and is held to 8 bytes.
            const uintptr_t alignment = c.width < 2 ? 8 : 4u * c.width;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(v.sums) % alignment, 0u) << c.width;
            // The planes lie one after another, each padded floats long, with the deltas present
            // only for training.
            EXPECT_EQ(v.outputs, v.sums + c.padded);
            EXPECT_EQ(v.deltas, training ? v.sums + 2 * c.padded : nullptr);
            // The bias input 1.0 sits at index n of both sums and outputs, so a product over n + 1
            // columns picks it up without a special case. All the padding after it is 0.
            for (const float* plane : {v.sums, v.outputs})
                for (int32_t j = 0; j < c.padded; ++j) ASSERT_EQ(plane[j], j == c.n ? 1.0f : 0.0f);
            for (int32_t j = 0; training && j < c.padded; ++j) ASSERT_EQ(v.deltas[j], 0.0f);
            // Spoils an ordinary value and the bias, to show that clearing zeroes the one and puts
            // the other back to 1.
            v.sums[0] = v.outputs[c.n] = 5.0f;
            NeuralVector_clear(test::testEngine(), &v);
            EXPECT_EQ(v.sums[0], 0.0f);
            EXPECT_EQ(v.outputs[c.n], 1.0f);
            NeuralVector_free(test::testEngine(), &v);
            EXPECT_EQ(v.sums, nullptr);
            EXPECT_EQ(v.n, 0);
        }
    }
}

TEST(NeuralMatrix, PlanesCopiesAndRowCopiesBetweenStrides) {
    NeuralMatrix a, b, c;
    // The size is a count of elements, rows times stride, so the block does not remember its row
    // length. That is why copyRows has to be given both strides.
    ASSERT_TRUE(NeuralMatrix_init(test::testEngine(), &a, 2 * 4, 4, true));
    ASSERT_TRUE(NeuralMatrix_init(test::testEngine(), &b, 2 * 4, 4, true));
    ASSERT_TRUE(NeuralMatrix_init(test::testEngine(), &c, 2 * 8, 8, false));
    EXPECT_EQ(a.gradients, a.weights + 8);
    EXPECT_EQ(a.moments, a.weights + 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.weights) % 32, 0u);
    // Writes past the weights on purpose: the three planes of 8 floats are contiguous, so 24
    // values fill weights, gradients and moments in one loop.
    for (int i = 0; i < 24; ++i) a.weights[i] = static_cast<float>(i + 1);
    NeuralMatrix_copy(test::testEngine(), &b, &a, 8);
    EXPECT_EQ(std::memcmp(a.weights, b.weights, 24 * sizeof(float)), 0);
    NeuralMatrix_copy(test::testEngine(), &a, &a, 8);  // the same planes: nothing to do
    // Rows of 2 units + bias from stride 4 into stride 8; c has no training planes.
    NeuralMatrix_copyRows(test::testEngine(), &c, &a, 2, 2, 8, 4);
    // Each row passes on 3 values, two weights and the bias. The 4 and the 8 sat in the source's
    // padding column and are left behind, and the wider rows end in zeros.
    const float expect[16] = {1, 2, 3, 0, 0, 0, 0, 0, 5, 6, 7, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(c.weights, expect, sizeof expect), 0);
    EXPECT_EQ(c.gradients, nullptr);
    for (NeuralMatrix* m : {&a, &b, &c}) NeuralMatrix_free(test::testEngine(), m);
}

TEST(NeuralMatrix, InitWeightsModes) {
    RandomState r, ref;
    RandomService_seed(test::testEngine(), &r, 6);
    // A copy of the generator from before any draw, used to show that a call drew nothing and to
    // replay the draws of later calls.
    ref = r;
    float w[3 * 4];
    for (float& x : w) x = 9.0f;
    // Identity needs a square block, and this one has 2 columns and 3 rows.
    EXPECT_FALSE(NeuralMatrix_initWeights(test::testEngine(), w, 2, 4, 3, NEURAL_INIT_IDENTITY, 1.0f, &r));
    EXPECT_EQ(w[0], 9.0f);  // refused before anything is written
    // An unknown mode is refused too, but after the block has been cleared. A false return
    // therefore does not mean that the old weights are still there.
    EXPECT_FALSE(NeuralMatrix_initWeights(test::testEngine(), w, 2, 4, 3, 3, 1.0f, &r));
    for (float x : w) EXPECT_EQ(x, 0.0f);
    // At 3 by 3 the diagonal gets the scale itself, and the fourth column, which is past the 3
    // used ones, stays 0.
    ASSERT_TRUE(NeuralMatrix_initWeights(test::testEngine(), w, 3, 4, 3, NEURAL_INIT_IDENTITY, 0.5f, &r));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(w[i * 4 + j], i == j ? 0.5f : 0.0f);
    EXPECT_EQ(std::memcmp(&r, &ref, sizeof r), 0);  // identity draws nothing
    // Draws row by row, column by column; the columns past cols stay 0.
    for (uint32_t mode : {NEURAL_INIT_UNIFORM, NEURAL_INIT_GAUSSIAN}) {
        // Both copies start at the same state: the call advances one, and the loop below draws
        // from the other to predict each weight.
        RandomState replay = ref, again = ref;
        ASSERT_TRUE(NeuralMatrix_initWeights(test::testEngine(), w, 2, 4, 3, mode, 2.0f, &replay));
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 2; ++j) {
                // The prediction depends on the order of draws, rows first and columns within
                // them. Changing that order would give other weights for the same seed, even with
                // the same distribution.
                const float draw = mode == NEURAL_INIT_UNIFORM ? 2.0f * RandomService_uniform(test::testEngine(), &again) - 1.0f
                                                               : RandomService_gaussian(test::testEngine(), &again);
                EXPECT_EQ(w[i * 4 + j], draw * 2.0f);
            }
            EXPECT_EQ(w[i * 4 + 2], 0.0f);
        }
    }
}

TEST(GatedRecords, MissingGatesStayEmptyAndBiasOnlyInTheOutput) {
    NeuralLstmState s;
    // With 3 units at width 4 the padded length is 4, so index 3 is the bias slot in each vector
    // of the record.
    ASSERT_TRUE(NeuralLstmState_init(test::testEngine(), &s, 3, 4, NEURAL_LSTM_NO_INPUT_GATE | NEURAL_LSTM_NO_OUTPUT_GATE, true));
    EXPECT_EQ(s.inputGate.sums, nullptr);
    EXPECT_EQ(s.inputGate.n, 0);
    EXPECT_EQ(s.outputGate.sums, nullptr);
    // The inner vectors hold 0 where a plain vector would hold the bias. Only the output vector
    // carries the 1.0.
    for (NeuralVector* v : {&s.candidate, &s.forgetGate, &s.cell}) EXPECT_EQ(v->outputs[3], 0.0f);
    EXPECT_EQ(s.output.outputs[3], 1.0f);
    s.cell.sums[3] = 4.0f;
    s.output.outputs[0] = 2.0f;
    // Clearing must keep that difference: the cell's slot 3 goes back to 0, while the output's
    // sums get their 1 there.
    NeuralLstmState_clear(test::testEngine(), &s);
    EXPECT_EQ(s.cell.sums[3], 0.0f);
    EXPECT_EQ(s.output.outputs[0], 0.0f);
    EXPECT_EQ(s.output.sums[3], 1.0f);
    NeuralLstmState_free(test::testEngine(), &s);

    NeuralGruState g;
    ASSERT_TRUE(NeuralGruState_init(test::testEngine(), &g, 2, 1, false));
    EXPECT_EQ(g.recurrentProduct.sums[2], 0.0f);
    EXPECT_EQ(g.output.sums[2], 1.0f);
    EXPECT_EQ(g.resetGate.deltas, nullptr);
    NeuralGruState_free(test::testEngine(), &g);

    NeuralLstmParams p;
    ASSERT_TRUE(NeuralLstmParams_init(test::testEngine(), &p, 8, 3, 4, NEURAL_LSTM_NO_INPUT_GATE, false, true));
    // Leaving out the input gate also leaves out its peephole, while the output gate's peephole is
    // still allocated. Code that walks the blocks has to expect null weights.
    EXPECT_EQ(p.inputGate.weights, nullptr);
    EXPECT_EQ(p.inputPeephole.weights, nullptr);
    EXPECT_NE(p.outputPeephole.weights, nullptr);
    NeuralLstmParams_free(test::testEngine(), &p);
}

// Input 3 units, dense 4, LSTM 5, GRU 6, recurrent 6, output 2.
struct StackShape {
    uint32_t kinds[6] = {NEURAL_LAYER_DENSE, NEURAL_LAYER_DENSE, NEURAL_LAYER_LSTM, NEURAL_LAYER_GRU,
                         NEURAL_LAYER_RECURRENT, NEURAL_LAYER_DENSE};
    // Entry 0 is the input, so six entries make five weighted layers. State records use this
    // numbering, while weight blocks are numbered one lower: the LSTM's state is record 2 and its
    // weights are block 1.
    int32_t sizes[6] = {3, 4, 5, 6, 6, 2};
    uint32_t flags[6] = {};
};

// Each test has to free the stacks it built, because TearDown counts the memory still live. The
// frame is the 2-unit output vector, which a stack does not own and which is passed to the calls
// that need the output size.
class StackTest : public ::testing::Test {
protected:
    bool build(NeuralNetStack* s, int32_t width, bool training) {
        return NeuralNetStack_init(test::testEngine(), s, 6, shape.kinds, shape.sizes, shape.flags, nullptr, 0, width, training);
    }
    void SetUp() override {
        ASSERT_TRUE(NeuralVector_init(test::testEngine(), &frame, 2, 1, false));
        // Taken after the frame is allocated, so this is the count to return to when a stack has
        // been freed completely.
        baseline = counter.live();
    }
    void TearDown() override {
        // The frame is freed before the count is read; otherwise the fixture's own memory would
        // look like a leak.
        NeuralVector_free(test::testEngine(), &frame);
        EXPECT_EQ(counter.live(), 0) << "engine memory left behind";
    }
    test::CountingAllocator counter;
    StackShape shape;
    NeuralVector frame{};
    int64_t baseline = 0;
};

TEST_F(StackTest, BuildsRecordsAndBlocksOfEveryKind) {
    NeuralNetStack s;
    ASSERT_TRUE(build(&s, 8, false));
    EXPECT_EQ(s.layerCount, 5);
    EXPECT_EQ(s.ringSize, 1);
    EXPECT_EQ(s.states, s.ring);
    // For an LSTM the output vector is a member inside the state record, so it is reached through
    // the accessor and not by casting the ring entry to a vector.
    EXPECT_EQ(NeuralNetStack_outputVector(&s, 2, 0), &static_cast<NeuralLstmState*>(s.ring[2])->output);
    // The LSTM has 5 units, and 5 + 1 rounded up to a multiple of 8 is 8.
    EXPECT_EQ(NeuralNetStack_outputVector(&s, 2, 0)->padded, 8);
    EXPECT_EQ(s.recurrentWeights[0], nullptr);  // dense
    EXPECT_NE(s.recurrentWeights[1], nullptr);  // LSTM
    // Peepholes belong to the recurrent block. The input block has the same type, but its peephole
    // weights stay null.
    EXPECT_NE(static_cast<NeuralLstmParams*>(s.recurrentWeights[1])->forgetPeephole.weights, nullptr);
    EXPECT_EQ(static_cast<NeuralLstmParams*>(s.inputWeights[1])->forgetPeephole.weights, nullptr);
    EXPECT_EQ(static_cast<NeuralMatrix*>(s.inputWeights[4])->gradients, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.dropoutMasks[i], nullptr);
    NeuralNetStack_free(test::testEngine(), &s, false);
    EXPECT_EQ(s.ring, nullptr);
}

TEST_F(StackTest, RefusesShapesItCannotBuild) {
    NeuralNetStack s;
    // No refused stack is freed in this test, and TearDown still expects no live memory, so a
    // refusal must leave nothing allocated.
    EXPECT_FALSE(NeuralNetStack_init(test::testEngine(), &s, 1, shape.kinds, shape.sizes, nullptr, nullptr, 0, 1, false));
    EXPECT_FALSE(NeuralNetStack_init(test::testEngine(), &s, 6, nullptr, shape.sizes, nullptr, nullptr, 0, 1, false));
    // The skip pairs and their count have to agree: a pointer with count 0, a count without a
    // pointer, and a negative count are all refused.
    const NeuralSkipPair pair = {1, 2};
    EXPECT_FALSE(NeuralNetStack_init(test::testEngine(), &s, 6, shape.kinds, shape.sizes, nullptr, &pair, 0, 1, false));
    EXPECT_FALSE(NeuralNetStack_init(test::testEngine(), &s, 6, shape.kinds, shape.sizes, nullptr, nullptr, 1, 1, false));
    EXPECT_FALSE(NeuralNetStack_init(test::testEngine(), &s, 6, shape.kinds, shape.sizes, nullptr, &pair, -1, 1, false));
    for (uint32_t outputKind : {2u, 3u, 7u, 5u}) {  // recurrent kinds and an unknown one
        shape.kinds[5] = outputKind;
        EXPECT_FALSE(build(&s, 1, false)) << outputKind;
    }
    // The same shape builds once the output kind is allowed, which shows that the kind alone
    // caused the refusals above.
    shape.kinds[5] = NEURAL_LAYER_DENSE_SUMMED;
    ASSERT_TRUE(build(&s, 1, false));
    NeuralNetStack_free(test::testEngine(), &s, false);
}

TEST_F(StackTest, EveryAllocationFailureCleansUp) {
    // Lets the build fail at its first allocation, then at its second, and so on until one run
    // succeeds. Every allocation point is reached without the test knowing how many there are.
    for (int64_t budget = 0;; ++budget) {
        counter.failAfter(budget);
        NeuralNetStack s;
        const bool ok = build(&s, 4, true);
        // The limit is lifted before the result is looked at, so that it cannot affect anything
        // that follows.
        counter.failAfter(-1);
        if (ok) {
            NeuralNetStack_free(test::testEngine(), &s, false);
            break;
        }
        // init has to release its partial work itself, since the test does not call free on a
        // failed stack.
        ASSERT_EQ(counter.live(), baseline) << "after failure at allocation " << budget;
        // Ends the loop if the build never succeeds, whatever the budget.
        ASSERT_LT(budget, 10000);
    }
}

TEST_F(StackTest, RingGrowsKeepsSlotZeroAndRefusesBadSizes) {
    NeuralNetStack s;
    ASSERT_TRUE(build(&s, 4, true));
    // A marker in slot 0, to show that growing the ring clears the states already there.
    NeuralNetStack_outputVector(&s, 1, 0)->outputs[0] = 3.0f;
    ASSERT_TRUE(NeuralNetStack_resizeRing(test::testEngine(), &s, 3, 4, true));
    EXPECT_EQ(s.ringCapacity, 3);
    EXPECT_EQ(s.ringSize, 3);
    EXPECT_EQ(NeuralNetStack_outputVector(&s, 1, 0)->outputs[0], 0.0f);  // slot 0 cleared
    // A layer's records are one block, slot t at record index t.
    const size_t recordSizes[5] = {sizeof(NeuralVector), sizeof(NeuralVector), sizeof(NeuralLstmState),
                                   sizeof(NeuralGruState), sizeof(NeuralVector)};
    // The pointers are ordered by slot and then by layer, but the memory is grouped by layer:
    // layer i has one array of records with slot t at index t. Slot 2 of the LSTM thus lies 2 *
    // sizeof(NeuralLstmState) after its slot 0.
    for (int32_t i = 0; i < s.layerCount; ++i)
        for (int32_t t = 1; t < 3; ++t)
            EXPECT_EQ(static_cast<char*>(s.ring[t * s.layerCount + i]) - static_cast<char*>(s.ring[i]),
                      static_cast<ptrdiff_t>(t * recordSizes[i]));
    EXPECT_EQ(static_cast<NeuralGruState*>(s.ring[2 * s.layerCount + 3])->output.n, 6);
    EXPECT_FALSE(NeuralNetStack_resizeRing(test::testEngine(), &s, 0, 4, true));
    EXPECT_FALSE(NeuralNetStack_resizeRing(test::testEngine(), &s, kNeuralMaxRingSlots + 1, 4, true));
    // The ring asked for grows with the budget, 5 slots, then 12, then 19, so it is larger than
    // the capacity of 3 each time and needs new memory. A failed resize must leave the old
    // capacity in place.
    for (int64_t budget = 0; budget < 200; budget += 7) {
        counter.failAfter(budget);
        const bool ok = NeuralNetStack_resizeRing(test::testEngine(), &s, 5 + static_cast<int32_t>(budget), 4, true);
        counter.failAfter(-1);
        if (ok) break;
        EXPECT_EQ(s.ringCapacity, 3);
    }
    ASSERT_TRUE(NeuralNetStack_resizeRing(test::testEngine(), &s, 2, 4, true));  // never shrinks
    // Size and capacity are separate: asking for 2 slots lowers the size and keeps the memory for
    // later growth.
    EXPECT_GE(s.ringCapacity, 3);
    EXPECT_EQ(s.ringSize, 2);
    s.ringIndex = -1;
    EXPECT_FALSE(NeuralNetStack_clearStates(test::testEngine(), &s));
    s.ringIndex = 1;
    // ringIndex and states describe the same position and have to be moved together; slot 1 starts
    // one layerCount after the ring's beginning.
    s.states = s.ring + s.layerCount;
    EXPECT_TRUE(NeuralNetStack_clearStates(test::testEngine(), &s));
    NeuralNetStack_free(test::testEngine(), &s, false);
}

TEST_F(StackTest, InitWeightsScalesAndFixedBiases) {
    NeuralNetStack s;
    ASSERT_TRUE(build(&s, 4, false));
    RandomState r, ref;
    RandomService_seed(test::testEngine(), &r, 17);
    ref = r;
    ASSERT_TRUE(NeuralNetStack_initWeights(test::testEngine(), &s, &frame, NEURAL_INIT_UNIFORM, 0.5f, &r));
    // The dense block of 3 senders draws its bias column too, at 0.5 / sqrt(3).
    const float* dense = static_cast<NeuralMatrix*>(s.inputWeights[0])->weights;
    // A positive scale is divided by the root of the number of senders: 0.5 / sqrt(3) is about
    // 0.289. The bias does not count as a sender.
    const float scale = 0.5f / sqrtf(3.0f);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(dense[j], (2.0f * RandomService_uniform(test::testEngine(), &ref) - 1.0f) * scale);
    // Row 1 begins at stride 4 and uses the fifth draw, so the bias column took the fourth and
    // nothing was drawn in between.
    EXPECT_EQ(dense[4 + 0], (2.0f * RandomService_uniform(test::testEngine(), &ref) - 1.0f) * scale);
    const NeuralLstmParams* lstmIn = static_cast<NeuralLstmParams*>(s.inputWeights[1]);
    const NeuralLstmParams* lstmRec = static_cast<NeuralLstmParams*>(s.recurrentWeights[1]);
    // Gate biases are set to fixed values, not drawn. With a logistic gate a bias of 1 alone gives
    // about 0.73, so the forget gate starts mostly open.
    EXPECT_EQ(lstmIn->forgetGate.weights[4], 1.0f);  // first unit, bias column of 4 senders
    const NeuralGruParams* gruIn = static_cast<NeuralGruParams*>(s.inputWeights[2]);
    // The GRU has 5 senders, the LSTM's units, so its bias is column 5. Reset starts at 1 and
    // update at -1, about 0.73 and 0.27 through a logistic gate.
    EXPECT_EQ(gruIn->resetGate.weights[5], 1.0f);
    EXPECT_EQ(gruIn->updateGate.weights[5], -1.0f);
    // Recurrent blocks keep their bias column 0 and their padding 0.
    const int32_t stride = NeuralLayout_padded(5, 4);
    for (int i = 0; i < 5; ++i)
        for (int j = 5; j < stride; ++j) EXPECT_EQ(lstmRec->candidate.weights[i * stride + j], 0.0f);
    for (int j = 5; j < stride; ++j) EXPECT_EQ(lstmRec->forgetPeephole.weights[j], 0.0f);

    // A negative scale is taken as it is, without fan-in.
    ASSERT_TRUE(NeuralNetStack_initWeights(test::testEngine(), &s, &frame, NEURAL_INIT_UNIFORM, -0.5f, &r));
    // Had the fan-in been applied, the bound would be about 0.289. The sign only selects this
    // mode, as the values lie on both sides of 0 anyway.
    for (int j = 0; j < 4; ++j) EXPECT_LE(std::fabs(dense[j]), 0.5f);
    // Identity: square recurrent blocks get the diagonal; input blocks draw instead.
    ASSERT_TRUE(NeuralNetStack_initWeights(test::testEngine(), &s, &frame, NEURAL_INIT_IDENTITY, 2.0f, &r));
    // Block 3 belongs to the recurrent layer of 6 units. The fan-in still applies to the diagonal,
    // giving 2 / sqrt(6), about 0.816.
    const float* rec = static_cast<NeuralMatrix*>(s.recurrentWeights[3])->weights;
    const int32_t recStride = NeuralLayout_padded(6, 4);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < recStride; ++j) EXPECT_EQ(rec[i * recStride + j], i == j ? 2.0f / sqrtf(6.0f) : 0.0f);
    // All four recurrent blocks of the LSTM get the diagonal, not just the candidate: 2 / sqrt(5),
    // about 0.894.
    for (const NeuralMatrix* m : {&lstmRec->candidate, &lstmRec->inputGate, &lstmRec->forgetGate, &lstmRec->outputGate})
        EXPECT_EQ(m->weights[0], 2.0f / sqrtf(5.0f));
    // An off-diagonal weight that is not 0 shows that the input block was drawn, even though
    // identity was asked for.
    EXPECT_NE(dense[1], 0.0f);
    EXPECT_FALSE(NeuralNetStack_initWeights(test::testEngine(), &s, &frame, 7, 1.0f, &r));
    NeuralNetStack_free(test::testEngine(), &s, false);
}

TEST_F(StackTest, RelayoutToAnotherWidthAndBackKeepsEveryValue) {
    NeuralNetStack narrow, wide, back;
    ASSERT_TRUE(build(&narrow, 1, true));
    ASSERT_TRUE(build(&wide, 8, true));
    // The round trip through width 8 ends in a third stack, so values that were lost on the way
    // cannot be hidden by the originals.
    ASSERT_TRUE(build(&back, 1, true));
    RandomState r;
    RandomService_seed(test::testEngine(), &r, 2);
    ASSERT_TRUE(NeuralNetStack_initWeights(test::testEngine(), &narrow, &frame, NEURAL_INIT_GAUSSIAN, 1.0f, &r));
    // Give the training planes values too.
    NeuralNetStack_copyParameterRows(test::testEngine(), &wide, &narrow, &frame);
    NeuralNetStack_copyParameterRows(test::testEngine(), &back, &wide, &frame);
    const NeuralMatrix* a = &static_cast<NeuralLstmParams*>(narrow.recurrentWeights[1])->outputPeephole;
    const NeuralMatrix* b = &static_cast<NeuralLstmParams*>(back.recurrentWeights[1])->outputPeephole;
    // A peephole is a single row: 5 units at width 1 take 6 floats, the last being the bias slot.
    EXPECT_EQ(std::memcmp(a->weights, b->weights, 6 * sizeof(float)), 0);
    const NeuralMatrix* wa = static_cast<NeuralMatrix*>(narrow.inputWeights[0]);
    const NeuralMatrix* wb = static_cast<NeuralMatrix*>(back.inputWeights[0]);
    const NeuralMatrix* ww = static_cast<NeuralMatrix*>(wide.inputWeights[0]);
    // const covers the record and not the floats it points to, so the planes can be written
    // through wa.
    wa->gradients[3] = 0.25f;
    wa->moments[5] = 0.75f;
    NeuralNetStack_copyParameterRows(test::testEngine(), &wide, &narrow, &frame);
    NeuralNetStack_copyParameterRows(test::testEngine(), &back, &wide, &frame);
    // One comparison covers weights, gradients and moments: 4 rows at stride 4 make 16 floats per
    // plane, and the three planes are contiguous.
    EXPECT_EQ(std::memcmp(wa->weights, wb->weights, 4 * 4 * sizeof(float) * 3), 0);
    // The same weight lies at index 8 in the wide block and at index 4 in the narrow one.
    EXPECT_EQ(ww->weights[8 + 0], wa->weights[4 + 0]);  // row 1 at stride 8
    for (int j = 4; j < 8; ++j) EXPECT_EQ(ww->weights[j], 0.0f);
    EXPECT_EQ(wb->moments[5], 0.75f);
    // Same layout: a plain copy of every plane.
    NeuralNetStack copy;
    ASSERT_TRUE(build(&copy, 1, true));
    // A plain copy is right only because both stacks were built with the same shape and width;
    // between widths it has to be copyParameterRows.
    NeuralNetStack_copyParameters(test::testEngine(), &copy, &narrow, &frame);
    const NeuralGruParams* g0 = static_cast<NeuralGruParams*>(narrow.recurrentWeights[2]);
    const NeuralGruParams* g1 = static_cast<NeuralGruParams*>(copy.recurrentWeights[2]);
    // Three planes of 6 rows, each 6 units and the bias wide.
    EXPECT_EQ(std::memcmp(g0->updateGate.weights, g1->updateGate.weights, 3 * 6 * 7 * sizeof(float)), 0);
    NeuralNetStack_resetMoments(test::testEngine(), &copy, &frame);
    // Resetting clears the optimizer's running state alone. The gradient of 0.25 copied from the
    // narrow stack is still there.
    EXPECT_EQ(static_cast<NeuralMatrix*>(copy.inputWeights[0])->moments[5], 0.0f);
    EXPECT_EQ(static_cast<NeuralMatrix*>(copy.inputWeights[0])->gradients[3], 0.25f);
    for (NeuralNetStack* s : {&narrow, &wide, &back, &copy}) NeuralNetStack_free(test::testEngine(), s, false);
}

TEST_F(StackTest, DropoutMasks) {
    NeuralNetStack s;
    ASSERT_TRUE(build(&s, 4, false));
    RandomState r;
    RandomService_seed(test::testEngine(), &r, 4);
    // One drop probability per layer. 0 gives no mask at all, so the pointer stays null; 1 drops
    // every unit; 0.5 leaves each unit at either 0 or 1.
    const float p[5] = {0.0f, 1.0f, 0.5f, 0.0f, 0.0f};
    ASSERT_TRUE(NeuralNetStack_drawDropoutMasks(test::testEngine(), &s, p, 4, &r));
    EXPECT_EQ(s.dropoutMasks[0], nullptr);
    ASSERT_NE(s.dropoutMasks[1], nullptr);
    // Layer 0 has no mask but keeps its place in the shared buffer, so a mask's offset does not
    // depend on which other layers drop units.
    EXPECT_EQ(s.dropoutMasks[1], s.dropoutBuffer + 4);  // after layer 0's padded 4
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.dropoutMasks[1][k], 0.0f);
    // Layer 1 has 4 units padded to 8, so these are the bias and the padding. They stay 1 even at
    // probability 1, which keeps the bias from being dropped.
    for (int k = 4; k < 8; ++k) EXPECT_EQ(s.dropoutMasks[1][k], 1.0f);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(s.dropoutMasks[2][k] == 0.0f || s.dropoutMasks[2][k] == 1.0f);
    // Null probabilities switch dropout off: the masks of the earlier draw must not stay in force.
    ASSERT_TRUE(NeuralNetStack_drawDropoutMasks(test::testEngine(), &s, nullptr, 4, &r));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.dropoutMasks[i], nullptr);
    NeuralNetStack_free(test::testEngine(), &s, false);
}

}  // namespace
}  // namespace qu

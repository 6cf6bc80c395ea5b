// Construction from a configuration and its checks, copies, the slots that
// are not built yet, user data and the change of kernel level.
#include <climits>
#include <functional>

#include "tests/nn/net/net_fixture.h"

namespace qu::test {
namespace {

using NetConstruction = NetTest;

// One way to break a working description. The change runs on a freshly built NetSpec, and the name
// goes into the failure message so a failing row can be told from its neighbours.
struct RefusedCase {
    const char* name;
    std::function<void(NetSpec&)> change;
};

TEST_F(NetConstruction, RefusesEveryBrokenConfigurationWithInvalidArgument) {
    // Gives the negative count case a non-null skipPairs, so a missing pointer cannot be the
    // reason for that refusal.
    static const NeuralSkipPair pair{1, 2};
    // The rows are measured against a base of sizes 3, 5, 2 with a recurrent hidden layer. An
    // embedding width of 4 is therefore wider than the 3 inputs, and the pair {1, 2} reaches layer
    // 2, the output. INT32_MAX rounded up to a multiple of 8 would be 2147483648, one past what
    // int32_t holds.
    const RefusedCase cases[] = {
        {"stack count 0", [](NetSpec& s) { s.stacks = 0; }},
        {"stack count 3", [](NetSpec& s) { s.stacks = 3; }},
        {"output kind 7 without unit kinds", [](NetSpec& s) { s.activations[2] = NEURAL_ACT_PER_UNIT; }},
        {"unit kinds with another output kind", [](NetSpec& s) { s.unitKinds = {2, 2}; }},
        {"embedding rows without width", [](NetSpec& s) { s.embeddingRows = 4; }},
        {"embedding width without rows", [](NetSpec& s) { s.embeddingWidth = 2; }},
        {"embedding wider than the input", [](NetSpec& s) { s.embeddingRows = 4, s.embeddingWidth = 4; }},
        {"flags on a recurrent layer", [](NetSpec& s) { s.flags = {0, 4, 0}; }},
        {"input layer not dense", [](NetSpec& s) { s.kinds[0] = NEURAL_LAYER_RECURRENT; }},
        {"input activation not identity", [](NetSpec& s) { s.activations[0] = NEURAL_ACT_TANH; }},
        {"softmax on a hidden layer", [](NetSpec& s) { s.activations[1] = NEURAL_ACT_SOFTMAX; }},
        {"recurrent output layer", [](NetSpec& s) { s.kinds[2] = NEURAL_LAYER_RECURRENT; }},
        {"gate activation 0", [](NetSpec& s) { s.gate = 0; }},
        {"layer size 0", [](NetSpec& s) { s.sizes[1] = 0; }},
        {"padded size past 32 bits", [](NetSpec& s) { s.sizes[1] = INT32_MAX; }},
        {"skip pair touching the output", [](NetSpec& s) { s.skips = {{1, 2}}; }},
        {"negative skip count", [](NetSpec& s) { s.skips = {pair}; }},
        {"output kind outside the binding", [](NetSpec& s) { s.activations[2] = NEURAL_ACT_RELU; }},
    };
    for (const RefusedCase& c : cases) {
        // Built anew in the loop so that a change from one row does not carry over into the next.
        NetSpec spec = hiddenSpec(NEURAL_LAYER_RECURRENT, 3, 5, 2);
        c.change(spec);
        NeuralNetConfig config = spec.config();
        // config() takes the count from the vector's size, which cannot be negative, so this value
        // has to be patched in afterwards.
        if (std::string(c.name) == "negative skip count") config.skipPairCount = -1;
        // Without this, an error left by the preceding row could satisfy the check below even if
        // this refusal reported nothing.
        clearError();
        EXPECT_EQ(create(config), nullptr) << c.name;
        EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT) << c.name;
    }
}

TEST_F(NetConstruction, RefusesSkipPairsThatAreMissingOrMismatched) {
    // Five layers leave room for pairs that stay clear of the output at index 4. Layers 1 and 2
    // share size 4 while layer 3 has size 5, so both a matching and a mismatched pair can be
    // formed.
    NetSpec spec;
    spec.kinds = {1, 1, 1, 1, 1};
    spec.sizes = {3, 4, 4, 5, 2};
    spec.activations = {0, 1, 1, 1, 3};
    NeuralNetConfig config = spec.config();
    config.skipPairCount = 1;  // and no pairs
    EXPECT_EQ(create(config), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    spec.skips = {{1, 3}};  // sizes 4 and 5
    EXPECT_EQ(create(spec), nullptr);
    // Sizes 4 and 4 match, so the same description is now accepted. This shows that the refusals
    // above came from the pairs and not from the rest of the shape.
    spec.skips = {{1, 2}};
    EXPECT_NE(create(spec), nullptr);
}

// A parameter size the class does not take is no constructor of it, as for
// every class.
TEST_F(NetConstruction, ASizeTheClassDoesNotTakeIsNoSuchConstructor) {
    NeuralNetConfig config = hiddenSpec(NEURAL_LAYER_DENSE, 3, 5, 2).config();
    // Sizes on both sides of the real one, and zero. The config pointer stays the same, so the
    // size alone decides the outcome and the error code differs from that of a bad field.
    for (uint64_t size : {sizeof config - 8, sizeof config + 8, uint64_t{0}}) {
        clearError();
        EXPECT_EQ(create(config, size), nullptr) << size;
        EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR) << size;
    }
    // The size is right here but the parameters are null, which must also yield no object.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, netType(), nullptr, sizeof config), nullptr);
}

TEST_F(NetConstruction, BuildsTheSmallestNetworkAndAnEmptyOne) {
    NetSpec spec;
    spec.kinds = {1, 1};
    spec.sizes = {3, 2};
    spec.activations = {0, 0};
    NeuralNet* net = create(spec);
    ASSERT_NE(net, nullptr);
    EXPECT_TRUE(m(net)->isValid(engine, net));
    EXPECT_EQ(net->frameCount, 1);
    // Two layers were described and the stack reports one, so layerCount is one less than the
    // length of kinds.
    EXPECT_EQ(net->stacks[0].layerCount, 1);

    // A network made without a configuration has no shape. Labelling must fail and the output
    // count must be -1 instead of touching layers that do not exist, while user data is accepted
    // because it does not depend on the shape.
    NeuralNet* empty = keep(static_cast<NeuralNet*>(TypeRegistry_createDefault(engine, netType())));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(m(empty)->isValidAgain(engine, empty));
    const float f[3] = {1, 2, 3};
    EXPECT_FALSE(m(empty)->classifyFrameFeatures(engine, empty, f, 3, nullptr, nullptr));
    EXPECT_EQ(m(empty)->getFrameOutputs(engine, empty, nullptr), -1);
    EXPECT_TRUE(m(empty)->setUserData(engine, empty, f, sizeof f));
}

TEST_F(NetConstruction, CopyKeepsShapeFlagsUserDataAndOutputs) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, 4, 6, 3, 2);
    spec.flags = {0, NEURAL_LSTM_NO_INPUT_GATE | NEURAL_LSTM_NO_OUTPUT_GATE | 2, 0};
    spec.embeddingRows = 5;
    spec.embeddingWidth = 3;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    const char data[] = "copied";
    ASSERT_TRUE(m(net)->setUserData(engine, net, data, sizeof data));
    NeuralNet* copy = keep(static_cast<NeuralNet*>(Object_clone(engine, net)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->stacks[0].layerFlags[1], spec.flags[1]);
    // The size includes the terminating zero: "copied" takes 7 bytes.
    ASSERT_EQ(copy->userDataSize, static_cast<int32_t>(sizeof data));
    EXPECT_EQ(std::memcmp(copy->userData, data, sizeof data), 0);
    // Rows are fetched through the method, and just the 3 floats of the embedding width are
    // compared, so padding behind a row does not matter.
    for (int32_t r = 0; r < spec.embeddingRows; ++r)
        EXPECT_EQ(std::memcmp(m(copy)->getEmbeddingRow(engine, copy, r), m(net)->getEmbeddingRow(engine, net, r),
                              sizeof(float) * 3),
                  0);
    const Floats features = randomFloats(4 * 7, 1);
    // Seven frames of 4 features go through both networks. The difference must be exactly 0, since
    // the copy is expected to run the same arithmetic on the same weights.
    EXPECT_EQ(maxDifference(labelOutputs(net, features, 7, 4), labelOutputs(copy, features, 7, 4)), 0.0f);
}

TEST_F(NetConstruction, FailedCopiesLoseNothing) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, 3, 4, 2, 2);
    spec.embeddingRows = 2;
    spec.embeddingWidth = 3;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    ASSERT_TRUE(m(net)->setUserData(engine, net, "data", 4));
    // Lets n allocations through before one fails and raises n until the clone succeeds, so the
    // failure moves step by step through the whole copy. The limit is lifted straight after the
    // call, so the checks and later allocations run normally.
    for (int64_t n = 0;; ++n) {
        CountingMemory::failAfter = n;
        NeuralNet* copy = keep(static_cast<NeuralNet*>(Object_clone(engine, net)));
        CountingMemory::failAfter = -1;
        if (copy) break;
        EXPECT_NE(lastError(), QU_ERR_NONE) << n;
    }
}

// The copy of a network whose embedding stride differs from the copy's own
// (a source re-laid for 16 floats, copied at the automatic level) copies
// row by row.
TEST_F(NetConstruction, CopyReadsEmbeddingRowsWithEachSidesStride) {
    // availableLevels() tries levels 1 to 4, so a size of 4 means that none was turned down,
    // including the 16 float one used below.
    if (availableLevels().size() < 4) GTEST_SKIP() << "needs every level";
    NetSpec spec = hiddenSpec(NEURAL_LAYER_DENSE, 10, 4, 3);
    spec.embeddingRows = 6;
    spec.embeddingWidth = 9;
    spec.level = NEURAL_SIMD_AVX16;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    // Lives on the stack and is constructed by hand, not through the registry. It must not go to
    // keep(), and it needs its own destroy call at the end.
    NeuralNet copy{};
    ASSERT_TRUE(NeuralNet_construct(engine, &copy));
    // Changes the recorded level but moves no weights: the source rows stay 16 floats apart, while
    // the copy is laid out for vector width 1 with rows 9 apart. Row 2 thus starts at float 32 in
    // the source and at float 18 in the copy, and one block copy would misplace every row after
    // the first.
    net->simdLevel = NEURAL_SIMD_SCALAR;  // the copy takes the source's level
    ASSERT_TRUE(NeuralNet_copy(engine, &copy, net));
    EXPECT_EQ(copy.embeddingStride, 9);
    // The source row comes through its own stride and the copy's row is computed by hand as 9 * r.
    // The 36 bytes are 9 floats of 4 bytes.
    for (int32_t r = 0; r < spec.embeddingRows; ++r)
        EXPECT_EQ(std::memcmp(m(net)->getEmbeddingRow(engine, net, r), copy.embedding->weights + 9 * r, 36), 0);
    NeuralNet_destroy(engine, &copy);
}

TEST_F(NetConstruction, SetUserDataKeepsTheOldBytesWhenRefusedOrOutOfMemory) {
    NeuralNet* net = create(hiddenSpec(NEURAL_LAYER_DENSE, 3, 4, 2));
    ASSERT_NE(net, nullptr);
    const char first[] = "first";
    ASSERT_TRUE(m(net)->setUserData(engine, net, first, sizeof first));
    EXPECT_FALSE(m(net)->setUserData(engine, net, first, 0));
    EXPECT_FALSE(m(net)->setUserData(engine, net, nullptr, 4));
    // Makes the very first allocation fail. For the old bytes to survive, the new buffer has to be
    // obtained before the old one is given up.
    CountingMemory::failAfter = 0;
    EXPECT_FALSE(m(net)->setUserData(engine, net, "second", 7));
    CountingMemory::failAfter = -1;
    ASSERT_EQ(net->userDataSize, static_cast<int32_t>(sizeof first));
    EXPECT_STREQ(reinterpret_cast<const char*>(net->userData), first);
}

TEST_F(NetConstruction, SetSimdLevelKeepsOutputsAndRefusalsChangeNothing) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, 9, 13, 5, 2);
    spec.embeddingRows = 4;
    spec.embeddingWidth = 9;
    spec.level = NEURAL_SIMD_SCALAR;
    NeuralNet* net = createInitialised(spec, 0.5f);
    ASSERT_NE(net, nullptr);
    // The embedding has rows 0 to 3, and -1 is a symbol the call must accept too.
    const std::vector<int32_t> symbols = {0, 3, -1, 2, 1};
    std::vector<int32_t> classes(5);
    Floats scores(5);
    ASSERT_TRUE(m(net)->labelFramesSymbols(engine, net, 5, symbols.data(), classes.data(), scores.data()));
    // The scalar outputs are copied out here and serve as the reference for the other levels and
    // for the failed re-layouts further down.
    const std::vector<Floats> scalar = frameOutputs(net);
    for (uint32_t level : availableLevels()) {
        ASSERT_TRUE(m(net)->setSimdLevel(engine, net, level)) << level;
        EXPECT_EQ(net->vectorWidth, NeuralSimd_vectorWidth(level));
        // Strides and padded sizes must be whole vectors. An embedding width of 9 needs a stride
        // of 16 at vector width 8, but can stay 9 at width 1.
        EXPECT_EQ(net->embeddingStride % net->vectorWidth, 0);
        EXPECT_EQ(net->frames[0].padded % net->vectorWidth, 0);
        ASSERT_TRUE(m(net)->labelFramesSymbols(engine, net, 5, symbols.data(), classes.data(), scores.data()));
        // Kernels of different widths may add floats in another order and round differently, hence
        // a tolerance here where the clone test demands equality.
        EXPECT_LT(maxDifference(frameOutputs(net), scalar), 2e-3f) << level;
    }
    // The width of the last level tried, which the refused level 5 and the failed re-layouts must
    // leave in place.
    const int32_t width = net->vectorWidth;
    clearError();
    EXPECT_FALSE(m(net)->setSimdLevel(engine, net, 5));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(net->vectorWidth, width);
    EXPECT_NE(net->simdLevel, 0);
    // A failed allocation anywhere in the re-layout leaves the network whole.
    for (int64_t n = 0;; ++n) {
        CountingMemory::failAfter = n;
        const bool ok = m(net)->setSimdLevel(engine, net, NEURAL_SIMD_SCALAR);
        CountingMemory::failAfter = -1;
        ASSERT_TRUE(m(net)->labelFramesSymbols(engine, net, 5, symbols.data(), classes.data(), scores.data()));
        EXPECT_LT(maxDifference(frameOutputs(net), scalar), 2e-3f) << n;
        // Leaves before the width check, because a successful change has already set the width to
        // 1. The outputs are still compared on that last pass.
        if (ok) break;
        EXPECT_EQ(net->vectorWidth, width);
    }
    EXPECT_EQ(net->vectorWidth, 1);
}

TEST_F(NetConstruction, FailedTrainingStateLeavesAWorkingNetwork) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_GRU, 4, 6, 3, 2);
    spec.embeddingRows = 3;
    spec.embeddingWidth = 2;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    const Floats features = randomFloats(4 * 6, 3);
    const std::vector<Floats> before = labelOutputs(net, features, 6, 4);
    // The forward pass for training needs state that labelling does not. Whichever allocation of
    // it fails, labelling must still give bit-identical outputs, as neither the weights nor the
    // level have changed.
    for (int64_t n = 0;; ++n) {
        CountingMemory::failAfter = n;
        const bool ok = m(net)->forwardFramesFeatures(engine, net, 6, features.data(), 4);
        CountingMemory::failAfter = -1;
        if (ok) break;
        EXPECT_EQ(maxDifference(labelOutputs(net, features, 6, 4), before), 0.0f) << n;
    }
    EXPECT_TRUE(net->flags & NEURAL_NET_PREPARED);
    EXPECT_NE(net->embeddingDirty, nullptr);
    EXPECT_NE(net->frames[0].deltas, nullptr);
    // Read without labelling again, so these outputs come from the successful forward pass and
    // must equal those of plain labelling.
    EXPECT_EQ(maxDifference(frameOutputs(net), before), 0.0f);
}

}  // namespace
}  // namespace qu::test

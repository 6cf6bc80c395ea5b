// The choice of a level from the processor's features and the binding of
// the kernel table for each level.
#include <gtest/gtest.h>

#include "tests/nn/kernel_fixture.h"
#include "nn/kernels/kernels_avx.h"
#include "nn/kernels/kernels_scalar.h"
#include "nn/kernels/kernels_sse2.h"

namespace qu {
namespace {

using test::BoundKernels;

// The initialisers are positional and follow the order SSE2, AVX, AVX2, so kNoAvx stands for a
// processor with SSE2 alone. Reordering the struct's flags would change every case below without a
// compile error.
constexpr NeuralCpuFeatures kFull = {true, true, true};
constexpr NeuralCpuFeatures kNoAvx = {true, false, false};
constexpr NeuralCpuFeatures kNothing = {false, false, false};

// Request 0 asks for the best automatic level, and anything else names a level outright. Automatic
// choice stops at 3 even with every feature present, so level 4 has to be asked for: kFull with 0
// gives 3, kFull with 4 gives 4. A request the features cannot serve is refused, never lowered:
// kNoAvx with 3 returns false, not level 2.
TEST(SimdLevel, RequestsAgainstFeatures) {
    struct Case {
        NeuralCpuFeatures features;
        uint32_t request;
        bool ok;
        uint32_t level;
    };
    const Case cases[] = {
        {kFull, 0, true, 3},    {kFull, 1, true, 1},     {kFull, 2, true, 2},     {kFull, 3, true, 3},
        {kFull, 4, true, 4},    {kFull, 5, false, 0},    {kFull, 99, false, 0},   {kNoAvx, 0, true, 2},
        {kNoAvx, 3, false, 0},  {kNoAvx, 4, false, 0},   {kNothing, 0, true, 1},  {kNothing, 1, true, 1},
        {kNothing, 2, false, 0},
    };
    for (const Case& c : cases) {
        // 77 is no level, so a call that leaves the output unwritten shows up. Refusal must write
        // 0: kFull with 5 turns 77 into 0.
        uint32_t level = 77;
        EXPECT_EQ(NeuralSimd_chooseLevel(c.features, c.request, &level), c.ok) << c.request;
        EXPECT_EQ(level, c.level) << c.request;
    }
}

TEST(SimdLevel, AvxCountsOnlyWhenTheSystemSavesItsState) {
    // These are CPUID leaf 1 bits: AVX and OSXSAVE are reported in ECX and SSE2 in EDX, which is
    // why the first two are combined in one word of each case and SSE2 sits in another.
    constexpr uint32_t avx = 1u << 28, osxsave = 1u << 27, sse2 = 1u << 26;
    struct Case {
        NeuralCpuidWords words;
        bool sse2, avx, avx2;
    };
    // Each case gives the highest leaf, leaf 1 ECX and EDX, leaf 7 EBX (bit 5 is AVX2) and XCR0.
    // In XCR0 bit 1 stands for XMM state and bit 2 for YMM state, and AVX needs both: 0x7 has
    // them, 0x3 lacks bit 2, 0x5 lacks bit 1.
    const Case cases[] = {
        {{7, avx | osxsave, sse2, 1u << 5, 0x7}, true, true, true},
        {{7, avx, sse2, 0, 0x7}, true, false, false},            // no OSXSAVE
        {{1, avx | osxsave, sse2, 0, 0x3}, true, false, false},  // YMM state not enabled
        {{1, avx | osxsave, sse2, 0, 0x5}, true, false, false},  // XMM state not enabled
        {{1, 0, 0, 0, 0}, false, false, false},
        {{0, avx | osxsave, sse2, 1u << 5, 0x7}, false, false, false},  // no leaf 1 to read
    };
    for (const Case& c : cases) {
        const NeuralCpuFeatures f = NeuralSimd_decodeFeatures(c.words);
        EXPECT_EQ(f.sse2, c.sse2);
        EXPECT_EQ(f.avx, c.avx);
        EXPECT_EQ(f.avx2, c.avx2);
    }
}

// The feature source outlives the test that sets it, so a test that injects one belongs in this
// fixture. TearDown also runs after a failed assertion, which keeps an injected processor from
// leaking into later tests.
class InjectedFeatures : public ::testing::Test {
protected:
    void TearDown() override { NeuralSimd_setFeatureSource(nullptr); }
};

TEST_F(InjectedFeatures, TheSourceDecidesWhatAutomaticAndExplicitRequestsGet) {
    uint32_t level;
    NeuralSimd_setFeatureSource([] { return kNoAvx; });
    EXPECT_TRUE(NeuralSimd_selectLevel(0, &level));
    EXPECT_EQ(level, 2u);
    EXPECT_FALSE(NeuralSimd_selectLevel(3, &level));
    // A refusal overwrites the 2 left by the call before it, so a caller cannot go on with a stale
    // level.
    EXPECT_EQ(level, 0u);
    NeuralSimd_setFeatureSource([] { return kNothing; });
    EXPECT_TRUE(NeuralSimd_selectLevel(0, &level));
    EXPECT_EQ(level, 1u);
    EXPECT_FALSE(NeuralSimd_selectLevel(2, &level));
    NeuralSimd_setFeatureSource([] { return kFull; });
    EXPECT_TRUE(NeuralSimd_selectLevel(4, &level));
    EXPECT_EQ(NeuralSimd_vectorWidth(level), 16);
    EXPECT_TRUE(NeuralSimd_selectLevel(0, &level));
    EXPECT_EQ(NeuralSimd_vectorWidth(level), 8);  // 16 only on request
}

// This one reads the processor the test runs on, so nothing can be asserted about AVX or AVX2
// here.
TEST(SimdLevel, ProcessorFeaturesAreConsistent) {
    const NeuralCpuFeatures f = NeuralSimd_decodeFeatures(NeuralSimd_readCpuid());
    EXPECT_TRUE(f.sse2);  // every x86-64 processor has it
    // Level 0 is what a refused choice writes, and its width of 0 differs from that of every real
    // level.
    EXPECT_EQ(NeuralSimd_vectorWidth(0), 0);
    EXPECT_EQ(NeuralSimd_vectorWidth(2), 4);
}

// Level 2 is a mixture: matVec and vectorMulTo have SSE2 forms, while matVecRows and vectorAdd
// stay on the portable ones. Levels 3 and 4 take all four from their own tables.
TEST(KernelBinding, WidthAndProductsPerLevel) {
    struct Case {
        uint32_t level;
        int32_t width;
        NeuralMatVecFn matVec;
        NeuralMatVecRowsFn rows;
        NeuralVector3Fn mulTo;
        NeuralVector2Fn add;
    };
    const Case cases[] = {
        {1, 1, NeuralScalar_matVec, NeuralScalar_matVecRows, NeuralScalar_vectorMulTo, NeuralScalar_vectorAdd},
        {2, 4, NeuralSse2_matVec, NeuralScalar_matVecRows, NeuralSse2_vectorMulTo, NeuralScalar_vectorAdd},
        {3, 8, kNeuralAvx8Products.matVec, kNeuralAvx8Products.matVecRows, kNeuralAvx8Elements.vectorMulTo,
         kNeuralAvx8Elements.vectorAdd},
        {4, 16, kNeuralAvx16Products.matVec, kNeuralAvx16Products.matVecRows, kNeuralAvx16Elements.vectorMulTo,
         kNeuralAvx16Elements.vectorAdd},
    };
    for (const Case& c : cases) {
        // A fresh table per case keeps an entry bound for the previous level from passing as this
        // level's entry.
        BoundKernels b;
        ASSERT_TRUE(b.bind(c.level));
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.k.matVec, c.matVec);
        EXPECT_EQ(b.k.matVecRows, c.rows);
        EXPECT_EQ(b.k.vectorMulTo, c.mulTo);
        EXPECT_EQ(b.k.vectorAdd, c.add);
    }
    // At level 4 the families differ in width: update is bound to 16-wide kernels, backpropUpdate
    // and applyUpdate to 8-wide ones. That works because a row padded to a multiple of 16 is also
    // a multiple of 8.
    BoundKernels wide;
    ASSERT_TRUE(wide.bind(4));
    EXPECT_EQ(wide.k.backpropUpdate[0], kNeuralAvx8BackpropUpdates[0]);  // 8-wide serves 16-padded data
    EXPECT_EQ(wide.k.applyUpdate[8], kNeuralAvx8ApplyUpdates[8]);
    EXPECT_EQ(wide.k.update[6], kNeuralAvx16Updates[6]);
    EXPECT_EQ(wide.k.outputActivationPerUnit, NeuralScalar_outputPerUnit);
}

TEST(KernelBinding, ActivationEntriesPerKindAtTheAvxLevels) {
    for (uint32_t kind = 0; kind < kNeuralActivationKindCount; ++kind) {
        if (kind == NEURAL_ACT_SOFTMAX || kind == NEURAL_ACT_PER_UNIT) continue;
        BoundKernels b;
        ASSERT_TRUE(b.bind(NEURAL_SIMD_AVX8, kind));
        // A null in the AVX activation table means that the kind falls back to the portable
        // function. The derivative is judged by the same flag, so activation and derivative of a
        // kind must come from the same level.
        const bool avx = kNeuralAvxActivations[kind] != nullptr;
        EXPECT_EQ(b.activations[1], avx ? kNeuralAvxActivations[kind] : kNeuralScalarActivations[kind]) << kind;
        EXPECT_EQ(b.derivatives[1], avx ? kNeuralAvxDerivatives[kind] : kNeuralScalarDerivatives[kind]) << kind;
        // The list of kinds with an AVX form is fixed here. Adding an entry to the AVX table, or
        // dropping one, fails this line until the list is changed with it.
        EXPECT_EQ(avx, kind == 0 || kind == 1 || kind == 2 || kind == 5 || kind == 8 || kind == 9 || kind == 10);
        EXPECT_EQ(b.activations[0], nullptr);  // the input layer has none
    }
    // The arguments are level, hidden kind, output kind and gate kind. With a softmax output at
    // level 3 the class delta is the AVX one, while the vector delta and the indexed activation
    // remain portable.
    BoundKernels gate;
    ASSERT_TRUE(gate.bind(NEURAL_SIMD_AVX8, NEURAL_ACT_TANH, NEURAL_ACT_SOFTMAX, NEURAL_ACT_FAST_SIGMOID));
    EXPECT_EQ(gate.k.gateActivation, kNeuralAvxActivations[NEURAL_ACT_FAST_SIGMOID]);
    EXPECT_EQ(gate.k.gateDerivative, kNeuralAvxDerivatives[NEURAL_ACT_FAST_SIGMOID]);
    EXPECT_EQ(gate.k.classTargetDelta, NeuralAvx_softmaxClassDelta);
    EXPECT_EQ(gate.k.vectorTargetDelta, kNeuralScalarVectorDeltas[NEURAL_ACT_SOFTMAX]);
    EXPECT_EQ(gate.k.outputActivationIndexed, kNeuralScalarIndexedActivations[NEURAL_ACT_SOFTMAX]);
    BoundKernels sse;
    ASSERT_TRUE(sse.bind(NEURAL_SIMD_SSE2, NEURAL_ACT_TANH, NEURAL_ACT_SOFTMAX));
    EXPECT_EQ(sse.k.outputActivation, kNeuralScalarActivations[NEURAL_ACT_SOFTMAX]);
    // No gate kind was passed to this bind, so the entry also shows that the gate defaults to
    // logistic.
    EXPECT_EQ(sse.k.gateActivation, kNeuralScalarActivations[NEURAL_ACT_LOGISTIC]);
}

// Level 0 is refused here although the level choice accepts it as a request: bind needs a level
// that has already been chosen. Merge arities 1, 4 and -1 fail, while 2 and 3 bind in the next
// test.
TEST(KernelBinding, RefusedConfigurations) {
    struct Case {
        uint32_t level, hidden, output, gate;
        int32_t merge;
    };
    const Case refused[] = {
        {5, 1, 0, 2, 0},  {0, 1, 0, 2, 0},  {1, 14, 0, 2, 0}, {3, 1, 4, 2, 0}, {3, 1, 5, 2, 0}, {1, 1, 6, 2, 0},
        {1, 1, 9, 2, 0},  {1, 1, 11, 2, 0}, {1, 1, 12, 2, 0}, {1, 1, 13, 2, 0}, {1, 1, 0, 0, 0}, {3, 1, 0, 1, 0},
        {1, 1, 0, 2, 1},  {1, 1, 0, 2, 4},  {1, 1, 0, 2, -1},
    };
    for (const Case& c : refused) {
        BoundKernels b;
        EXPECT_FALSE(b.bind(c.level, c.hidden, c.output, c.gate, c.merge))
            << c.level << " " << c.hidden << " " << c.output << " " << c.gate << " " << c.merge;
    }
}

// Without a merge both entries are null, so they may be called only after binding with an arity of
// 2 or 3. The triple is bound at level 3 and still gets the portable mergeDelta.
TEST(KernelBinding, MergeArityAndHiddenOutputOnlyKinds) {
    BoundKernels none, pair, triple;
    ASSERT_TRUE(none.bind(1));
    EXPECT_EQ(none.k.mergeOutputs, nullptr);
    EXPECT_EQ(none.k.mergeDelta, nullptr);
    ASSERT_TRUE(pair.bind(1, NEURAL_ACT_TANH, NEURAL_ACT_IDENTITY, NEURAL_ACT_LOGISTIC, 2));
    EXPECT_EQ(pair.k.mergeOutputs, NeuralScalar_mergeOutputs2);
    ASSERT_TRUE(triple.bind(3, NEURAL_ACT_TANH, NEURAL_ACT_IDENTITY, NEURAL_ACT_LOGISTIC, 3));
    EXPECT_EQ(triple.k.mergeDelta, NeuralScalar_mergeDelta3);
    // A hidden layer of an output-only kind keeps its entries untouched.
    for (uint32_t kind : {NEURAL_ACT_SOFTMAX, NEURAL_ACT_PER_UNIT}) {
        BoundKernels b;
        ASSERT_TRUE(b.bind(3, kind));
        // bind has returned true, yet there is nothing to call for this hidden layer. Success
        // alone does not promise a usable activation entry.
        EXPECT_EQ(b.activations[1], nullptr);
        EXPECT_EQ(b.derivatives[1], nullptr);
    }
}

}  // namespace
}  // namespace qu

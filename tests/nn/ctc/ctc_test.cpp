// The CTC routines of both forms against known values, an enumeration of
// every path, each other, and their refusals and scratch rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>
#include <xmmintrin.h>

#include "nn/ctc/ctc_fixture.h"

namespace qu::test {
namespace {

constexpr double kCap = 708.3964185322641;

// The eight routines of one form.
struct CtcForm {
    const char* name;
    decltype(&NeuralNet_ctcScaledTrain) train;
    decltype(&NeuralNet_ctcScaledTrainConstrained) trainConstrained;
    decltype(&NeuralNet_ctcScaledTrainEntropy) trainEntropy;
    decltype(&NeuralNet_ctcScaledTrainConstrainedEntropy) trainConstrainedEntropy;
    decltype(&NeuralNet_ctcScaledLoss) loss;
    decltype(&NeuralNet_ctcScaledLossConstrained) lossConstrained;
    decltype(&NeuralNet_ctcScaledLossEntropy) lossEntropy;
    decltype(&NeuralNet_ctcScaledLossConstrainedEntropy) lossConstrainedEntropy;
};

const CtcForm kForms[] = {
    {"scaled", NeuralNet_ctcScaledTrain, NeuralNet_ctcScaledTrainConstrained, NeuralNet_ctcScaledTrainEntropy,
     NeuralNet_ctcScaledTrainConstrainedEntropy, NeuralNet_ctcScaledLoss, NeuralNet_ctcScaledLossConstrained,
     NeuralNet_ctcScaledLossEntropy, NeuralNet_ctcScaledLossConstrainedEntropy},
    {"log", NeuralNet_ctcLogTrain, NeuralNet_ctcLogTrainConstrained, NeuralNet_ctcLogTrainEntropy,
     NeuralNet_ctcLogTrainConstrainedEntropy, NeuralNet_ctcLogLoss, NeuralNet_ctcLogLossConstrained,
     NeuralNet_ctcLogLossEntropy, NeuralNet_ctcLogLossConstrainedEntropy},
};
const CtcForm& kScaled = kForms[0];
const CtcForm& kLog = kForms[1];

class CtcTest : public EngineTest {
protected:
    std::vector<std::unique_ptr<CtcFrames>> frames_;

    CtcFrames& make(int32_t T, int32_t K) {
        frames_.push_back(std::make_unique<CtcFrames>(T, K));
        return *frames_.back();
    }
    void TearDown() override {
        for (auto& f : frames_) f->freeScratch(engine);
        frames_.clear();
        EngineTest::TearDown();
    }
    // Every routine of a form on one problem, the constrained ones with the
    // given classes: a call per variant, training and scoring.
    struct Outcome {
        bool ok;
        double loss = -1, entropy = -1;
    };
    Outcome run(const CtcForm& form, int variant, bool training, CtcFrames& f, const std::vector<uint32_t>& labels,
                const uint32_t* classes = nullptr, uint8_t starts = 0, float weight = 0.5f) {
        return run(form, variant, training, f, labels.data(), static_cast<int32_t>(labels.size()), classes, starts,
                   weight);
    }
    Outcome run(const CtcForm& form, int variant, bool training, CtcFrames& f, const uint32_t* l, int32_t L,
                const uint32_t* classes, uint8_t starts, float weight) {
        Outcome o{};
        switch (variant + (training ? 0 : 4)) {
        case 0: o.ok = form.train(engine, f.net(), l, L, &o.loss); break;
        case 1: o.ok = form.trainConstrained(engine, f.net(), l, L, classes, starts, &o.loss); break;
        case 2: o.ok = form.trainEntropy(engine, f.net(), l, L, weight, &o.loss, &o.entropy); break;
        case 3:
            o.ok = form.trainConstrainedEntropy(engine, f.net(), l, L, classes, starts, weight, &o.loss, &o.entropy);
            break;
        case 4: o.ok = form.loss(engine, f.net(), l, L, &o.loss); break;
        case 5: o.ok = form.lossConstrained(engine, f.net(), l, L, classes, starts, &o.loss); break;
        case 6: o.ok = form.lossEntropy(engine, f.net(), l, L, weight, &o.loss, &o.entropy); break;
        default:
            o.ok = form.lossConstrainedEntropy(engine, f.net(), l, L, classes, starts, weight, &o.loss, &o.entropy);
        }
        return o;
    }
};

// Frame classes that open every label at every frame, for the constrained
// variants on problems without constraints.
std::vector<uint32_t> openClasses(int32_t T, uint32_t label) { return std::vector<uint32_t>(T, label); }

TEST_F(CtcTest, OneFrameOneLabelScoresTheLabelOutput) {
    for (const CtcForm& form : kForms) {
        SCOPED_TRACE(form.name);
        CtcFrames& f = make(1, 3);
        f.y(0, 0) = 0.2f, f.y(0, 1) = 0.5f, f.y(0, 2) = 0.3f;
        for (bool training : {true, false}) {
            Outcome o = run(form, 0, training, f, {1});
            ASSERT_TRUE(o.ok);
            EXPECT_NEAR(o.loss, -std::log(0.5), 1e-12);
        }
        EXPECT_FLOAT_EQ(f.delta(0, 1), 0.5f);
        EXPECT_FLOAT_EQ(f.delta(0, 0), -0.2f);
        EXPECT_FLOAT_EQ(f.delta(0, 2), -0.3f);
    }
}

TEST_F(CtcTest, ThreeEquallyLikelyPathsOfTwoFrames) {
    for (const CtcForm& form : kForms) {
        SCOPED_TRACE(form.name);
        for (int variant = 0; variant < 4; ++variant) {
            CtcFrames& f = make(2, 2);
            f.setAll(0.5f);
            f.fillDeltas(9.0f);
            std::vector<uint32_t> classes = openClasses(2, 0);
            for (bool training : {true, false}) {
                Outcome o = run(form, variant, training, f, {0}, classes.data(), 0, 0.75f);
                ASSERT_TRUE(o.ok) << variant;
                EXPECT_NEAR(o.loss, 0.28768207245178085, 1e-12);
                if (variant >= 2) {
                    EXPECT_NEAR(o.entropy, 1.0986122886681098, 1e-12);
                }
            }
            for (int32_t t = 0; t < 2; ++t) {
                EXPECT_NEAR(f.delta(t, 0), 1.0 / 6, 1e-7) << variant;
                EXPECT_NEAR(f.delta(t, 1), -1.0 / 6, 1e-7) << variant;
                EXPECT_EQ(f.delta(t, 2), 9.0f);  // the bias element is not the routines'
            }
        }
    }
}

TEST_F(CtcTest, OnePathWhenEveryFrameCarriesALabel) {
    const std::vector<uint32_t> labels{0, 2, 1};
    for (const CtcForm& form : kForms) {
        SCOPED_TRACE(form.name);
        for (int variant : {0, 2}) {
            CtcFrames& f = make(3, 4);
            std::mt19937 rng(7);
            f.setSoftmax(peakedLogits(rng, 3, 4, labels, 0.0));
            double expected = 0;
            for (int32_t t = 0; t < 3; ++t) expected -= std::log(static_cast<double>(f.y(t, labels[t])));
            Outcome o = run(form, variant, true, f, labels, nullptr, 0, 2.0f);
            ASSERT_TRUE(o.ok);
            EXPECT_NEAR(o.loss, expected, 1e-12);
            if (variant == 2) {
                EXPECT_NEAR(o.entropy, 0.0, 1e-12);
            }
            for (int32_t t = 0; t < 3; ++t)
                for (int32_t k = 0; k < 4; ++k)
                    EXPECT_NEAR(f.delta(t, k), (k == static_cast<int32_t>(labels[t])) - f.y(t, k), 1e-6);
        }
    }
}

// Two equal labels over two frames have no path. The scaled training keeps
// every window value at DBL_MIN and answers true with the cap; the log form
// refuses; both loss routines answer the cap.
TEST_F(CtcTest, RepeatedLabelWithoutRoomForABlank) {
    const std::vector<uint32_t> labels{1, 1};
    for (const CtcForm& form : kForms) {
        SCOPED_TRACE(form.name);
        CtcFrames& f = make(2, 3);
        f.setAll(1.0f / 3);
        f.fillDeltas(9.0f);
        Outcome trained = run(form, 0, true, f, labels);
        if (&form == &kScaled) {
            ASSERT_TRUE(trained.ok);
            EXPECT_EQ(trained.loss, kCap);
            for (int32_t t = 0; t < 2; ++t) {
                EXPECT_GT(f.delta(t, 1), 0.0f);
                EXPECT_LT(f.delta(t, 0), 0.0f);
            }
        } else {
            EXPECT_FALSE(trained.ok);
            EXPECT_EQ(trained.loss, -1);
        }
        Outcome scored = run(form, 0, false, f, labels);
        ASSERT_TRUE(scored.ok);
        EXPECT_EQ(scored.loss, kCap);
    }
}

TEST_F(CtcTest, MoreLabelsThanFramesScoreTheCap) {
    for (const CtcForm& form : kForms) {
        SCOPED_TRACE(form.name);
        CtcFrames& f = make(2, 4);
        f.setAll(0.25f);
        Outcome plain = run(form, 0, false, f, {0, 1, 2});
        ASSERT_TRUE(plain.ok);
        EXPECT_EQ(plain.loss, kCap);
        Outcome withEntropy = run(form, 2, false, f, {0, 1, 2});
        ASSERT_TRUE(withEntropy.ok);
        EXPECT_EQ(withEntropy.loss, kCap);
        if (&form == &kScaled)
            EXPECT_EQ(withEntropy.entropy, -kCap);
        else
            EXPECT_EQ(withEntropy.entropy, std::numeric_limits<double>::infinity());
    }
}

TEST_F(CtcTest, AZeroOutputOnTheOnlyPathScoresTheCap) {
    for (const CtcForm& form : kForms) {
        SCOPED_TRACE(form.name);
        CtcFrames& f = make(2, 3);
        f.setAll(0.5f);
        f.y(1, 1) = 0.0f;
        Outcome o = run(form, 0, false, f, {0, 1});
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.loss, kCap);
    }
}

TEST_F(CtcTest, NullResultPointers) {
    for (const CtcForm& form : kForms) {
        SCOPED_TRACE(form.name);
        CtcFrames& f = make(2, 2);
        f.setAll(0.5f);
        const uint32_t label = 0;
        double entropy = -1, loss = -1;
        ASSERT_TRUE(form.trainEntropy(engine, f.net(), &label, 1, 0.5f, nullptr, &entropy));
        EXPECT_EQ(entropy, -1);  // no loss pointer: no entropy either
        EXPECT_NEAR(f.delta(0, 0), 1.0 / 6, 1e-7);
        ASSERT_TRUE(form.lossEntropy(engine, f.net(), &label, 1, 0.5f, nullptr, &entropy));
        EXPECT_EQ(entropy, -1);
        ASSERT_TRUE(form.lossEntropy(engine, f.net(), &label, 1, 0.5f, &loss, nullptr));
        EXPECT_NEAR(loss, 0.28768207245178085, 1e-12);
        f.fillDeltas(0.0f);
        ASSERT_TRUE(form.train(engine, f.net(), &label, 1, nullptr));
        EXPECT_NEAR(f.delta(1, 1), -1.0 / 6, 1e-7);
    }
}

TEST_F(CtcTest, EqualLogValuesAddToTheValuePlusLnTwo) {
    EXPECT_NEAR(CtcLog_add(-3.5, -3.5), -3.5 + std::log(2.0), 1e-15);
    EXPECT_EQ(CtcLog_add(-DBL_MAX, -2.0), -2.0);
    EXPECT_EQ(CtcLog_add(-2.0, -std::numeric_limits<double>::infinity()), -2.0);
    EXPECT_EQ(CtcLog_multiply(-DBL_MAX, 5.0), -DBL_MAX);
    EXPECT_EQ(CtcLog_multiply(-1.0, -2.0), -3.0);
}

// Every routine against the enumeration of all paths on tiny problems, with
// and without frame classes.
TEST_F(CtcTest, MatchesEveryPathEnumerated) {
    std::mt19937 rng(2024);
    int compared = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int32_t T = 1 + trial % 5, K = 2 + trial % 3;
        const int32_t L = 1 + static_cast<int32_t>(rng() % std::min(T, 3));
        std::vector<uint32_t> labels = randomLabels(rng, L, K);
        std::vector<uint32_t> classes(T);
        for (uint32_t& c : classes) c = rng() % 3 == 0 ? static_cast<uint32_t>(K + 1) : labels[rng() % L];
        const uint8_t starts = static_cast<uint8_t>(trial % 2);
        std::vector<double> logits(static_cast<size_t>(T) * K);
        std::normal_distribution<double> noise(0.0, 1.5);
        for (double& v : logits) v = noise(rng);
        const float weight = 0.7f;
        for (int variant = 0; variant < 4; ++variant) {
            const bool constrained = variant & 1;
            CtcFrames probe(T, K);
            probe.setSoftmax(logits);
            CtcPathModel model =
                enumeratePaths(probe, labels, constrained ? classes.data() : nullptr, constrained && starts);
            if (model.probability < 1e-200) continue;  // no path: covered by the tests above
            for (const CtcForm& form : kForms) {
                SCOPED_TRACE(testing::Message() << form.name << " trial " << trial << " variant " << variant);
                CtcFrames& f = make(T, K);
                f.setSoftmax(logits);
                Outcome scored = run(form, variant, false, f, labels, classes.data(), starts, weight);
                Outcome trained = run(form, variant, true, f, labels, classes.data(), starts, weight);
                ASSERT_TRUE(scored.ok);
                ASSERT_TRUE(trained.ok);
                EXPECT_NEAR(scored.loss, model.loss(), 1e-9);
                EXPECT_NEAR(trained.loss, model.loss(), 1e-9);
                if (variant >= 2) {
                    EXPECT_NEAR(scored.entropy, model.entropy, 1e-9);
                    EXPECT_NEAR(trained.entropy, model.entropy, 1e-9);
                }
                const double w = variant >= 2 ? weight : 0.0;
                for (int32_t t = 0; t < T; ++t)
                    for (int32_t k = 0; k < K; ++k)
                        ASSERT_NEAR(f.delta(t, k), model.delta(t, k, K, f.y(t, k), w), 2e-6) << t << "," << k;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 200);
}

// Long sequences push the scaled form through its per-frame normalisation;
// both forms must still agree wherever the loss is below the cap.
TEST_F(CtcTest, BothFormsAgree) {
    struct Shape {
        int32_t T, K, L;
        double boost;
    };
    const Shape shapes[] = {{60, 12, 10, 3.0}, {400, 30, 60, 4.0}, {200, 6, 90, 5.0}};
    std::mt19937 rng(99);
    for (const Shape& shape : shapes) {
        std::vector<uint32_t> labels = randomLabels(rng, shape.L, shape.K);
        std::vector<double> logits = peakedLogits(rng, shape.T, shape.K, labels, shape.boost);
        // Frame t carries the class of the label whose share of the frames
        // holds it, so the aligned path stays open under the segment flag.
        std::vector<uint32_t> classes(shape.T);
        for (int32_t t = 0; t < shape.T; ++t) classes[t] = labels[static_cast<int64_t>(t) * shape.L / shape.T];
        for (int variant = 0; variant < 4; ++variant) {
            for (bool training : {false, true}) {
                SCOPED_TRACE(testing::Message() << "T " << shape.T << " variant " << variant << " train " << training);
                CtcFrames& a = make(shape.T, shape.K);
                CtcFrames& b = make(shape.T, shape.K);
                a.setSoftmax(logits);
                b.setSoftmax(logits);
                Outcome scaled = run(kScaled, variant, training, a, labels, classes.data(), 1, 0.3f);
                Outcome log = run(kLog, variant, training, b, labels, classes.data(), 1, 0.3f);
                ASSERT_EQ(scaled.ok, log.ok);
                if (!scaled.ok) continue;
                ASSERT_LT(log.loss, kCap);
                EXPECT_NEAR(scaled.loss, log.loss, 1e-9 * std::max(1.0, log.loss));
                if (variant >= 2) {
                    EXPECT_NEAR(scaled.entropy, log.entropy, 1e-7 * std::max(1.0, log.entropy));
                }
                if (!training) continue;
                for (int32_t t = 0; t < shape.T; ++t)
                    for (int32_t k = 0; k < shape.K; ++k) ASSERT_NEAR(a.delta(t, k), b.delta(t, k), 1e-5);
            }
        }
    }
}

// Refused before any work: nothing allocated, no delta or result written.
TEST_F(CtcTest, RefusesBadProblemsBeforeAnyWork) {
    struct Case {
        const char* what;
        int32_t T, K;
        std::vector<uint32_t> labels;
        bool nullLabels, nullClasses;
    };
    const std::vector<Case> cases = {
        {"one class", 3, 1, {0}, false, false},
        {"no frames", 0, 4, {0}, false, false},
        {"no labels", 3, 4, {}, false, false},
        {"label is the blank", 3, 4, {0, 3}, false, false},
        {"label above the blank", 3, 4, {7}, false, false},
        {"label far above the blank", 3, 4, {0xFFFFFFFFu}, false, false},
        {"null labels", 3, 4, {0}, true, false},
        {"null frame classes", 3, 4, {0}, false, true},
    };
    for (const Case& c : cases) {
        for (const CtcForm& form : kForms) {
            for (int variant = 0; variant < 4; ++variant) {
                for (bool training : {true, false}) {
                    if (c.nullClasses && !(variant & 1)) continue;
                    SCOPED_TRACE(testing::Message() << c.what << " " << form.name << " " << variant << training);
                    CtcFrames& f = make(c.T, c.K);
                    f.setAll(0.25f);
                    f.fillDeltas(9.0f);
                    std::vector<uint32_t> classes(std::max(c.T, 1), 0);
                    const int64_t before = CountingMemory::liveBlocks.load();
                    const uint32_t* labels = c.nullLabels ? nullptr : c.labels.data();
                    Outcome o = run(form, variant, training, f, labels, static_cast<int32_t>(c.labels.size()),
                                    c.nullClasses ? nullptr : classes.data(), 0, 1.0f);
                    EXPECT_FALSE(o.ok);
                    EXPECT_EQ(o.loss, -1);
                    EXPECT_EQ(o.entropy, -1);
                    EXPECT_EQ(f.scratchBytes(), 0);
                    EXPECT_EQ(f.scratch(), nullptr);
                    EXPECT_EQ(CountingMemory::liveBlocks.load(), before);
                    for (int32_t t = 0; t < c.T; ++t)
                        for (int32_t k = 0; k < c.K; ++k) EXPECT_EQ(f.delta(t, k), 9.0f);
                }
            }
        }
    }
}

TEST_F(CtcTest, ScratchSizesBeyondInt32AreRefused) {
    // Scaled scoring needs S (8T + 4) bytes: L = 89478484 fits, one more does not.
    EXPECT_EQ(CtcLattice_scratchBytes({0, 1, 0}, 1, 2, 89478484), 2147483628);
    EXPECT_EQ(CtcLattice_scratchBytes({0, 1, 0}, 1, 2, 89478485), -1);
    // Products that wrap 32 (and 64) bits.
    EXPECT_EQ(CtcLattice_scratchBytes({1, 4, 2}, INT32_MAX, INT32_MAX, INT32_MAX), -1);
    EXPECT_EQ(CtcLattice_scratchBytes({0, 2, 1}, 65536, 2, 32768), -1);
    EXPECT_EQ(CtcLattice_scratchBytes({1, 1, 0}, 1 << 16, 1 << 16, 1), -1);

    // A routine refuses such a shape without allocating: 2^20 frames (one
    // real vector; nothing reads them) and 1024 labels.
    CtcFrames& f = make(1, 4);
    f.view().frameCount = 1 << 20;
    std::vector<uint32_t> labels(1024, 0);
    const int64_t before = CountingMemory::liveBlocks.load();
    double loss = -1;
    for (const CtcForm& form : kForms) {
        EXPECT_FALSE(form.loss(engine, f.net(), labels.data(), 1024, &loss));
        EXPECT_FALSE(form.train(engine, f.net(), labels.data(), 1024, &loss));
    }
    EXPECT_EQ(loss, -1);
    EXPECT_EQ(f.scratchBytes(), 0);
    EXPECT_EQ(CountingMemory::liveBlocks.load(), before);
}

TEST_F(CtcTest, ScratchGrowsToTheLayoutAndIsReused) {
    // T = 4, K = 5, L = 2 (S = 5): the byte counts of every layout.
    struct Expect {
        const CtcForm* form;
        int variant;
        bool training;
        int32_t bytes;
    };
    const int32_t T = 4, K = 5, S = 5;
    const Expect expects[] = {
        {&kScaled, 0, true, (16 * T + 4) * S + 8 * K},
        {&kScaled, 2, true, (32 * T + 4) * S + 8 * K * (T + 2)},
        {&kScaled, 0, false, (8 * T + 4) * S},
        {&kScaled, 2, false, 8 * K * T + 16 * S * T + 4 * S},
        {&kLog, 0, true, 8 * K * T + 16 * S * T + 8 * K + 4 * S},
        {&kLog, 2, true, (32 * T + 4) * S + 8 * K * (T + 2)},
        {&kLog, 0, false, 8 * K * T + 8 * S * T + 4 * S},
        {&kLog, 2, false, 8 * K * T + 16 * S * T + 4 * S},
    };
    std::vector<uint32_t> classes{1, 1, 2, 2};
    for (const Expect& e : expects) {
        for (int variant : {e.variant, e.variant + 1}) {
            SCOPED_TRACE(testing::Message() << e.form->name << " " << variant << " " << e.training);
            CtcFrames& f = make(T, K);
            f.setAll(0.2f);
            ASSERT_TRUE(run(*e.form, variant, e.training, f, {1, 2}, classes.data()).ok);
            EXPECT_EQ(f.scratchBytes(), e.bytes);
            // A smaller problem keeps the block as it is.
            void* block = f.scratch();
            const int64_t before = CountingMemory::liveBlocks.load();
            ASSERT_TRUE(run(*e.form, variant, e.training, f, {1}, classes.data()).ok);
            EXPECT_EQ(f.scratch(), block);
            EXPECT_EQ(f.scratchBytes(), e.bytes);
            EXPECT_EQ(CountingMemory::liveBlocks.load(), before);
        }
    }
}

TEST_F(CtcTest, AScratchThatCannotGrowChangesNothing) {
    for (const CtcForm& form : kForms) {
        for (int variant = 0; variant < 4; ++variant) {
            for (bool training : {true, false}) {
                SCOPED_TRACE(testing::Message() << form.name << " " << variant << " " << training);
                CtcFrames& f = make(3, 4);
                f.setAll(0.25f);
                ASSERT_TRUE(run(form, variant, training, f, {1}, std::vector<uint32_t>(3, 1).data()).ok);
                void* block = f.scratch();
                const int32_t bytes = f.scratchBytes();
                f.fillDeltas(9.0f);
                clearError();
                CountingMemory::failAfter = 0;
                std::vector<uint32_t> classes(3, 1);
                Outcome o = run(form, variant, training, f, {1, 2, 0}, classes.data());
                CountingMemory::failAfter = -1;
                EXPECT_FALSE(o.ok);
                EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
                EXPECT_EQ(o.loss, -1);
                EXPECT_EQ(o.entropy, -1);
                EXPECT_EQ(f.scratch(), block);
                EXPECT_EQ(f.scratchBytes(), bytes);
                for (int32_t t = 0; t < 3; ++t) EXPECT_EQ(f.delta(t, 0), 9.0f);
            }
        }
    }
}

// Frame classes: a frame whose class is no label admits only blanks, and
// with the segment-start flag a label waits one frame into its class run.
TEST_F(CtcTest, FrameClassesCloseLabelStates) {
    for (const CtcForm& form : kForms) {
        SCOPED_TRACE(form.name);
        CtcFrames& f = make(3, 3);
        f.setAll(0.5f);
        const uint32_t label = 0;
        const uint32_t run0[] = {0, 0, 0}, onlyLast[] = {2, 2, 0}, none[] = {1, 1, 1};
        double loss = -1;
        // Without the flag every frame may emit the label: 6 paths of 1/8.
        ASSERT_TRUE(form.lossConstrained(engine, f.net(), &label, 1, run0, 0, &loss));
        EXPECT_NEAR(loss, -std::log(6.0 / 8), 1e-12);
        // With it frame 0 may not: paths bbl, bll, blb.
        ASSERT_TRUE(form.lossConstrained(engine, f.net(), &label, 1, run0, 1, &loss));
        EXPECT_NEAR(loss, -std::log(3.0 / 8), 1e-12);
        // Only frame 2 carries the class: the single path bbl.
        ASSERT_TRUE(form.trainConstrained(engine, f.net(), &label, 1, onlyLast, 0, &loss));
        EXPECT_NEAR(loss, std::log(8.0), 1e-12);
        EXPECT_NEAR(f.delta(2, 0), 0.5, 1e-7);
        EXPECT_NEAR(f.delta(0, 0), -0.5, 1e-7);
        // No frame opens the label: the scaled training keeps its floored
        // blank states and answers the cap, the log one fails; scoring
        // answers the cap.
        loss = -1;
        EXPECT_EQ(form.trainConstrained(engine, f.net(), &label, 1, none, 0, &loss), &form == &kScaled);
        EXPECT_EQ(loss, &form == &kScaled ? kCap : -1);
        ASSERT_TRUE(form.lossConstrained(engine, f.net(), &label, 1, none, 0, &loss));
        EXPECT_EQ(loss, kCap);
    }
}

TEST_F(CtcTest, OptionsSelectTheRoutine) {
    const uint32_t labels[] = {1, 1};
    const uint32_t classes[] = {1, 1};
    for (bool training : {true, false}) {
        auto call = [&](CtcFrames& f, float weight, const uint32_t* fc, uint8_t logSpace, double* loss,
                        double* entropy) {
            return training
                       ? NeuralCtc_train(engine, f.net(), labels, 2, weight, fc, logSpace, 0, loss, entropy)
                       : NeuralCtc_evaluate(engine, f.net(), labels, 2, weight, fc, logSpace, 0, loss, entropy);
        };
        CtcFrames& f = make(2, 3);
        f.setAll(1.0f / 3);
        // Two equal labels over two frames: only the scaled training succeeds.
        double loss = -1, entropy = -1;
        EXPECT_EQ(call(f, 0.0f, nullptr, 0, &loss, &entropy), true);
        EXPECT_EQ(call(f, 0.0f, nullptr, 1, &loss, &entropy), !training);
        EXPECT_EQ(loss, kCap);
        EXPECT_EQ(entropy, -1);  // -0.0 selects the plain routine
        ASSERT_TRUE(call(f, -0.0f, nullptr, 0, &loss, &entropy));
        EXPECT_EQ(entropy, -1);
        ASSERT_TRUE(call(f, std::numeric_limits<float>::quiet_NaN(), nullptr, 0, &loss, &entropy));
        EXPECT_NE(entropy, -1);  // NaN selects the entropy routine
        // Frame classes select a constrained variant: layout of the entropy rows.
        CtcFrames& g = make(2, 3);
        g.setAll(1.0f / 3);
        entropy = -1;
        ASSERT_TRUE(call(g, 1.0f, classes, 0, &loss, &entropy));
        EXPECT_NE(entropy, -1);
        const int32_t S = 5, T = 2, K = 3;
        EXPECT_EQ(g.scratchBytes(), training ? (32 * T + 4) * S + 8 * K * (T + 2) : 8 * K * T + 16 * S * T + 4 * S);
    }
}

}  // namespace
}  // namespace qu::test

namespace qu::test {
namespace {

// The plain log routines sum frames as plain values where the terms allow it
// and fall back to (+) where they spread too wide; the entropy routines
// always use (+). With a negligible entropy weight both must give the same
// loss and deltas, also on outputs with zeros and tiny values that spread the
// terms of a frame over hundreds of nats.
TEST_F(CtcTest, LogFormSumsAgreeWithTermByTermSums) {
    std::mt19937 rng(4711);
    for (int trial = 0; trial < 6; ++trial) {
        const int32_t T = 80 + 20 * trial, K = 5 + trial, L = 10 + 3 * trial;
        std::vector<uint32_t> labels = randomLabels(rng, L, K);
        std::vector<double> logits = peakedLogits(rng, T, K, labels, 2.0);
        CtcFrames& plain = make(T, K);
        CtcFrames& termwise = make(T, K);
        plain.setSoftmax(logits);
        // Outputs off the favoured alignment become 0 or tiny at random.
        for (int32_t t = 0; t < T; ++t)
            for (int32_t k = 0; k < K; ++k) {
                const size_t i = static_cast<size_t>(t) * K + k;
                const uint32_t roll = rng() % 10;
                if (logits[i] < 1.5 && roll < 3) plain.y(t, k) = roll == 0 ? 0.0f : 1e-30f;
            }
        for (int32_t t = 0; t < T; ++t)
            for (int32_t k = 0; k < K; ++k) termwise.y(t, k) = plain.y(t, k);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        double a = -1, b = -1, entropy = -1;
        ASSERT_TRUE(NeuralNet_ctcLogLoss(engine, plain.net(), labels.data(), L, &a));
        ASSERT_TRUE(NeuralNet_ctcLogLossEntropy(engine, termwise.net(), labels.data(), L, 1.0f, &b, &entropy));
        EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, b));
        ASSERT_EQ(NeuralNet_ctcLogTrain(engine, plain.net(), labels.data(), L, &a),
                  NeuralNet_ctcLogTrainEntropy(engine, termwise.net(), labels.data(), L, 1e-30f, &b, &entropy));
        EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, b));
        EXPECT_GT(a, 20.0);  // the zeros and tiny outputs did spread the terms
        EXPECT_LT(a, kCap);
        for (int32_t t = 0; t < T; ++t)
            for (int32_t k = 0; k < K; ++k) ASSERT_NEAR(plain.delta(t, k), termwise.delta(t, k), 1e-6) << t << "," << k;
    }
}

// The only likely paths leave the most likely states far behind: eight
// labels of output 1.2e-38 each are emitted in eight neighbouring frames
// (about 698 nats) while the blanks keep a probability of 1, and in every
// other frame each label output is 0 (the floor, 708 nats each). With the
// labels early, the forward values of the winning paths lie further below
// the frame's largest than plain sums reach; with them late, the backward
// values do.
TEST_F(CtcTest, LogFormFollowsPathsFarBelowTheLikeliestState) {
    const std::vector<uint32_t> labels{0, 1, 0, 1, 0, 1, 0, 1};
    const int32_t T = 40, K = 3;  // room enough that state 0 stays in the window
    const float tiny = 1.2e-38f;
    const double expected = -8 * std::log(static_cast<double>(tiny));
    for (int32_t first : {0, T - 8}) {
        SCOPED_TRACE(first);
        CtcFrames& plain = make(T, K);
        CtcFrames& termwise = make(T, K);
        for (CtcFrames* f : {&plain, &termwise})
            for (int32_t t = 0; t < T; ++t) {
                f->y(t, 2) = 1.0f;
                f->y(t, 0) = f->y(t, 1) = t >= first && t < first + 8 ? tiny : 0.0f;
            }
        double a = -1, b = -1, entropy = -1;
        ASSERT_TRUE(NeuralNet_ctcLogLoss(engine, plain.net(), labels.data(), 8, &a));
        EXPECT_NEAR(a, expected, 1e-6);
        ASSERT_TRUE(NeuralNet_ctcLogTrain(engine, plain.net(), labels.data(), 8, &a));
        EXPECT_NEAR(a, expected, 1e-6);
        ASSERT_TRUE(NeuralNet_ctcLogTrainEntropy(engine, termwise.net(), labels.data(), 8, 1e-30f, &b, &entropy));
        EXPECT_NEAR(b, expected, 1e-6);
        for (int32_t t = 0; t < T; ++t)
            for (int32_t k = 0; k < K; ++k)
                EXPECT_NEAR(plain.delta(t, k), termwise.delta(t, k), 1e-6) << t << "," << k;
        // The winning path: blanks, then one label per frame from `first`.
        for (int32_t t = 0; t < T; ++t) {
            const bool label = t >= first && t < first + 8;
            EXPECT_NEAR(plain.delta(t, 2), label ? -1.0 : 0.0, 1e-6) << t;
        }
    }
}

// The network's numeric methods run the routines with flush-to-zero and
// denormals-are-zero set; the floors and cut-offs keep every value that
// matters normal, so the results stay as they are without that mode.
TEST_F(CtcTest, ResultsHoldInTheNetworkFloatingPointMode) {
    std::mt19937 rng(8);
    const int32_t T = 300, K = 20, L = 50;
    std::vector<uint32_t> labels = randomLabels(rng, L, K);
    std::vector<double> logits = peakedLogits(rng, T, K, labels, 3.0);
    for (const CtcForm& form : kForms) {
        for (int variant : {0, 2}) {
            SCOPED_TRACE(testing::Message() << form.name << " " << variant);
            CtcFrames& plain = make(T, K);
            CtcFrames& flushed = make(T, K);
            plain.setSoftmax(logits);
            flushed.setSoftmax(logits);
            Outcome a = run(form, variant, true, plain, labels);
            const unsigned saved = _mm_getcsr();
            _mm_setcsr(saved | 0x8940u);
            Outcome b = run(form, variant, true, flushed, labels);
            _mm_setcsr(saved);
            ASSERT_TRUE(a.ok);
            ASSERT_TRUE(b.ok);
            EXPECT_NEAR(a.loss, b.loss, 1e-12 * a.loss);
            if (variant == 2) {
                EXPECT_NEAR(a.entropy, b.entropy, 1e-9 * std::max(1.0, a.entropy));
            }
            for (int32_t t = 0; t < T; ++t)
                for (int32_t k = 0; k < K; ++k) ASSERT_NEAR(plain.delta(t, k), flushed.delta(t, k), 1e-7);
        }
    }
}

}  // namespace
}  // namespace qu::test

// Both CTC forms against torch::ctc_loss (blank K - 1, summed): the loss of
// the outputs' own logarithms, and minus torch's gradient taken through a
// log-softmax of them, so that it is the gradient with respect to the softmax
// input, which is what the deltas are. (The float outputs sum to 1 only up to
// rounding, which the log-softmax renormalises; the loss is taken without it.)
#include <gtest/gtest.h>
#include <torch/torch.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "nn/ctc/ctc_fixture.h"

namespace qu::test {
namespace {

struct TorchCtc {
    double loss;
    std::vector<double> gradient;  // T x K, d loss / d softmax input
};

TorchCtc torchCtc(CtcFrames& f, const std::vector<uint32_t>& labels) {
    const int64_t T = f.T(), K = f.K(), L = static_cast<int64_t>(labels.size());
    torch::Tensor logs = torch::empty({T, 1, K}, torch::kDouble);
    auto a = logs.accessor<double, 3>();
    for (int64_t t = 0; t < T; ++t)
        for (int64_t k = 0; k < K; ++k) a[t][0][k] = std::log(static_cast<double>(f.y(t, k)));
    logs.requires_grad_(true);
    torch::Tensor targets = torch::empty({1, L}, torch::kLong);
    for (int64_t i = 0; i < L; ++i) targets[0][i] = static_cast<int64_t>(labels[i]);
    auto ctc = [&](const torch::Tensor& input) {
        return torch::ctc_loss(input, targets, std::vector<int64_t>{T}, std::vector<int64_t>{L}, K - 1,
                               at::Reduction::Sum, false);
    };
    TorchCtc out{ctc(logs.detach()).item<double>(), {}};
    if (std::isfinite(out.loss)) {
        torch::Tensor loss = ctc(torch::log_softmax(logs, 2));
        loss.backward();
        auto g = logs.grad().accessor<double, 3>();
        for (int64_t t = 0; t < T; ++t)
            for (int64_t k = 0; k < K; ++k) out.gradient.push_back(g[t][0][k]);
    }
    return out;
}

class CtcTorchTest : public EngineTest {
protected:
    // Torch's own worker threads are not instrumented for the thread
    // sanitizer and would be reported as races; one thread is also the
    // oracle's fastest mode for these small problems.
    static void SetUpTestSuite() { torch::set_num_threads(1); }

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
};

using Plain = bool (*)(EngineCore*, const NeuralCtcNet*, const uint32_t*, int32_t, double*);
using Entropy = bool (*)(EngineCore*, const NeuralCtcNet*, const uint32_t*, int32_t, float, double*, double*);
struct Routine {
    const char* name;
    Plain train, loss;
    Entropy lossEntropy;
};
const Routine kRoutines[] = {
    {"scaled", NeuralNet_ctcScaledTrain, NeuralNet_ctcScaledLoss, NeuralNet_ctcScaledLossEntropy},
    {"log", NeuralNet_ctcLogTrain, NeuralNet_ctcLogLoss, NeuralNet_ctcLogLossEntropy}};

TEST_F(CtcTorchTest, LossAndDeltasMatchTorch) {
    struct Shape {
        int32_t T, K, L;
        double boost;  // 0: plain random outputs
    };
    const Shape shapes[] = {{1, 3, 1, 0}, {6, 4, 2, 0}, {12, 5, 4, 0},   {30, 8, 10, 0},
                            {50, 20, 10, 2}, {120, 40, 30, 3}, {200, 100, 40, 4}, {80, 3, 35, 3}};
    std::mt19937 rng(31337);
    int compared = 0;
    for (const Shape& shape : shapes) {
        for (int draw = 0; draw < 3; ++draw) {
            std::vector<uint32_t> labels = randomLabels(rng, shape.L, shape.K);
            std::vector<double> logits = peakedLogits(rng, shape.T, shape.K, labels, shape.boost);
            CtcFrames& oracleFrames = make(shape.T, shape.K);
            oracleFrames.setSoftmax(logits);
            TorchCtc expected = torchCtc(oracleFrames, labels);
            if (!std::isfinite(expected.loss) || expected.loss > 700) continue;
            for (const Routine& r : kRoutines) {
                SCOPED_TRACE(testing::Message() << r.name << " T " << shape.T << " K " << shape.K << " L " << shape.L);
                CtcFrames& f = make(shape.T, shape.K);
                f.setSoftmax(logits);
                double scored = -1, trained = -1, withEntropy = -1, entropy = -1;
                ASSERT_TRUE(r.loss(engine, f.net(), labels.data(), shape.L, &scored));
                ASSERT_TRUE(r.lossEntropy(engine, f.net(), labels.data(), shape.L, 1.0f, &withEntropy, &entropy));
                ASSERT_TRUE(r.train(engine, f.net(), labels.data(), shape.L, &trained));
                const double tolerance = 1e-9 * std::max(1.0, expected.loss);
                EXPECT_NEAR(scored, expected.loss, tolerance);
                EXPECT_NEAR(withEntropy, expected.loss, tolerance);
                EXPECT_NEAR(trained, expected.loss, tolerance);
                ++compared;
                for (int32_t t = 0; t < shape.T; ++t)
                    for (int32_t k = 0; k < shape.K; ++k)
                        ASSERT_NEAR(f.delta(t, k), -expected.gradient[static_cast<size_t>(t) * shape.K + k], 2e-6)
                            << t << "," << k;
            }
        }
    }
    EXPECT_GE(compared, 30);  // most draws stay under the cap
}

// Torch scores a label sequence without any path as infinite; the routines
// answer the cap, and only the log training refuses it.
TEST_F(CtcTorchTest, ImpossibleAlignmentGivesTheCap) {
    const std::vector<uint32_t> labels{2, 2};
    CtcFrames& f = make(2, 4);
    f.setAll(0.25f);
    EXPECT_TRUE(std::isinf(torchCtc(f, labels).loss));
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        double loss = -1;
        ASSERT_TRUE(r.loss(engine, f.net(), labels.data(), 2, &loss));
        EXPECT_EQ(loss, 708.3964185322641);
        loss = -1;
        EXPECT_EQ(r.train(engine, f.net(), labels.data(), 2, &loss), r.train == NeuralNet_ctcScaledTrain);
        EXPECT_EQ(loss, r.train == NeuralNet_ctcScaledTrain ? 708.3964185322641 : -1);
    }
}

}  // namespace
}  // namespace qu::test

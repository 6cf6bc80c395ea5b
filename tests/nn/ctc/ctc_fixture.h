// Output frames for the CTC tests, a generator of peaked random outputs, and
// a model that enumerates every path of a tiny problem.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/engine_test_support.h"
#include "nn/ctc/neural_ctc.h"

namespace qu::test {

// T frames of K outputs with deltas planes, and the network view the
// routines take; the scratch block comes from the test's engine.
class CtcFrames {
public:
    CtcFrames(int32_t T, int32_t K) : T_(T), K_(K), padded_(K + 1), planes_(static_cast<size_t>(T) * 3 * (K + 1)) {
        vectors_.resize(T > 0 ? T : 1);
        for (int32_t t = 0; t < T; ++t) {
            float* base = planes_.data() + static_cast<size_t>(t) * 3 * padded_;
            vectors_[t] = NeuralVector{base, base + padded_, base + 2 * padded_, K, padded_};
            vectors_[t].sums[K] = vectors_[t].outputs[K] = 1.0f;
        }
        view_ = NeuralCtcNet{vectors_.data(), T, K, &scratch_, &scratchBytes_};
    }
    CtcFrames(const CtcFrames&) = delete;
    CtcFrames& operator=(const CtcFrames&) = delete;

    int32_t T() const { return T_; }
    int32_t K() const { return K_; }
    const NeuralCtcNet* net() { return &view_; }
    NeuralCtcNet& view() { return view_; }
    float& y(int32_t t, int32_t k) { return vectors_[t].outputs[k]; }
    float& delta(int32_t t, int32_t k) { return vectors_[t].deltas[k]; }
    float* deltaPlane(int32_t t) { return vectors_[t].deltas; }
    void* scratch() const { return scratch_; }
    int32_t scratchBytes() const { return scratchBytes_; }
    void setAll(float value) {
        for (int32_t t = 0; t < T_; ++t)
            for (int32_t k = 0; k < K_; ++k) y(t, k) = value;
    }
    void fillDeltas(float value) {
        for (int32_t t = 0; t < T_; ++t)
            for (int32_t k = 0; k <= K_; ++k) vectors_[t].deltas[k] = value;
    }
    // Softmax of the given logits (T x K, row by row).
    void setSoftmax(const std::vector<double>& logits) {
        for (int32_t t = 0; t < T_; ++t) {
            const double* row = logits.data() + static_cast<size_t>(t) * K_;
            double top = row[0], sum = 0;
            for (int32_t k = 1; k < K_; ++k) top = std::max(top, row[k]);
            for (int32_t k = 0; k < K_; ++k) sum += std::exp(row[k] - top);
            for (int32_t k = 0; k < K_; ++k) y(t, k) = static_cast<float>(std::exp(row[k] - top) / sum);
        }
    }
    void freeScratch(EngineCore* engine) {
        CoreServices_free(engine, scratch_);
        scratch_ = nullptr;
        scratchBytes_ = 0;
    }

private:
    int32_t T_, K_, padded_;
    std::vector<float> planes_;
    std::vector<NeuralVector> vectors_;
    void* scratch_ = nullptr;
    int32_t scratchBytes_ = 0;
    NeuralCtcNet view_;
};

// Random logits with the classes of one alignment of the labels raised by
// `boost`, so that the label sequence keeps a loss well below the cap.
inline std::vector<double> peakedLogits(std::mt19937& rng, int32_t T, int32_t K, const std::vector<uint32_t>& labels,
                                        double boost) {
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> logits(static_cast<size_t>(T) * K);
    for (double& v : logits) v = noise(rng);
    // Label i at frame (2i + 1) T / 2L, blanks elsewhere: with L <= T / 2 a
    // blank frame separates every two labels.
    const int64_t L = static_cast<int64_t>(labels.size());
    std::vector<uint32_t> aligned(T, static_cast<uint32_t>(K - 1));
    for (int64_t i = 0; i < L; ++i) aligned[(2 * i + 1) * T / (2 * L)] = labels[i];
    for (int32_t t = 0; t < T; ++t) logits[static_cast<size_t>(t) * K + aligned[t]] += boost;
    return logits;
}

inline std::vector<uint32_t> randomLabels(std::mt19937& rng, int32_t L, int32_t K) {
    std::uniform_int_distribution<uint32_t> pick(0, static_cast<uint32_t>(K - 2));
    std::vector<uint32_t> labels(L);
    for (uint32_t& l : labels) l = pick(rng);
    return labels;
}

// Every path of one class per frame, kept when it collapses to the labels
// and (with frame classes) emits each label only where the frame allows it.
struct CtcPathModel {
    double probability = 0;        // P
    double entropy = 0;            // of the paths given the labels
    std::vector<double> posterior; // T x K
    std::vector<double> entropyGradient;  // d entropy / d ln y_t(k), T x K

    double loss() const { return -std::log(probability); }
    // The delta of the training routines with entropy weight w.
    double delta(int32_t t, int32_t k, int32_t K, double y, double w) const {
        size_t i = static_cast<size_t>(t) * K + k;
        return posterior[i] - y + w * entropyGradient[i];
    }
};

inline CtcPathModel enumeratePaths(CtcFrames& f, const std::vector<uint32_t>& labels,
                                   const uint32_t* frameClasses = nullptr, bool constrainStarts = false) {
    const int32_t T = f.T(), K = f.K();
    const uint32_t blank = static_cast<uint32_t>(K - 1);
    std::vector<uint32_t> path(T, 0);
    struct Kept {
        std::vector<uint32_t> path;
        double p;
    };
    std::vector<Kept> kept;
    for (;;) {
        std::vector<uint32_t> collapsed;
        uint32_t previous = blank;
        bool allowed = true;
        for (int32_t t = 0; t < T; ++t) {
            uint32_t c = path[t];
            if (c != blank && c != previous) collapsed.push_back(c);
            previous = c;
            if (frameClasses && c != blank) {
                bool open = c == frameClasses[t] && (!constrainStarts || (t >= 1 && frameClasses[t - 1] == c));
                allowed = allowed && open;
            }
        }
        if (allowed && collapsed == labels) {
            double p = 1;
            for (int32_t t = 0; t < T; ++t) p *= f.y(t, static_cast<int32_t>(path[t]));
            kept.push_back({path, p});
        }
        int32_t t = 0;
        while (t < T && ++path[t] == static_cast<uint32_t>(K)) path[t++] = 0;
        if (t == T) break;
    }
    CtcPathModel m;
    m.posterior.assign(static_cast<size_t>(T) * K, 0.0);
    m.entropyGradient.assign(static_cast<size_t>(T) * K, 0.0);
    for (const Kept& k : kept) m.probability += k.p;
    double expectedNegLog = 0;
    for (const Kept& k : kept) expectedNegLog += k.p / m.probability * -std::log(k.p);
    m.entropy = expectedNegLog - m.loss();
    // d entropy / d ln y_t(k) = sum_paths q n_tk (-ln p) - posterior * E[-ln p].
    for (const Kept& k : kept) {
        double q = k.p / m.probability;
        for (int32_t t = 0; t < T; ++t) {
            size_t i = static_cast<size_t>(t) * K + k.path[t];
            m.posterior[i] += q;
            m.entropyGradient[i] += q * -std::log(k.p);
        }
    }
    for (size_t i = 0; i < m.posterior.size(); ++i) m.entropyGradient[i] -= m.posterior[i] * expectedNegLog;
    return m;
}

}  // namespace qu::test

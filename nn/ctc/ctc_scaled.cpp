/*
 * Computes the CTC loss of a label sequence, optionally the entropy over its paths, and the output
 * deltas for training, with probabilities held as plain doubles. Each run lays out and clears its
 * tables, then fills α frame by frame, dividing a row by its largest value when that is below 1 so
 * that long inputs do not underflow. Training also fills β and multiplies the two rows of each
 * frame into class posteriors; scoring reads the last α row alone. The factors taken out of α are
 * summed as logarithms, from which the loss is recovered. The exported routines only choose the
 * constrained and entropy variants.
 */
#include "nn/ctc/ctc_scaled.h"

#include <cmath>
#include <cstring>

namespace qu {
namespace {

// Divides a frame's window by its largest value m when 0 < m < 1, so that the
// recursion stays in range; the forward pass keeps the logarithms of the
// factors taken out (a frame with nothing computed counts as DBL_MIN).
inline void rescale(double* values, double* masses, int32_t lo, int32_t hi, double m, double* logScale) {
    // A window {0.02, 0.01} has m = 0.02 and becomes {1, 0.5}, with ln 0.02 = -3.912 added to the
    // log scale. An m of 1 or more is left alone, and m = 0 must not reach the division.
    if (m > 0 && m < 1) {
        for (int32_t s = lo; s < hi; ++s) values[s] /= m;
        // The masses take the same factor as the values, so a ratio of mass to value is unaffected
        // by scaling. They play no part in choosing m and may stay above 1.
        if (masses)
            for (int32_t s = lo; s < hi; ++s) masses[s] /= m;
        if (logScale) *logScale += std::log(m);
    } else if (m == 0 && logScale) {
        *logScale += kCtcLogFloor;
    }
}

// α (and the entropy mass Eα) frame by frame; answers λ, the logarithm of
// every factor divided out.
template <bool kConstrained, bool kEntropy>
double forward(const CtcLattice& c, double* alpha, double* massAlpha) {
    const uint32_t* e = c.ext;
    const int32_t S = c.S;
    double logScale = 0;
    {
        const float* y = c.frames[0].outputs;
        const double* logs = c.logs;
        CtcGate<kConstrained> gate(c, 0);
        // A path starts in the leading blank (state 0) or the first label (state 1). The floor
        // keeps the start above 0 even for an output of 0, so m is positive here.
        double start = std::max(kCtcFloor, static_cast<double>(y[c.blank]));
        alpha[0] = start;
        if constexpr (kEntropy) massAlpha[0] = std::max(kCtcFloor, -start * logs[c.blank]);
        double m = start;
        if (gate.open(e[1], c.blank)) {
            double first = std::max(kCtcFloor, static_cast<double>(y[e[1]]));
            alpha[1] = first;
            if constexpr (kEntropy) massAlpha[1] = std::max(kCtcFloor, -first * logs[e[1]]);
            m = std::max(m, first);
        }
        rescale(alpha, kEntropy ? massAlpha : nullptr, 0, 2, m, &logScale);
    }
    for (int32_t t = 1; t < c.T; ++t) {
        const float* y = c.frames[t].outputs;
        // Without entropy no logarithms are filled, so the pointer stays null and may be read only
        // in the kEntropy branches.
        const double* logs = kEntropy ? c.logs + static_cast<size_t>(t) * c.K : nullptr;
        const double* prev = alpha + static_cast<size_t>(t - 1) * S;
        double* cur = alpha + static_cast<size_t>(t) * S;
        const double* prevMass = kEntropy ? massAlpha + static_cast<size_t>(t - 1) * S : nullptr;
        double* curMass = kEntropy ? massAlpha + static_cast<size_t>(t) * S : nullptr;
        CtcGate<kConstrained> gate(c, t);
        const int32_t lo = c.windowLo(t), hi = c.windowHi(t);
        double m = 0;
        for (int32_t s = lo; s < hi; ++s) {
            const uint32_t k = e[s];
            // A closed state keeps the 0 that prepare wrote, and so does one outside the window.
            // The next frame can therefore add its predecessors without checking whether they were
            // computed.
            if (!gate.open(k, c.blank)) continue;
            const bool skip = c.skipInto(s);
            double sum = prev[s];
            if (s >= 1) sum += prev[s - 1];
            if (skip) sum += prev[s - 2];
            const double yk = y[k];
            // The floor keeps an open state above 0 even if the product underflows, so a 0 in the
            // row marks a state that was closed or outside the window.
            const double value = std::max(kCtcFloor, yk * sum);
            cur[s] = value;
            m = std::max(m, value);
            if constexpr (kEntropy) {
                double mass = prevMass[s];
                if (s >= 1) mass += prevMass[s - 1];
                if (skip) mass += prevMass[s - 2];
                // The mass is the sum over paths of p * -ln p. Extending a path by yk multiplies
                // its old mass by yk and adds -ln yk times its new probability. With yk = 0.5, sum
                // = 0.4 and mass = 0.3, value is 0.2 and the new mass is 0.15 + 0.693 * 0.2 =
                // 0.289.
                curMass[s] = std::max(kCtcFloor, yk * mass - logs[k] * value);
            }
        }
        rescale(cur, curMass, lo, hi, m, &logScale);
    }
    return logScale;
}

// β (and Eβ): β_t(s) leaves out frame t's own output.
template <bool kConstrained, bool kEntropy>
void backward(const CtcLattice& c, double* beta, double* massBeta) {
    const uint32_t* e = c.ext;
    const int32_t S = c.S;
    double* last = beta + static_cast<size_t>(c.T - 1) * S;
    // A path may end in the trailing blank or, where lastLabelEnds allows it, in the last label.
    // These entries stay at exactly 1, which train relies on when it takes the end sum from the
    // last frame.
    last[S - 1] = 1;
    if (c.lastLabelEnds()) last[S - 2] = 1;
    for (int32_t t = c.T - 2; t >= 0; --t) {
        const float* y = c.frames[t + 1].outputs;
        const double* logs = kEntropy ? c.logs + static_cast<size_t>(t + 1) * c.K : nullptr;
        const double* next = beta + static_cast<size_t>(t + 1) * S;
        double* cur = beta + static_cast<size_t>(t) * S;
        const double* nextMass = kEntropy ? massBeta + static_cast<size_t>(t + 1) * S : nullptr;
        double* curMass = kEntropy ? massBeta + static_cast<size_t>(t) * S : nullptr;
        // Two gates are needed because a step spans two frames: `here` admits the state at t,
        // `after` admits a move to a different state at t + 1. Staying in the same state is
        // covered by `here.backwardState` alone.
        CtcGate<kConstrained> here(c, t), after(c, t + 1);
        const int32_t lo = c.windowLo(t), hi = c.windowHi(t);
        double m = 0;
        for (int32_t s = hi - 1; s >= lo; --s) {
            const uint32_t k = e[s];
            if (!here.backwardState(k, c.blank)) continue;
            const bool advance = s + 1 < S && after.open(e[s + 1], c.blank);
            // A label may jump over the blank to the next label only if the two differ. For the
            // labels a, a the states are blank, a, blank, a, blank: from state 1 the jump to state
            // 3 is refused, as the repeat would merge into one label.
            const bool skip = k != c.blank && s + 2 < S && e[s + 2] != k && after.open(e[s + 2], c.blank);
            // The output of frame t + 1 is multiplied in here, on the way to the successor. As α_t
            // already holds frame t's output, α * β counts each frame's output once.
            double sum = y[k] * next[s];
            if (advance) sum += y[e[s + 1]] * next[s + 1];
            if (skip) sum += y[e[s + 2]] * next[s + 2];
            const double value = std::max(kCtcFloor, sum);
            cur[s] = value;
            m = std::max(m, value);
            if constexpr (kEntropy) {
                auto term = [&](int32_t to) {
                    // The successor's mass plus its own -ln y share, both weighted by y: the same
                    // recursion as in forward, but applied to the frame being entered.
                    return static_cast<double>(y[e[to]]) * (nextMass[to] - logs[e[to]] * next[to]);
                };
                double mass = term(s);
                if (advance) mass += term(s + 1);
                if (skip) mass += term(s + 2);
                curMass[s] = std::max(kCtcFloor, mass);
            }
        }
        // The factors taken out of β are not recorded: they cancel in the posteriors, which are
        // ratios within one frame, and the loss is read at the last frame, where β is unscaled.
        rescale(cur, curMass, lo, hi, m, nullptr);
    }
}

// The loss from the log scale and the end sum Z_end, capped at -ln(DBL_MIN).
inline double lossOf(double logScale, double endSum) {
    // With logScale = -2 and endSum = 0.5, p is 0.0677 and the loss 2.693. If the exponential
    // underflows to 0, or endSum is 0, the cap is answered instead of an infinite loss.
    const double p = std::exp(logScale) * endSum;
    return p > kCtcFloor ? -std::log(p) : kCtcLossCap;
}

inline void writeResults(double loss, double endSum, double endMass, bool entropy, double* outLoss,
                         double* outEntropy) {
    if (!outLoss) return;
    *outLoss = loss;
    // The entropy is the mean of -ln p over the paths, less the loss. Two paths of 0.25 each have
    // mass 0.693 and sum 0.5, so 1.386 - 0.693 = ln 2. The scale factors cancel in the quotient.
    // An end sum of 0 must not be divided by and yields kCtcLogFloor.
    if (entropy && outEntropy) *outEntropy = endSum > 0 ? endMass / endSum - loss : kCtcLogFloor;
}

// The numbers must match what the callers use: the first is 1 just where prepare fills logarithms,
// the second counts the state tables to clear, and the third is the number of class sums that
// train accumulates.
constexpr CtcLayout layoutOf(bool training, bool entropy) {
    if (training) return entropy ? CtcLayout{1, 4, 2} : CtcLayout{0, 2, 1};
    return entropy ? CtcLayout{1, 2, 0} : CtcLayout{0, 1, 0};
}

// Checks and lays out the problem, clears the lattice tables and fills the
// output logarithms the entropy terms need.
template <bool kConstrained, bool kEntropy>
bool prepare(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
             const uint32_t* frameClasses, uint8_t constrainStarts, bool training, CtcLattice* c) {
    const CtcLayout layout = layoutOf(training, kEntropy);
    if (!CtcLattice_prepare(engine, net, labels, labelCount, frameClasses, kConstrained, constrainStarts != 0, layout,
                            c))
        return false;
    const size_t tableBytes = sizeof(double) * static_cast<size_t>(c->T) * c->S;
    // Zero bytes are 0.0 in every entry. The clearing is required, since both passes skip closed
    // states without writing them and add neighbours that may lie outside the window.
    for (int i = 0; i < layout.stateTables; ++i) std::memset(c->tables[i], 0, tableBytes);
    if constexpr (kEntropy) CtcLattice_fillLogs(*c);
    return true;
}

// Answers false if the layout fails or some frame has no state reachable from both ends. In the
// second case deltas of earlier frames are already written, but no loss or entropy is.
template <bool kConstrained, bool kEntropy>
bool train(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
           const uint32_t* frameClasses, uint8_t constrainStarts, float entropyWeight, double* outLoss,
           double* outEntropy) {
    CtcLattice c;
    if (!prepare<kConstrained, kEntropy>(engine, net, labels, labelCount, frameClasses, constrainStarts, true, &c))
        return false;
    // Table order: α, β, or α, Eα, β, Eβ.
    double* alpha = c.tables[0];
    double* massAlpha = kEntropy ? c.tables[1] : nullptr;
    double* beta = c.tables[kEntropy ? 2 : 1];
    double* massBeta = kEntropy ? c.tables[3] : nullptr;

    const double logScale = forward<kConstrained, kEntropy>(c, alpha, massAlpha);
    backward<kConstrained, kEntropy>(c, beta, massBeta);

    double* occupancy = c.classSums[0];
    double* massOccupancy = c.classSums[1];
    const double weight = entropyWeight;
    // Declared outside the loop because the values of the last frame are needed after it.
    double z = 0, h = 0;
    for (int32_t t = 0; t < c.T; ++t) {
        const size_t row = static_cast<size_t>(t) * c.S;
        std::fill(occupancy, occupancy + c.K, 0.0);
        if constexpr (kEntropy) std::fill(massOccupancy, massOccupancy + c.K, 0.0);
        z = 0;
        h = 0;
        for (int32_t s = c.occupiedLo(t), hi = c.occupiedHi(t); s < hi; ++s) {
            const double a = alpha[row + s], b = beta[row + s];
            if (a > 0 && b > 0) {
                // The product of two positive values can underflow. The floor still counts the
                // state, so z is 0 only if no state of the frame has both parts.
                const double g = std::max(kCtcFloor, a * b);
                z += g;
                occupancy[c.ext[s]] += g;
            }
            if constexpr (kEntropy) {
                const double ma = massAlpha[row + s], mb = massBeta[row + s];
                if ((ma > 0 && b > 0) || (a > 0 && mb > 0)) {
                    // A path's -ln p splits at frame t: the part up to and including t is in ma,
                    // the rest in mb, each weighted by the other side's probability.
                    const double g = std::max(kCtcFloor, ma * b + a * mb);
                    h += g;
                    massOccupancy[c.ext[s]] += g;
                }
            }
        }
        if (z == 0) return false;
        if (kEntropy && h == 0) return false;
        const float* y = c.frames[t].outputs;
        float* deltas = c.frames[t].deltas;
        if constexpr (kEntropy) {
            const double scale = weight * h / z;
            for (int32_t k = 0; k < c.K; ++k) {
                const double p = occupancy[k] / z, q = massOccupancy[k] / h;
                // p is the class's share of the probability and q its share of the mass. With p =
                // 0.6, q = 0.7, scale = 0.5 and y = 0.4 the delta is 0.05 + 0.6 - 0.4 = 0.25. A
                // weight of 0 leaves the plain p - y.
                deltas[k] = static_cast<float>((q - p) * scale + p - y[k]);
            }
        } else {
            for (int32_t k = 0; k < c.K; ++k) deltas[k] = static_cast<float>(occupancy[k] / z - y[k]);
        }
    }
    // At the last frame β is 1 in the end states and its mass is 0, so z and h are now the α end
    // sum and its mass, the only sums that logScale belongs to.
    writeResults(lossOf(logScale, z), z, h, kEntropy, outLoss, outEntropy);
    return true;
}

// Needs only the forward pass and writes no deltas. It answers false only when prepare does;
// labels that no path can produce give true with the capped loss.
template <bool kConstrained, bool kEntropy>
bool evaluate(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
              const uint32_t* frameClasses, uint8_t constrainStarts, double* outLoss, double* outEntropy) {
    CtcLattice c;
    if (!prepare<kConstrained, kEntropy>(engine, net, labels, labelCount, frameClasses, constrainStarts, false, &c))
        return false;
    double* alpha = c.tables[0];
    double* massAlpha = kEntropy ? c.tables[1] : nullptr;

    const double logScale = forward<kConstrained, kEntropy>(c, alpha, massAlpha);
    const size_t last = static_cast<size_t>(c.T - 1) * c.S;
    const bool lastLabel = c.lastLabelEnds();
    // The same end states that backward sets to 1, so the loss agrees with the one train derives
    // from its last frame.
    const double z = lastLabel ? alpha[last + c.S - 2] + alpha[last + c.S - 1] : alpha[last + c.S - 1];
    double h = 0;
    if constexpr (kEntropy)
        h = lastLabel ? massAlpha[last + c.S - 2] + massAlpha[last + c.S - 1] : massAlpha[last + c.S - 1];
    writeResults(lossOf(logScale, z), z, h, kEntropy, outLoss, outEntropy);
    return true;
}

}  // namespace

bool NeuralNet_ctcScaledTrain(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                              double* outLoss) {
    return train<false, false>(engine, net, labels, labelCount, nullptr, 0, 0.0f, outLoss, nullptr);
}

bool NeuralNet_ctcScaledTrainConstrained(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                         int32_t labelCount, const uint32_t* frameClasses,
                                         uint8_t constrainSegmentStarts, double* outLoss) {
    return train<true, false>(engine, net, labels, labelCount, frameClasses, constrainSegmentStarts, 0.0f, outLoss,
                              nullptr);
}

// The weight acts on the deltas only; outLoss and outEntropy receive the two unweighted values
// separately.
bool NeuralNet_ctcScaledTrainEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                     int32_t labelCount, float entropyWeight, double* outLoss, double* outEntropy) {
    return train<false, true>(engine, net, labels, labelCount, nullptr, 0, entropyWeight, outLoss, outEntropy);
}

bool NeuralNet_ctcScaledTrainConstrainedEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                                int32_t labelCount, const uint32_t* frameClasses,
                                                uint8_t constrainSegmentStarts, float entropyWeight, double* outLoss,
                                                double* outEntropy) {
    return train<true, true>(engine, net, labels, labelCount, frameClasses, constrainSegmentStarts, entropyWeight,
                             outLoss, outEntropy);
}

bool NeuralNet_ctcScaledLoss(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                             double* outLoss) {
    return evaluate<false, false>(engine, net, labels, labelCount, nullptr, 0, outLoss, nullptr);
}

bool NeuralNet_ctcScaledLossConstrained(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                        int32_t labelCount, const uint32_t* frameClasses,
                                        uint8_t constrainSegmentStarts, double* outLoss) {
    return evaluate<true, false>(engine, net, labels, labelCount, frameClasses, constrainSegmentStarts, outLoss,
                                 nullptr);
}

bool NeuralNet_ctcScaledLossEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                    int32_t labelCount, float entropyWeight, double* outLoss, double* outEntropy) {
    return evaluate<false, true>(engine, net, labels, labelCount, nullptr, 0, outLoss, outEntropy);
}

bool NeuralNet_ctcScaledLossConstrainedEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                               int32_t labelCount, const uint32_t* frameClasses,
                                               uint8_t constrainSegmentStarts, float entropyWeight, double* outLoss,
                                               double* outEntropy) {
    return evaluate<true, true>(engine, net, labels, labelCount, frameClasses, constrainSegmentStarts, outLoss,
                                outEntropy);
}

}  // namespace qu

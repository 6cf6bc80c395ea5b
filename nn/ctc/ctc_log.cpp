#include "nn/ctc/ctc_log.h"

#include <algorithm>
#include <cmath>

namespace qu {
namespace {

inline bool isLogZero(double a) { return a <= kCtcLogZero; }

inline double logAdd(double a, double b) {
    if (isLogZero(a)) return b;
    if (isLogZero(b)) return a;
    const double hi = a > b ? a : b, d = a > b ? b - a : a - b;
    // log1p(exp(d)) < 8.6e-17 below d = -37: less than half an ulp of any
    // hi of magnitude 1 or more, so the sum is hi exactly.
    if (d < -37 && std::fabs(hi) >= 1) return hi;
    return hi + std::log1p(std::exp(d));
}

inline double logMultiply(double a, double b) { return isLogZero(a) || isLogZero(b) ? kCtcLogZero : a + b; }

// ln(max(DBL_MIN, -ℓ)): the logarithm of an output's negative logarithm.
inline double logOfNegativeLog(double logOutput) { return std::log(std::max(kCtcFloor, -logOutput)); }

// exp(share - total) as a probability: 0 for ln 0, 1 from 0 up.
inline double posterior(double share, double total) {
    if (isLogZero(share)) return 0;
    const double d = share - total;
    if (isLogZero(d)) return 0;
    return d >= 0 ? 1 : std::exp(d);
}

inline const double* logRow(const CtcLattice& c, int32_t t) { return c.logs + static_cast<size_t>(t) * c.K; }

// Terms of a sum that lie within this many nats of the largest term of their
// frame are summed as plain values relative to it, one logarithm per sum
// instead of an exponential and a log1p per (+); the result is the same sum
// up to rounding. A term further below changes no sum that also holds a term
// within range, so it is dropped there; a sum of nothing but such terms is
// formed with (+).
constexpr double kLinearSpread = 600.0;
constexpr double kPlainFloor = 2.6e-261;  // about e^-600

// The largest of values[from..to) that is not ln 0, or ln 0.
inline double largestOf(const double* values, int32_t from, int32_t to) {
    double top = kCtcLogZero;
    for (int32_t s = from; s < to; ++s) top = std::max(top, values[s]);
    return top;
}

// exp(v - top) for a term within range of top, else 0.
inline double plainOf(double v, double top) { return v - top >= -kLinearSpread ? std::exp(v - top) : 0.0; }

// The plain forward recursion. Frame t's terms are plain values relative to
// `top` in α's row t (which is computed in place, states in descending order
// so that lower terms are still there when read). Each frame passes its own
// plain values on in row t + 1, so that no exponential is needed from one
// frame to the next; when it has none, the next frame takes them from the
// logarithms.
//
// Scoring needs no logarithm of a state carried on as a plain value except at
// the last frame (keepLogs false): only the states handed on as 0, which a
// sum of far terms may read, get theirs.
template <bool kConstrained>
struct LinearForward {
    const CtcLattice& c;
    double* alpha;
    bool keepLogs;
    bool carried = false;  // row t holds frame t - 1's plain values relative to `top`
    double top = 0;

    void frame(int32_t t) {
        const uint32_t* e = c.ext;
        const int32_t S = c.S;
        const double* prev = alpha + static_cast<size_t>(t - 1) * S;
        double* cur = alpha + static_cast<size_t>(t) * S;
        double* next = t + 1 < c.T ? cur + S : nullptr;
        const double* logs = logRow(c, t);
        const float* y = c.frames[t].outputs;
        const int32_t lo = c.windowLo(t), hi = c.windowHi(t), from = std::max(0, lo - 2);
        if (!carried) {
            top = largestOf(prev, from, hi);
            if (isLogZero(top)) return;  // every sum is ln 0: the rows stay as prepared
            for (int32_t s = from; s < hi; ++s) cur[s] = plainOf(prev[s], top);
        }
        CtcGate<kConstrained> gate(c, t);
        double largest = 0;
        for (int32_t s = hi - 1; s >= lo; --s) {
            const uint32_t k = e[s];
            double value = kCtcLogZero, carry = 0;  // carry: the state's sum, if any
            if (gate.open(k, c.blank)) {
                const bool skip = c.skipInto(s);
                double sum = cur[s];
                if (s >= 1) sum += cur[s - 1];
                if (skip) sum += cur[s - 2];
                if (sum > 0) {
                    carry = sum;
                    largest = std::max(largest, sum * std::max(kCtcFloor, static_cast<double>(y[k])));
                    value = keepLogs || !next ? top + std::log(sum) + logs[k] : 0.0;
                } else {
                    double logSum = prev[s];
                    if (s >= 1) logSum = logAdd(logSum, prev[s - 1]);
                    if (skip) logSum = logAdd(logSum, prev[s - 2]);
                    value = logMultiply(logSum, logs[k]);
                }
            }
            cur[s] = value;
            if (next) next[s] = carry;
        }
        for (int32_t s = from; s < lo; ++s) cur[s] = kCtcLogZero;
        carried = false;
        if (!next) return;
        const int32_t to = std::min(S, hi + 2);
        if (largest == 0) {
            std::fill(next + lo, next + to, kCtcLogZero);
            return;
        }
        // The sums become the plain values passed on; a state handed on as 0
        // gets its logarithm now if it has none yet.
        for (int32_t s = lo; s < hi; ++s) {
            const double sum = next[s];
            if (sum == 0) continue;
            const uint32_t k = e[s];
            const double v = sum * std::max(kCtcFloor, static_cast<double>(y[k])) / largest;
            if (v >= kPlainFloor) {
                next[s] = v;
            } else {
                if (!keepLogs) cur[s] = top + std::log(sum) + logs[k];
                next[s] = 0;
            }
        }
        for (int32_t s = hi; s < to; ++s) next[s] = 0;
        top += std::log(largest);
        carried = true;
    }
};

// Frame t <= T - 2 of the plain backward recursion in the same way, over the
// successor terms β_{t+1}(s') (x) ℓ_{t+1}(e_s'), held as plain values in
// the frame's own row until each state is computed (ascending, so that the
// higher terms are still there when read).
template <bool kConstrained>
void backwardFrameLinear(const CtcLattice& c, int32_t t, const double* next, double* cur) {
    const uint32_t* e = c.ext;
    const int32_t S = c.S;
    const double* logs = logRow(c, t + 1);
    const int32_t lo = c.windowLo(t), hi = c.windowHi(t), to = std::min(S, hi + 2);
    double top = kCtcLogZero;
    for (int32_t s = lo; s < to; ++s) top = std::max(top, logMultiply(next[s], logs[e[s]]));
    if (isLogZero(top)) return;
    for (int32_t s = lo; s < to; ++s) cur[s] = plainOf(logMultiply(next[s], logs[e[s]]), top);
    CtcGate<kConstrained> here(c, t), after(c, t + 1);
    for (int32_t s = lo; s < hi; ++s) {
        const uint32_t k = e[s];
        double value = kCtcLogZero;
        if (here.backwardState(k, c.blank)) {
            const bool advance = s + 1 < S && after.open(e[s + 1], c.blank);
            const bool skip = k != c.blank && s + 2 < S && e[s + 2] != k && after.open(e[s + 2], c.blank);
            double sum = cur[s];
            if (advance) sum += cur[s + 1];
            if (skip) sum += cur[s + 2];
            if (sum > 0) {
                value = top + std::log(sum);
            } else {
                value = logMultiply(next[s], logs[k]);
                if (advance) value = logAdd(value, logMultiply(next[s + 1], logs[e[s + 1]]));
                if (skip) value = logAdd(value, logMultiply(next[s + 2], logs[e[s + 2]]));
            }
        }
        cur[s] = value;
    }
    for (int32_t s = hi; s < to; ++s) cur[s] = kCtcLogZero;
}

template <bool kConstrained, bool kEntropy>
void forward(const CtcLattice& c, double* alpha, double* massAlpha, bool keepLogs) {
    const uint32_t* e = c.ext;
    const int32_t S = c.S;
    LinearForward<kConstrained> linear{c, alpha, keepLogs};
    {
        const float* y = c.frames[0].outputs;
        const double* logs = logRow(c, 0);
        CtcGate<kConstrained> gate(c, 0);
        alpha[0] = logs[c.blank];
        if constexpr (kEntropy)
            massAlpha[0] = std::log(std::max(kCtcFloor, -static_cast<double>(y[c.blank]) * logs[c.blank]));
        if (gate.open(e[1], c.blank)) {
            alpha[1] = logs[e[1]];
            if constexpr (kEntropy)
                massAlpha[1] = std::log(std::max(kCtcFloor, -static_cast<double>(y[e[1]]) * logs[e[1]]));
        }
    }
    for (int32_t t = 1; t < c.T; ++t) {
        const double* logs = logRow(c, t);
        const double* prev = alpha + static_cast<size_t>(t - 1) * S;
        double* cur = alpha + static_cast<size_t>(t) * S;
        if constexpr (!kEntropy) {
            linear.frame(t);
            continue;
        }
        const double* prevMass = kEntropy ? massAlpha + static_cast<size_t>(t - 1) * S : nullptr;
        double* curMass = kEntropy ? massAlpha + static_cast<size_t>(t) * S : nullptr;
        CtcGate<kConstrained> gate(c, t);
        for (int32_t s = c.windowLo(t), hi = c.windowHi(t); s < hi; ++s) {
            const uint32_t k = e[s];
            if (!gate.open(k, c.blank)) continue;
            const bool skip = c.skipInto(s);
            double sum = prev[s];
            if (s >= 1) sum = logAdd(sum, prev[s - 1]);
            if (skip) sum = logAdd(sum, prev[s - 2]);
            cur[s] = logMultiply(sum, logs[k]);
            if constexpr (kEntropy) {
                double mass = prevMass[s];
                if (s >= 1) mass = logAdd(mass, prevMass[s - 1]);
                if (skip) mass = logAdd(mass, prevMass[s - 2]);
                curMass[s] = logAdd(logMultiply(mass, logs[k]), logMultiply(cur[s], logOfNegativeLog(logs[k])));
            }
        }
    }
}

template <bool kConstrained, bool kEntropy>
void backward(const CtcLattice& c, double* beta, double* massBeta) {
    const uint32_t* e = c.ext;
    const int32_t S = c.S;
    double* last = beta + static_cast<size_t>(c.T - 1) * S;
    last[S - 1] = 0;
    if (c.lastLabelEnds()) last[S - 2] = 0;
    for (int32_t t = c.T - 2; t >= 0; --t) {
        const double* logs = logRow(c, t + 1);
        const double* next = beta + static_cast<size_t>(t + 1) * S;
        double* cur = beta + static_cast<size_t>(t) * S;
        if constexpr (!kEntropy) {
            backwardFrameLinear<kConstrained>(c, t, next, cur);
            continue;
        }
        const double* nextMass = kEntropy ? massBeta + static_cast<size_t>(t + 1) * S : nullptr;
        double* curMass = kEntropy ? massBeta + static_cast<size_t>(t) * S : nullptr;
        CtcGate<kConstrained> here(c, t), after(c, t + 1);
        for (int32_t s = c.windowHi(t) - 1, lo = c.windowLo(t); s >= lo; --s) {
            const uint32_t k = e[s];
            if (!here.backwardState(k, c.blank)) continue;
            const bool advance = s + 1 < S && after.open(e[s + 1], c.blank);
            const bool skip = k != c.blank && s + 2 < S && e[s + 2] != k && after.open(e[s + 2], c.blank);
            double sum = logMultiply(next[s], logs[k]);
            if (advance) sum = logAdd(sum, logMultiply(next[s + 1], logs[e[s + 1]]));
            if (skip) sum = logAdd(sum, logMultiply(next[s + 2], logs[e[s + 2]]));
            cur[s] = sum;
            if constexpr (kEntropy) {
                auto addTerm = [&](double mass, int32_t to) {
                    const double logOutput = logs[e[to]];
                    mass = logAdd(mass, logMultiply(nextMass[to], logOutput));
                    return logAdd(mass, logMultiply(logMultiply(next[to], logOutput), logOfNegativeLog(logOutput)));
                };
                double mass = addTerm(kCtcLogZero, s);
                if (advance) mass = addTerm(mass, s + 1);
                if (skip) mass = addTerm(mass, s + 2);
                curMass[s] = mass;
            }
        }
    }
}

inline void writeResults(double endSum, double endMass, bool entropy, double* outLoss, double* outEntropy) {
    if (!outLoss) return;
    const double loss = -std::max(kCtcLogFloor, endSum);
    *outLoss = loss;
    if (!entropy || !outEntropy) return;
    const double x = isLogZero(endSum) ? DBL_MAX : isLogZero(endMass) ? -DBL_MAX : endMass - endSum;
    *outEntropy = std::exp(x) - loss;
}

constexpr CtcLayout layoutOf(bool training, bool entropy) {
    if (training) return entropy ? CtcLayout{1, 4, 2} : CtcLayout{1, 2, 1};
    return entropy ? CtcLayout{1, 2, 0} : CtcLayout{1, 1, 0};
}

// Frame t's class posteriors of the plain training, as plain sums of
// exp(g - largest g), written as deltas; answers the frame's log sum Z, or
// false when it is ln 0. A state far below the largest contributes nothing,
// as it does to (+). The occupancy array holds plain sums here.
inline bool occupancyLinear(const CtcLattice& c, int32_t t, const double* alpha, const double* beta,
                            double* occupancy, double* z) {
    const size_t row = static_cast<size_t>(t) * c.S;
    const int32_t lo = c.occupiedLo(t), hi = c.occupiedHi(t);
    double top = kCtcLogZero;
    for (int32_t s = lo; s < hi; ++s) top = std::max(top, logMultiply(alpha[row + s], beta[row + s]));
    if (isLogZero(top)) return false;
    std::fill(occupancy, occupancy + c.K, 0.0);
    double total = 0;
    for (int32_t s = lo; s < hi; ++s) {
        const double g = logMultiply(alpha[row + s], beta[row + s]);
        if (isLogZero(g)) continue;
        const double share = std::exp(g - top);
        occupancy[c.ext[s]] += share;
        total += share;
    }
    const float* y = c.frames[t].outputs;
    float* deltas = c.frames[t].deltas;
    for (int32_t k = 0; k < c.K; ++k) deltas[k] = static_cast<float>(std::min(1.0, occupancy[k] / total) - y[k]);
    *z = top + std::log(total);
    return true;
}

// Checks and lays out the problem, fills the output logarithms and sets the
// lattice tables to ln 0.
template <bool kEntropy>
bool prepare(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
             const uint32_t* frameClasses, bool constrained, uint8_t constrainStarts, bool training, CtcLattice* c) {
    const CtcLayout layout = layoutOf(training, kEntropy);
    if (!CtcLattice_prepare(engine, net, labels, labelCount, frameClasses, constrained, constrainStarts != 0, layout,
                            c))
        return false;
    CtcLattice_fillLogs(*c);
    const size_t tableSize = static_cast<size_t>(c->T) * c->S;
    for (int i = 0; i < layout.stateTables; ++i) std::fill(c->tables[i], c->tables[i] + tableSize, kCtcLogZero);
    return true;
}

template <bool kConstrained, bool kEntropy>
bool train(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
           const uint32_t* frameClasses, uint8_t constrainStarts, float entropyWeight, double* outLoss,
           double* outEntropy) {
    CtcLattice c;
    if (!prepare<kEntropy>(engine, net, labels, labelCount, frameClasses, kConstrained, constrainStarts, true, &c))
        return false;
    double* alpha = c.tables[0];
    double* massAlpha = kEntropy ? c.tables[1] : nullptr;
    double* beta = c.tables[kEntropy ? 2 : 1];
    double* massBeta = kEntropy ? c.tables[3] : nullptr;

    forward<kConstrained, kEntropy>(c, alpha, massAlpha, true);
    backward<kConstrained, kEntropy>(c, beta, massBeta);

    double* occupancy = c.classSums[0];
    double* massOccupancy = c.classSums[1];
    const double weight = entropyWeight;
    double z = kCtcLogZero, h = kCtcLogZero;
    for (int32_t t = 0; t < c.T; ++t) {
        if constexpr (!kEntropy) {
            if (!occupancyLinear(c, t, alpha, beta, occupancy, &z)) return false;
            continue;
        }
        const size_t row = static_cast<size_t>(t) * c.S;
        std::fill(occupancy, occupancy + c.K, kCtcLogZero);
        if constexpr (kEntropy) std::fill(massOccupancy, massOccupancy + c.K, kCtcLogZero);
        z = kCtcLogZero;
        h = kCtcLogZero;
        for (int32_t s = c.occupiedLo(t), hi = c.occupiedHi(t); s < hi; ++s) {
            const double a = alpha[row + s], b = beta[row + s];
            const double g = logMultiply(a, b);
            double& share = occupancy[c.ext[s]];
            share = logAdd(share, g);
            z = logAdd(z, g);
            if constexpr (kEntropy) {
                const double m = logAdd(logMultiply(massAlpha[row + s], b), logMultiply(a, massBeta[row + s]));
                double& massShare = massOccupancy[c.ext[s]];
                massShare = logAdd(massShare, m);
                h = logAdd(h, m);
            }
        }
        if (isLogZero(z)) return false;
        if (kEntropy && isLogZero(h)) return false;
        const float* y = c.frames[t].outputs;
        float* deltas = c.frames[t].deltas;
        if constexpr (kEntropy) {
            const double scale = weight * std::exp(h - z);
            for (int32_t k = 0; k < c.K; ++k) {
                const double p = posterior(occupancy[k], z), q = posterior(massOccupancy[k], h);
                deltas[k] = static_cast<float>((q - p) * scale + p - y[k]);
            }
        } else {
            for (int32_t k = 0; k < c.K; ++k) deltas[k] = static_cast<float>(posterior(occupancy[k], z) - y[k]);
        }
    }
    writeResults(z, h, kEntropy, outLoss, outEntropy);
    return true;
}

template <bool kConstrained, bool kEntropy>
bool evaluate(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
              const uint32_t* frameClasses, uint8_t constrainStarts, double* outLoss, double* outEntropy) {
    CtcLattice c;
    if (!prepare<kEntropy>(engine, net, labels, labelCount, frameClasses, kConstrained, constrainStarts, false, &c))
        return false;
    double* alpha = c.tables[0];
    double* massAlpha = kEntropy ? c.tables[1] : nullptr;

    forward<kConstrained, kEntropy>(c, alpha, massAlpha, false);
    const size_t last = static_cast<size_t>(c.T - 1) * c.S;
    const bool lastLabel = c.lastLabelEnds();
    double z = alpha[last + c.S - 1];
    if (lastLabel) z = logAdd(z, alpha[last + c.S - 2]);
    double h = kCtcLogZero;
    if constexpr (kEntropy) {
        h = massAlpha[last + c.S - 1];
        if (lastLabel) h = logAdd(h, massAlpha[last + c.S - 2]);
    }
    writeResults(z, h, kEntropy, outLoss, outEntropy);
    return true;
}

}  // namespace

double CtcLog_add(double a, double b) { return logAdd(a, b); }
double CtcLog_multiply(double a, double b) { return logMultiply(a, b); }

bool NeuralNet_ctcLogTrain(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                           double* outLoss) {
    return train<false, false>(engine, net, labels, labelCount, nullptr, 0, 0.0f, outLoss, nullptr);
}

bool NeuralNet_ctcLogTrainConstrained(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                      int32_t labelCount, const uint32_t* frameClasses,
                                      uint8_t constrainSegmentStarts, double* outLoss) {
    return train<true, false>(engine, net, labels, labelCount, frameClasses, constrainSegmentStarts, 0.0f, outLoss,
                              nullptr);
}

bool NeuralNet_ctcLogTrainEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                  int32_t labelCount, float entropyWeight, double* outLoss, double* outEntropy) {
    return train<false, true>(engine, net, labels, labelCount, nullptr, 0, entropyWeight, outLoss, outEntropy);
}

bool NeuralNet_ctcLogTrainConstrainedEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                             int32_t labelCount, const uint32_t* frameClasses,
                                             uint8_t constrainSegmentStarts, float entropyWeight, double* outLoss,
                                             double* outEntropy) {
    return train<true, true>(engine, net, labels, labelCount, frameClasses, constrainSegmentStarts, entropyWeight,
                             outLoss, outEntropy);
}

bool NeuralNet_ctcLogLoss(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                          double* outLoss) {
    return evaluate<false, false>(engine, net, labels, labelCount, nullptr, 0, outLoss, nullptr);
}

bool NeuralNet_ctcLogLossConstrained(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                     int32_t labelCount, const uint32_t* frameClasses,
                                     uint8_t constrainSegmentStarts, double* outLoss) {
    return evaluate<true, false>(engine, net, labels, labelCount, frameClasses, constrainSegmentStarts, outLoss,
                                 nullptr);
}

bool NeuralNet_ctcLogLossEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                 int32_t labelCount, float entropyWeight, double* outLoss, double* outEntropy) {
    return evaluate<false, true>(engine, net, labels, labelCount, nullptr, 0, outLoss, outEntropy);
}

bool NeuralNet_ctcLogLossConstrainedEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                            int32_t labelCount, const uint32_t* frameClasses,
                                            uint8_t constrainSegmentStarts, float entropyWeight, double* outLoss,
                                            double* outEntropy) {
    return evaluate<true, true>(engine, net, labels, labelCount, frameClasses, constrainSegmentStarts, outLoss,
                                outEntropy);
}

}  // namespace qu

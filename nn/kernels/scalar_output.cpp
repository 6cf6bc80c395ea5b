// Portable output deltas with their loss, and the merges of output units.
#include "nn/kernels/kernels_scalar.h"
#include "nn/kernels/scalar_factors.h"

namespace qu {
namespace {

using namespace scalar_factors;

// Derivative factor of the output activation, folded into the deltas.
using Factor = float (*)(float x, float y);
// For identity and softmax outputs the delta is plainly target minus output; for softmax this is
// the cross-entropy gradient with respect to the sums.
float unitFactor(float, float) { return 1.0f; }

// The delta includes the activation's derivative, so no derivative kernel may follow for this
// layer. The returned loss is the mean of the squared errors without that factor, and v->n must be
// at least 1. A logistic output of 0.8 with target 1 has e = 0.2 and a delta of 0.2 * 0.16 =
// 0.032, and adds 0.04 to the sum.
template <Factor F>
float vectorDelta(NeuralVector* v, const float* target) {
    float loss = 0.0f;
    for (int32_t i = 0; i < v->n; ++i) {
        const float e = target[i] - v->outputs[i];
        v->deltas[i] = e * F(v->sums[i], v->outputs[i]);
        loss += e * e;
    }
    return loss / static_cast<float>(v->n);
}

// Class targets: hi = 1 at the class, lo elsewhere.
template <Factor F, int Lo>
void classDelta(NeuralVector* v, uint32_t targetClass) {
    // Lo is an int template argument: -1 for tanh and softsign, whose outputs reach down towards
    // -1, and 0 for the two kinds that range from 0 to 1.
    const float lo = static_cast<float>(Lo);
    for (int32_t i = 0; i < v->n; ++i) {
        const float t = static_cast<uint32_t>(i) == targetClass ? 1.0f : lo;
        v->deltas[i] = (t - v->outputs[i]) * F(v->sums[i], v->outputs[i]);
    }
}

// Writes the target entry directly, so targetClass must be below v->n. Outputs 0.7, 0.2, 0.1 with
// class 1 give deltas -0.7, 0.8, -0.1.
void identityClassDelta(NeuralVector* v, uint32_t targetClass) {
    for (int32_t i = 0; i < v->n; ++i) v->deltas[i] = -v->outputs[i];
    v->deltas[targetClass] = 1.0f - v->outputs[targetClass];
}

template <int A>
float mergedSum(const NeuralVector* raw, const int32_t* entries) {
    float s = raw->outputs[entries[0]] + raw->outputs[entries[1]];
    if (A == 3) s += raw->outputs[entries[2]];
    return s;
}

// The table holds A raw unit numbers per merged unit, one group after another. With A = 2 and
// table 0, 3, 1, 2, merged sum 0 is raw output 0 + 3 and merged sum 1 is raw output 1 + 2.
template <int A>
void mergeOutputs(const NeuralVector* raw, NeuralVector* merged, const int32_t* table) {
    for (int32_t i = 0; i < merged->n; ++i) merged->sums[i] = mergedSum<A>(raw, table + A * i);
}

template <int A>
void mergeOutputsIndexed(const NeuralVector* raw, NeuralVector* merged, const int32_t* table, const uint32_t* units,
                         int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t u = units[k];
        // The table is addressed by the merged unit u, not by k, so the full table is passed even
        // for a few units.
        merged->sums[u] = mergedSum<A>(raw, table + static_cast<int64_t>(A) * u);
    }
}

template <int A>
void mergeDelta(NeuralVector* raw, const NeuralVector* merged, const int32_t* table) {
    // Cleared over the padded length, so no delta of an earlier pass remains behind the last unit.
    for (int32_t j = 0; j < raw->padded; ++j) raw->deltas[j] = 0.0f;
    for (int32_t i = 0; i < merged->n; ++i)
        for (int32_t q = 0; q < A; ++q) raw->deltas[table[A * i + q]] += merged->deltas[i];
}

}  // namespace

// Softmax shares the identity function because its delta is also target minus output.
const NeuralClassDeltaFn kNeuralScalarClassDeltas[kNeuralActivationKindCount] = {
    identityClassDelta, classDelta<tanhFactor, -1>, classDelta<logisticFactor, 0>, identityClassDelta,
    nullptr,            nullptr,                    nullptr,                       nullptr,
    classDelta<softsignFactor, -1>, nullptr, classDelta<fastSigmoidFactor, 0>, nullptr, nullptr, nullptr,
};

const NeuralVectorDeltaFn kNeuralScalarVectorDeltas[kNeuralActivationKindCount] = {
    vectorDelta<unitFactor>, vectorDelta<tanhFactor>, vectorDelta<logisticFactor>, vectorDelta<unitFactor>,
    nullptr,                 nullptr,                 nullptr,                     nullptr,
    vectorDelta<softsignFactor>, nullptr, vectorDelta<fastSigmoidFactor>, nullptr, nullptr, nullptr,
};

void NeuralScalar_mergeOutputs2(const NeuralVector* raw, NeuralVector* merged, const int32_t* table) {
    mergeOutputs<2>(raw, merged, table);
}
void NeuralScalar_mergeOutputs3(const NeuralVector* raw, NeuralVector* merged, const int32_t* table) {
    mergeOutputs<3>(raw, merged, table);
}
void NeuralScalar_mergeOutputsIndexed2(const NeuralVector* raw, NeuralVector* merged, const int32_t* table,
                                       const uint32_t* units, int32_t count) {
    mergeOutputsIndexed<2>(raw, merged, table, units, count);
}
void NeuralScalar_mergeOutputsIndexed3(const NeuralVector* raw, NeuralVector* merged, const int32_t* table,
                                       const uint32_t* units, int32_t count) {
    mergeOutputsIndexed<3>(raw, merged, table, units, count);
}
void NeuralScalar_mergeDelta2(NeuralVector* raw, const NeuralVector* merged, const int32_t* table) {
    mergeDelta<2>(raw, merged, table);
}
void NeuralScalar_mergeDelta3(NeuralVector* raw, const NeuralVector* merged, const int32_t* table) {
    mergeDelta<3>(raw, merged, table);
}

}  // namespace qu

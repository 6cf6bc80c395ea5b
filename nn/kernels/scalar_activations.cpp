// Portable activation functions and their derivatives, including the softmax
// over a layer or over listed units and the per-unit output layer.
#include <cmath>

#include "nn/kernels/kernels_scalar.h"
#include "nn/kernels/scalar_factors.h"

namespace qu {
namespace {

using namespace scalar_factors;

float identity(float x) { return x; }
float tanhOf(float x) { return tanhf(x); }
float logistic(float x) { return 1.0f / (1.0f + expf(-x)); }
// Beyond 50 the added 1 is far below float precision, so x itself is the result; the cut also
// keeps expf from overflowing for large sums.
float softplus(float x) { return x < 50.0f ? logf(expf(x) + 1.0f) : x; }
float relu(float x) { return 0.0f > x ? 0.0f : x; }  // a NaN passes through
// Zero counts as negative and gives -1, as does a NaN.
float sign(float x) { return x > 0.0f ? 1.0f : -1.0f; }
float softsign(float x) { return x / (1.0f + fabsf(x)); }
float softsignTanh(float x) {
    const float t = 2.0f * x;
    return t / (1.0f + fabsf(t));
}
// Softsign squeezed into 0 to 1 without an exponential: x = 1 gives 0.5 / 2 + 0.5 = 0.75, and x =
// -1 gives 0.25.
float fastSigmoid(float x) { return 0.5f * x / (1.0f + fabsf(x)) + 0.5f; }
float elu(float x) { return x >= 0.0f ? x : expf(x) - 1.0f; }
float leakyRelu(float x) { return x > 0.0f ? x : 0.01f * x; }
float swish(float x) { return x / (1.0f + expf(-x)); }

template <float (*F)(float)>
void elementwise(NeuralVector* v) {
    // Stops at v->n, so outputs from index n on are left alone. The update kernels treat column n
    // as the bias column, and its input value must survive this call.
    const float* x = v->sums;
    float* y = v->outputs;
    for (int32_t i = 0; i < v->n; ++i) y[i] = F(x[i]);
}

template <float (*F)(float, float)>
void derivative(NeuralVector* v) {
    // Scales the deltas in place with the sums and outputs of the forward pass. It must run after
    // the deltas are complete and once per pass, since a second call would apply the factor again.
    const float* x = v->sums;
    const float* y = v->outputs;
    float* d = v->deltas;
    for (int32_t i = 0; i < v->n; ++i) d[i] = d[i] * F(x[i], y[i]);
}

void noDerivative(NeuralVector*) {}

// Softmax over the units picked by `unit(k)` for k < count.
template <typename Unit>
void softmaxOver(NeuralVector* v, int32_t count, Unit unit) {
    const float* x = v->sums;
    float* y = v->outputs;
    // Subtracting the largest sum makes the largest exponent 0, so expf cannot overflow and the
    // divisor is at least 1 for finite sums. Sums of 1000 and 999 become 1 and 0.368, then 0.731
    // and 0.269.
    float m = kNeuralLowest;
    for (int32_t k = 0; k < count; ++k)
        if (x[unit(k)] > m) m = x[unit(k)];
    float s = 0.0f;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = unit(k);
        y[i] = expf(x[i] - m);
        s += y[i];
    }
    // Needs its own pass because s is complete only after the last unit. The listed units must be
    // distinct: a repeated one would be counted twice in s and divided twice.
    for (int32_t k = 0; k < count; ++k) y[unit(k)] = y[unit(k)] / s;
}

void softmax(NeuralVector* v) {
    softmaxOver(v, v->n, [](int32_t k) { return k; });
}

template <float (*F)(float)>
void listed(NeuralVector* v, const int32_t* units, int32_t count) {
    for (int32_t k = 0; k < count; ++k) v->outputs[units[k]] = F(v->sums[units[k]]);
}

void softmaxListed(NeuralVector* v, const int32_t* units, int32_t count) {
    softmaxOver(v, count, [units](int32_t k) { return units[k]; });
}

// The first pass computes tanh and logistic units directly and finds the maximum of the softmax
// units; these then form a single group with one shared divisor, even when other kinds lie between
// them.
template <typename Unit>
void perUnitOver(NeuralVector* v, int32_t count, Unit unit, const uint32_t* kinds) {
    const float* x = v->sums;
    float* y = v->outputs;
    float m = kNeuralLowest;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = unit(k);
        // Kinds are looked up by unit number i, not by list position k, so the array must cover
        // the whole layer even for a short list.
        switch (kinds[i]) {
            case NEURAL_ACT_TANH: y[i] = tanhOf(x[i]); break;
            case NEURAL_ACT_LOGISTIC: y[i] = logistic(x[i]); break;
            case NEURAL_ACT_SOFTMAX:
                if (x[i] > m) m = x[i];
                break;
            // Units of other kinds keep the output they already had.
            default: break;
        }
    }
    // With no softmax unit found, m is still at its start value and the normalising passes have
    // nothing to do.
    if (!(m > kNeuralLowest)) return;
    float s = 0.0f;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = unit(k);
        if (kinds[i] != NEURAL_ACT_SOFTMAX) continue;
        y[i] = expf(x[i] - m);
        s += y[i];
    }
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = unit(k);
        if (kinds[i] == NEURAL_ACT_SOFTMAX) y[i] = y[i] / s;
    }
}

}  // namespace

void NeuralScalar_outputPerUnit(NeuralVector* v, const uint32_t* unitKinds) {
    perUnitOver(v, v->n, [](int32_t k) { return k; }, unitKinds);
}

void NeuralScalar_outputPerUnitIndexed(NeuralVector* v, const int32_t* units, int32_t count,
                                       const uint32_t* unitKinds) {
    perUnitOver(v, count, [units](int32_t k) { return units[k]; }, unitKinds);
}

const NeuralActivationFn kNeuralScalarActivations[kNeuralActivationKindCount] = {
    elementwise<identity>,     elementwise<tanhOf>,       elementwise<logistic>,    softmax,
    elementwise<softplus>,     elementwise<relu>,         elementwise<sign>,        nullptr,
    elementwise<softsign>,     elementwise<softsignTanh>, elementwise<fastSigmoid>, elementwise<elu>,
    elementwise<leakyRelu>,    elementwise<swish>,
};

// Softmax has no elementwise factor, as each output depends on every sum of its group, hence the
// NULL in entry 3.
const NeuralDerivativeFn kNeuralScalarDerivatives[kNeuralActivationKindCount] = {
    noDerivative,
    derivative<tanhFactor>,
    derivative<logisticFactor>,
    nullptr,
    derivative<softplusFactor>,
    derivative<reluFactor>,
    derivative<signFactor>,
    nullptr,
    derivative<softsignFactor>,
    derivative<softsignTanhFactor>,
    derivative<fastSigmoidFactor>,
    derivative<eluFactor>,
    derivative<leakyReluFactor>,
    derivative<swishFactor>,
};

const NeuralOutputIndexedFn kNeuralScalarIndexedActivations[kNeuralActivationKindCount] = {
    listed<identity>, listed<tanhOf>, listed<logistic>,    softmaxListed, nullptr, nullptr, nullptr,
    nullptr,          listed<softsign>, nullptr,           listed<fastSigmoid>, nullptr, nullptr, nullptr,
};

}  // namespace qu

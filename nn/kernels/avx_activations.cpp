// Level-3 and level-4 activations, derivatives and the softmax, with the
// fast approximations of the vector levels. They work on whole blocks of 8 up
// to the padded length and then repair the bias and padding elements.
#include "nn/kernels/avx_common.h"
#include "nn/kernels/kernels_avx.h"

namespace qu {
namespace {

QU_AVX_INLINE __m256 one() { return _mm256_set1_ps(1.0f); }
QU_AVX_INLINE __m256 half() { return _mm256_set1_ps(0.5f); }

// (1 + a * scale)^1024 by ten squarings.
QU_AVX_INLINE __m256 power1024(__m256 a, float scale) {
    // With a = 1 and scale 1/1024 this gives about 2.7170 against e = 2.7183. A large a overflows
    // to infinity, which tanhLike turns into a clean 1.
    __m256 e = _mm256_add_ps(one(), _mm256_mul_ps(a, _mm256_set1_ps(scale)));
    for (int k = 0; k < 10; ++k) e = _mm256_mul_ps(e, e);
    return e;
}

// tanh(x) from e ~ e^(2 abs(x)) (scale 1/512); with scale 1/1024, tanh(x/2).
QU_AVX_INLINE __m256 tanhLike(__m256 x, float scale) {
    const __m256 sign = avxSignBits(x);
    const __m256 e = power1024(avxAbs(x), scale);
    // Computes 1 - 2 / (e + 1) on the absolute value: x = 0 gives e = 1 and a result near 0. The
    // reciprocal is approximate, so 0 need not come out exactly.
    const __m256 t = _mm256_add_ps(one(), _mm256_mul_ps(_mm256_set1_ps(-2.0f), _mm256_rcp_ps(_mm256_add_ps(e, one()))));
    return _mm256_or_ps(t, sign);
}

struct Identity {
    static QU_AVX_INLINE __m256 f(__m256 x) { return x; }
};
struct Tanh {
    static QU_AVX_INLINE __m256 f(__m256 x) { return tanhLike(x, 1.0f / 512.0f); }
};
struct Logistic {
    static QU_AVX_INLINE __m256 f(__m256 x) {
        // Uses logistic(x) = (tanh(x / 2) + 1) / 2, hence the halved scale; x = 0 gives about 0.5.
        return _mm256_mul_ps(_mm256_add_ps(tanhLike(x, 1.0f / 1024.0f), one()), half());
    }
};
struct Relu {  // max(0, x) keeps a NaN
    // The operand order matters: the instruction returns its second operand when either is NaN, so
    // swapping them would turn a NaN into 0.
    static QU_AVX_INLINE __m256 f(__m256 x) { return _mm256_max_ps(_mm256_setzero_ps(), x); }
};
struct Softsign {
    static QU_AVX_INLINE __m256 f(__m256 x) { return _mm256_mul_ps(x, _mm256_rcp_ps(_mm256_add_ps(avxAbs(x), one()))); }
};
struct SoftsignTanh {
    static QU_AVX_INLINE __m256 f(__m256 x) { return Softsign::f(_mm256_mul_ps(_mm256_set1_ps(2.0f), x)); }
};
struct FastSigmoid {
    static QU_AVX_INLINE __m256 f(__m256 x) {
        // Softsign squeezed into 0 to 1: x = 1 gives 0.5 * 1 / 2 + 0.5 = 0.75.
        return _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(half(), x), _mm256_rcp_ps(_mm256_add_ps(avxAbs(x), one()))),
                             half());
    }
};

// What an activation restores past the units.
enum class Repair { kNone, kBiasElement, kTail };

template <typename F, Repair R>
void activation(NeuralVector* v) {
    const float* x = v->sums;
    float* y = v->outputs;
    // The padded length must be a multiple of 8, or the last store would run past the planes.
    for (int32_t j = 0; j < v->padded; j += 8) _mm256_storeu_ps(y + j, F::f(_mm256_loadu_ps(x + j)));
    // Softsign maps a bias of 1 to 0.5 but keeps 0 at 0, so one element needs repair. Identity and
    // Relu keep both values and need none.
    if (R == Repair::kBiasElement) y[v->n] = x[v->n];
    // The logistic forms turn padding zeros into about 0.5, so the whole tail is copied back from
    // the sums.
    if (R == Repair::kTail)
        for (int32_t j = v->n; j < v->padded; ++j) y[j] = x[j];
}

// e^z by the exponent-field method refined with a quartic polynomial.
QU_AVX_INLINE __m256 fastExp(__m256 z) {
    __m256 v = _mm256_add_ps(_mm256_mul_ps(z, _mm256_set1_ps(12102203.0f)), _mm256_set1_ps(1065353216.0f));
    // The clamp keeps the value within the bit patterns from 0 to infinity before it becomes an
    // integer. Below z of about -88 the result is 0.
    v = _mm256_max_ps(_mm256_min_ps(v, _mm256_set1_ps(2139095040.0f)), _mm256_setzero_ps());
    const __m256 bits = _mm256_castsi256_ps(_mm256_cvtps_epi32(v));
    // Splits the bits into a power of two and a mantissa f in [1, 2), which the polynomial
    // corrects. For z = 0 both parts are 1 and the polynomial gives about 1.000002.
    const __m256 e = _mm256_and_ps(bits, _mm256_castsi256_ps(_mm256_set1_epi32(0x7F800000)));
    const __m256 f = _mm256_or_ps(_mm256_and_ps(bits, _mm256_castsi256_ps(_mm256_set1_epi32(0x007FFFFF))),
                                  _mm256_castsi256_ps(_mm256_set1_epi32(0x3F800000)));
    __m256 p = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.0136710238f), f), _mm256_set1_ps(-0.00288093579f));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.168143436f));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.310670882f));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.510397375f));
    return _mm256_mul_ps(e, p);
}

void softmax(NeuralVector* v) {
    float* x = v->sums;
    float* y = v->outputs;
    const int32_t n = v->n;
    const int32_t end = avxBlocks(n, 8) * 8;
    // The last block reaches past n, so padding gets the lowest value: it can then neither win the
    // maximum nor add to the sum.
    for (int32_t j = n; j < v->padded; ++j) x[j] = kNeuralLowest;
    __m256 m = _mm256_set1_ps(kNeuralLowest);
    for (int32_t j = 0; j < end; j += 8) m = _mm256_max_ps(m, _mm256_loadu_ps(x + j));
    // Subtracting the maximum makes every exponent at most 0 and the largest term about 1, so
    // ordinary sums neither overflow nor divide by zero.
    const __m256 mx = _mm256_set1_ps(avxLaneMax(m));
    __m256 s = _mm256_setzero_ps();
    for (int32_t j = 0; j < end; j += 8) {
        const __m256 e = fastExp(_mm256_sub_ps(_mm256_loadu_ps(x + j), mx));
        _mm256_storeu_ps(y + j, e);
        s = _mm256_add_ps(s, e);
    }
    const __m256 r = _mm256_set1_ps(1.0f / avxLaneSum(s));
    for (int32_t j = 0; j < end; j += 8) _mm256_storeu_ps(y + j, _mm256_mul_ps(_mm256_loadu_ps(y + j), r));
    // Undoes the lowered padding in the sums as well, then sets the bias, as NeuralVector_check
    // expects of a vector with bias 1.
    for (int32_t j = n; j < v->padded; ++j) x[j] = y[j] = 0.0f;
    x[n] = y[n] = 1.0f;
}

// Derivative factors from the outputs y or the sums x.
struct TanhFactor {
    static QU_AVX_INLINE __m256 f(__m256, __m256 y) { return _mm256_sub_ps(one(), _mm256_mul_ps(y, y)); }
};
struct LogisticFactor {
    static QU_AVX_INLINE __m256 f(__m256, __m256 y) { return _mm256_mul_ps(y, _mm256_sub_ps(one(), y)); }
};
struct ReluFactor {  // 1 where x > 0 or x is not a number
    static QU_AVX_INLINE __m256 f(__m256 x, __m256) {
        return _mm256_and_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_NLE_UQ), one());
    }
};
// The slope of a / (1 + abs(a)), which is 1 / (1 + abs(a))^2: a = 1 gives 0.25.
QU_AVX_INLINE __m256 inverseSquare(__m256 a) {
    const __m256 b = _mm256_add_ps(avxAbs(a), one());
    return _mm256_rcp_ps(_mm256_mul_ps(b, b));
}
struct SoftsignFactor {
    static QU_AVX_INLINE __m256 f(__m256 x, __m256) { return inverseSquare(x); }
};
struct SoftsignTanhFactor {
    static QU_AVX_INLINE __m256 f(__m256 x, __m256) {
        const __m256 two = _mm256_set1_ps(2.0f);
        // The factor 2 is the inner derivative of softsign(2x).
        return _mm256_mul_ps(two, inverseSquare(_mm256_mul_ps(two, x)));
    }
};
struct FastSigmoidFactor {
    static QU_AVX_INLINE __m256 f(__m256 x, __m256) { return _mm256_mul_ps(half(), inverseSquare(x)); }
};

template <typename F>
void derivative(NeuralVector* v) {
    const int32_t end = avxBlocks(v->n, 8) * 8;
    for (int32_t j = 0; j < end; j += 8) {
        // deltas must already hold the error with respect to the outputs, and sums and outputs
        // must still come from the same forward pass.
        const __m256 factor = F::f(_mm256_loadu_ps(v->sums + j), _mm256_loadu_ps(v->outputs + j));
        _mm256_storeu_ps(v->deltas + j, _mm256_mul_ps(_mm256_loadu_ps(v->deltas + j), factor));
    }
}

void noDerivative(NeuralVector*) {}

}  // namespace

// Leaves target minus output in deltas: outputs 0.2, 0.7, 0.1 with class 1 give -0.2, 0.3, -0.1.
// targetClass has to be below n, as it indexes the plane directly.
void NeuralAvx_softmaxClassDelta(NeuralVector* v, uint32_t targetClass) {
    const int32_t end = avxBlocks(v->n, 8) * 8;
    const __m256 signBit = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
    for (int32_t j = 0; j < end; j += 8) _mm256_storeu_ps(v->deltas + j, _mm256_xor_ps(_mm256_loadu_ps(v->outputs + j), signBit));
    v->deltas[targetClass] += 1.0f;
}

// Indexed by activation kind, so the order must match the kinds and the derivative table. A null
// entry has no implementation in this table and must not be called.
const NeuralActivationFn kNeuralAvxActivations[kNeuralActivationKindCount] = {
    activation<Identity, Repair::kNone>,
    activation<Tanh, Repair::kTail>,
    activation<Logistic, Repair::kTail>,
    softmax,
    nullptr,
    activation<Relu, Repair::kNone>,
    nullptr,
    nullptr,
    activation<Softsign, Repair::kBiasElement>,
    activation<SoftsignTanh, Repair::kBiasElement>,
    activation<FastSigmoid, Repair::kTail>,
    nullptr,
    nullptr,
    nullptr,
};

// Softmax has no entry because NeuralAvx_softmaxClassDelta forms its delta from the outputs
// directly.
const NeuralDerivativeFn kNeuralAvxDerivatives[kNeuralActivationKindCount] = {
    noDerivative,
    derivative<TanhFactor>,
    derivative<LogisticFactor>,
    nullptr,
    nullptr,
    derivative<ReluFactor>,
    nullptr,
    nullptr,
    derivative<SoftsignFactor>,
    derivative<SoftsignTanhFactor>,
    derivative<FastSigmoidFactor>,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace qu

// Portable derivative factors of the activation kinds, from the sum x, the
// output y or both: shared by the derivative kernels and the output deltas.
// Baseline code only; the vector-instruction files keep their own.
#pragma once

#include <cmath>

namespace qu::scalar_factors {

inline float tanhFactor(float, float y) { return 1.0f - y * y; }
inline float logisticFactor(float, float y) { return y * (1.0f - y); }
inline float softplusFactor(float, float y) { return 1.0f - expf(-y); }
inline float reluFactor(float x, float) { return x > 0.0f ? 1.0f : 0.0f; }
inline float signFactor(float x, float) {
    const float t = tanhf(x);
    return 1.0f - t * t;
}
inline float softsignFactor(float x, float) {
    const float a = 1.0f + fabsf(x);
    return 1.0f / (a * a);
}
inline float softsignTanhFactor(float x, float) {
    const float a = 1.0f + fabsf(2.0f * x);
    return 2.0f / (a * a);
}
inline float fastSigmoidFactor(float x, float) {
    const float a = 1.0f + fabsf(x);
    return 0.5f / (a * a);
}
inline float eluFactor(float, float y) { return y > 0.0f ? 1.0f : y + 1.0f; }
inline float leakyReluFactor(float x, float) { return x > 0.0f ? 1.0f : 0.01f; }
inline float swishFactor(float x, float y) { return x != 0.0f ? (1.0f - y) * y / x + y : 0.5f; }

}  // namespace qu::scalar_factors

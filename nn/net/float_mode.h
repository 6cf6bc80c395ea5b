// The floating-point mode of the numeric methods: flush-to-zero,
// denormals-are-zero and the underflow and denormal masks for the duration of
// a method, then those four bits as they were, while flags raised meanwhile
// and every other bit stay.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "nn/net/neural_net.h"

namespace qu {

inline constexpr uint32_t NEURAL_MXCSR_BITS = 0x8940;

class NeuralFloatMode {
public:
    explicit NeuralFloatMode(NeuralNet* net) : net_(net) {
        net_->savedMxcsr = _mm_getcsr();
        _mm_setcsr(net_->savedMxcsr | NEURAL_MXCSR_BITS);
    }
    ~NeuralFloatMode() { _mm_setcsr(_mm_getcsr() & (net_->savedMxcsr | ~NEURAL_MXCSR_BITS)); }
    NeuralFloatMode(const NeuralFloatMode&) = delete;
    NeuralFloatMode& operator=(const NeuralFloatMode&) = delete;

private:
    NeuralNet* net_;
};

}  // namespace qu

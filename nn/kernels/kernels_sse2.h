// Level-2 kernels (SSE2, blocks of 4 floats). Declarations only: the
// definitions live in a file built with the SSE2 instruction set.
#pragma once

#include "nn/kernels/neural_kernels.h"

namespace qu {

void NeuralSse2_matVec(const NeuralVector* in, NeuralVector* out, const float* w);
void NeuralSse2_matVecAdd(const NeuralVector* in, NeuralVector* out, const float* w);
void NeuralSse2_matVec2(NeuralVector* out, const NeuralVector* in1, const NeuralVector* in2, const float* w1,
                        const float* w2);
void NeuralSse2_vectorMulTo(float* c, const float* a, const float* b, int32_t n);
void NeuralSse2_vectorMulAdd(float* c, const float* a, const float* b, int32_t n);

}  // namespace qu

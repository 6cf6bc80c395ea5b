// Which kernel level the processor can run, and the choice of a level from a
// request. The feature source can be replaced so that tests can pose as a
// processor without AVX or without SSE2.
#pragma once

#include <cstdint>

namespace qu {

struct NeuralCpuFeatures {
    bool sse2;
    bool avx;   // present and its register state enabled by the operating system
    bool avx2;  // noted, used by no decision
};

// The processor words the features are decoded from.
struct NeuralCpuidWords {
    uint32_t maxLeaf;   // CPUID leaf 0, EAX
    uint32_t leaf1Ecx;
    uint32_t leaf1Edx;
    uint32_t leaf7Ebx;  // sub-leaf 0
    uint64_t xcr0;      // XGETBV(0); read only when OSXSAVE is set
};

NeuralCpuidWords NeuralSimd_readCpuid();
NeuralCpuFeatures NeuralSimd_decodeFeatures(const NeuralCpuidWords& words);

using NeuralCpuFeatureSource = NeuralCpuFeatures (*)();
// NULL restores the processor as the source. Returns the previous source.
NeuralCpuFeatureSource NeuralSimd_setFeatureSource(NeuralCpuFeatureSource source);
NeuralCpuFeatures NeuralSimd_currentFeatures();

// The level for a request (0 automatic, 1 to 4), or false when the
// processor cannot serve it or the request is above 4.
bool NeuralSimd_chooseLevel(const NeuralCpuFeatures& features, uint32_t requested, uint32_t* level);
// The same with the current feature source.
bool NeuralSimd_selectLevel(uint32_t requested, uint32_t* level);

// Floats per vector block at a level (1, 4, 8, 16), 0 for no level.
int32_t NeuralSimd_vectorWidth(uint32_t level);

}  // namespace qu

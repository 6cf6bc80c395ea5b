/*
 * Turns raw CPUID and XCR0 words into feature flags, and those flags plus a request into a kernel
 * level. Reading and decoding are separate steps, so decoding can be run on made-up words. The
 * flags come through an atomic function pointer that is called afresh on each query; nothing is
 * cached, so a replaced source takes effect at the next selection.
 */
#include "nn/kernels/simd_level.h"

#include <cpuid.h>

#include <atomic>

#include "nn/kernels/neural_kernels.h"

namespace qu {
namespace {

constexpr uint32_t kEcxOsxsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
constexpr uint32_t kEdxSse2 = 1u << 26;
constexpr uint32_t kEbxAvx2 = 1u << 5;
constexpr uint64_t kXcr0SseAndAvx = 0x6;  // XMM and YMM state saved by the system

// XGETBV faults unless OSXSAVE is set, so the caller tests that bit first. ECX = 0 selects XCR0,
// returned in two halves.
uint64_t readXcr0() {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

NeuralCpuFeatures processorFeatures() { return NeuralSimd_decodeFeatures(NeuralSimd_readCpuid()); }

std::atomic<NeuralCpuFeatureSource> gSource{processorFeatures};

}  // namespace

// The words start at zero, so a leaf the processor lacks decodes as features absent.
NeuralCpuidWords NeuralSimd_readCpuid() {
    NeuralCpuidWords words = {};
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return words;
    words.maxLeaf = a;
    if (words.maxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        words.leaf7Ebx = b;
    }
    if (words.maxLeaf >= 1) {
        __cpuid(1, a, b, c, d);
        words.leaf1Ecx = c;
        words.leaf1Edx = d;
        if (c & kEcxOsxsave) words.xcr0 = readXcr0();
    }
    return words;
}

NeuralCpuFeatures NeuralSimd_decodeFeatures(const NeuralCpuidWords& words) {
    NeuralCpuFeatures f = {};
    if (words.maxLeaf >= 7) f.avx2 = (words.leaf7Ebx & kEbxAvx2) != 0;
    if (words.maxLeaf >= 1) {
        f.sse2 = (words.leaf1Edx & kEdxSse2) != 0;
        // AVX instructions fault unless the system saves the YMM state.
        f.avx = (words.leaf1Ecx & kEcxAvx) && (words.leaf1Ecx & kEcxOsxsave) &&
                (words.xcr0 & kXcr0SseAndAvx) == kXcr0SseAndAvx;
    }
    return f;
}

// A null source is stored as processorFeatures, so the pointer is never null when called, and the
// returned value can be passed back later to restore it.
NeuralCpuFeatureSource NeuralSimd_setFeatureSource(NeuralCpuFeatureSource source) {
    return gSource.exchange(source ? source : processorFeatures);
}

NeuralCpuFeatures NeuralSimd_currentFeatures() { return gSource.load()(); }

bool NeuralSimd_chooseLevel(const NeuralCpuFeatures& features, uint32_t requested, uint32_t* level) {
    *level = 0;
    uint32_t chosen = 0;
    switch (requested) {
        case NEURAL_SIMD_AUTO:
            // Automatic choice stops at 3 even though the same flag permits 4; level 4 must be
            // requested explicitly.
            chosen = features.avx ? 3u : features.sse2 ? 2u : 1u;
            break;
        case NEURAL_SIMD_SCALAR: chosen = NEURAL_SIMD_SCALAR; break;
        // An explicit request never falls back to a lower level: without SSE2 this leaves 0 and
        // the call returns false.
        case NEURAL_SIMD_SSE2: chosen = features.sse2 ? 2u : 0u; break;
        case NEURAL_SIMD_AVX8:
        case NEURAL_SIMD_AVX16: chosen = features.avx ? requested : 0; break;
        default: break;
    }
    if (!chosen) return false;
    *level = chosen;
    return true;
}

bool NeuralSimd_selectLevel(uint32_t requested, uint32_t* level) {
    return NeuralSimd_chooseLevel(NeuralSimd_currentFeatures(), requested, level);
}

int32_t NeuralSimd_vectorWidth(uint32_t level) {
    switch (level) {
        case NEURAL_SIMD_SCALAR: return 1;
        case NEURAL_SIMD_SSE2: return 4;
        case NEURAL_SIMD_AVX8: return 8;
        case NEURAL_SIMD_AVX16: return 16;
        default: return 0;
    }
}

}  // namespace qu

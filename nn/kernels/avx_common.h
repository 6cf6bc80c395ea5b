// Helpers for the files built with AVX only. Everything here has internal
// linkage, so no AVX instruction can reach code that runs on any processor.
#pragma once

#ifndef __AVX__
#error "avx_common.h belongs to the files built with -mavx"
#endif

#include <immintrin.h>

#include <cstdint>

#define QU_AVX_INLINE __attribute__((always_inline)) inline

namespace qu {
namespace {

constexpr int32_t kAvxPrefetchFloats = 512 / 4;

QU_AVX_INLINE void avxPrefetch(const float* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p + kAvxPrefetchFloats), _MM_HINT_NTA);
}

// ((l0 + l4) + (l1 + l5)) + ((l2 + l6) + (l3 + l7))
QU_AVX_INLINE float avxLaneSum(__m256 v) {
    __m128 a = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    a = _mm_hadd_ps(a, a);
    a = _mm_hadd_ps(a, a);
    return _mm_cvtss_f32(a);
}

QU_AVX_INLINE float avxLaneMax(__m256 v) {
    __m128 a = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
    a = _mm_max_ps(a, _mm_movehl_ps(a, a));
    return _mm_cvtss_f32(a);
}

QU_AVX_INLINE __m256 avxAbs(__m256 x) { return _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }

QU_AVX_INLINE __m256 avxSignBits(__m256 x) {
    return _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u))));
}

// Lane 0 holds s, the others 0.
QU_AVX_INLINE __m256 avxFirstLane(float s) { return _mm256_set_ps(0, 0, 0, 0, 0, 0, 0, s); }

QU_AVX_INLINE float avxRsqrt(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }
QU_AVX_INLINE float avxRcp(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }

QU_AVX_INLINE int32_t avxBlocks(int32_t n, int32_t width) { return n > 0 ? (n + width - 1) / width : 0; }

}  // namespace
}  // namespace qu

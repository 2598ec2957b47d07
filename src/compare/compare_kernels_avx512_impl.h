// The AVX-512 kernels of the compare score, shared by the two levels that
// use them: included only by compare_kernels_avx512.cpp (AVX-512 F/BW/DQ/VL)
// and compare_kernels_avx512vnni.cpp (the same with VNNI), each compiled
// with exactly its level's flags (cmake/UxqSubsystem.cmake). Eight shifts
// per pass, a second's 192 means in six 512-bit vectors; 16-bit
// multiply-adds (vpmaddwd), or with VNNI fused into the accumulation
// (vpdpwssd). Everything here has internal linkage, so every object keeps
// its own copy, compiled for its own level: the linker never merges a copy
// built for one level into another.
#ifndef UXQ_COMPARE_KERNELS_AVX512_IMPL_H
#define UXQ_COMPARE_KERNELS_AVX512_IMPL_H

#include "compare/compare_kernels.h"

#include <immintrin.h>

#include <cstddef>

// GCC 12 reports the deliberately undefined vectors inside its own
// intrinsics (extracts) as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace uxq {
namespace {

uint32_t LoadSecondAvx512(const int32_t *red, const int32_t *green, const int32_t *blue,
                          int16_t *out, uint32_t *bits) {
    const int32_t *const channels[3] = {red, green, blue};
    __m512i any = _mm512_setzero_si512();
    __m512i squares = _mm512_setzero_si512();
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t *in = channels[ch];
        for (int k = 0; k < kCompareCells; k += 32) {
            const __m512i lo = _mm512_loadu_si512(in + k);
            const __m512i hi = _mm512_loadu_si512(in + k + 16);
            any = _mm512_or_si512(any, _mm512_or_si512(lo, hi));
            // The lanes come out interleaved; every second goes through the
            // same packing, so pairs still meet cell by cell.
            const __m512i words = _mm512_packs_epi32(lo, hi);
            squares = _mm512_add_epi32(squares, _mm512_madd_epi16(words, words));
            _mm512_storeu_si512(out + ch * kCompareCells + k, words);
        }
    }
    // Folded in vectors: the sums wrap like the uint32 they stand for
    // (only with means out of range, whose sums are not used).
    __m256i a8 = _mm256_or_si256(_mm512_castsi512_si256(any), _mm512_extracti64x4_epi64(any, 1));
    __m128i a = _mm_or_si128(_mm256_castsi256_si128(a8), _mm256_extracti128_si256(a8, 1));
    a = _mm_or_si128(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
    a = _mm_or_si128(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
    __m256i s8 = _mm256_add_epi32(_mm512_castsi512_si256(squares), _mm512_extracti64x4_epi64(squares, 1));
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(s8), _mm256_extracti128_si256(s8, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    *bits |= static_cast<uint32_t>(_mm_cvtsi128_si32(a));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

// The sixteen int32 lanes of each of x[0..7] added up: one total per vector,
// in order.
inline __m256i Totals8(const __m512i x[8]) {
    __m256i h[8];
    for (int s = 0; s < 8; ++s) {
        h[s] = _mm256_add_epi32(_mm512_castsi512_si256(x[s]), _mm512_extracti64x4_epi64(x[s], 1));
    }
    const __m256i h01 = _mm256_hadd_epi32(h[0], h[1]);
    const __m256i h23 = _mm256_hadd_epi32(h[2], h[3]);
    const __m256i h45 = _mm256_hadd_epi32(h[4], h[5]);
    const __m256i h67 = _mm256_hadd_epi32(h[6], h[7]);
    const __m256i h0123 = _mm256_hadd_epi32(h01, h23);
    const __m256i h4567 = _mm256_hadd_epi32(h45, h67);
    return _mm256_add_epi32(_mm256_permute2x128_si256(h0123, h4567, 0x20),
                            _mm256_permute2x128_si256(h0123, h4567, 0x31));
}

// kVnni: the multiply-adds fused into the accumulation by vpdpwssd; only
// the VNNI level's object instantiates it with true.
template <bool kVnni>
void SecondSums(const int16_t *a, uint32_t aSquares, const int16_t *b, const uint32_t *bSquares,
                const double *weights, const int32_t *flags, int32_t shifts, double *sums,
                int32_t *counts) {
    constexpr int kVectors = kCompareSecondMeans / 32;
    __m512i x[kVectors];
    for (int m = 0; m < kVectors; ++m) x[m] = _mm512_loadu_si512(a + 32 * m);
    const __m256i aSq = _mm256_set1_epi32(static_cast<int32_t>(aSquares));
    for (int32_t k = 0; k < shifts; k += 8) {
        const int16_t *y = b + static_cast<ptrdiff_t>(k) * kCompareSecondMeans;
        __m512i acc[8];
        for (int s = 0; s < 8; ++s) acc[s] = _mm512_setzero_si512();
        for (int m = 0; m < kVectors; ++m) {
            for (int s = 0; s < 8; ++s) {
                const __m512i v = _mm512_loadu_si512(y + s * kCompareSecondMeans + 32 * m);
                if (kVnni) {
                    acc[s] = _mm512_dpwssd_epi32(acc[s], x[m], v);
                } else {
                    acc[s] = _mm512_add_epi32(acc[s], _mm512_madd_epi16(x[m], v));
                }
            }
        }
        const __m256i dots = Totals8(acc);
        const __m256i pair = _mm256_sub_epi32(
            _mm256_add_epi32(aSq, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bSquares + k))),
            _mm256_add_epi32(dots, dots));
        const __m512d add = _mm512_mul_pd(_mm512_cvtepi32_pd(pair), _mm512_loadu_pd(weights + k));
        _mm512_storeu_pd(sums + k, _mm512_add_pd(_mm512_loadu_pd(sums + k), add));
        __m256i *c = reinterpret_cast<__m256i *>(counts + k);
        _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c),
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(flags + k))));
    }
}

}  // namespace
}  // namespace uxq

#endif

// AVX2 kernels of the compare score: eight shifts per pass, 16-bit
// multiply-adds (vpmaddwd) into int32 lanes.
#include "compare/compare_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>

namespace uxq {

namespace {

// Per channel, 16 int32 means per step are packed to int16 with signed saturation, so a mean above
// 32767 would be clipped; *bits still sees the unpacked values, and the caller's range check
// catches that case.
uint32_t LoadSecondAvx2(const int32_t *red, const int32_t *green, const int32_t *blue, int16_t *out,
                        uint32_t *bits) {
    const int32_t *const channels[3] = {red, green, blue};
    __m256i any = _mm256_setzero_si256();
    __m256i squares = _mm256_setzero_si256();
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t *in = channels[ch];
        for (int k = 0; k < kCompareCells; k += 16) {
            const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + k));
            const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + k + 8));
            any = _mm256_or_si256(any, _mm256_or_si256(lo, hi));
            // The lanes come out interleaved; every second goes through the
            // same packing, so pairs still meet cell by cell.
            const __m256i words = _mm256_packs_epi32(lo, hi);
            // The multiply-add of the words with themselves adds squares in pairs; with means up
            // to 2047 the total is at most 192 x 2047^2 = 804520128, which fits an int32 lane.
            squares = _mm256_add_epi32(squares, _mm256_madd_epi16(words, words));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + ch * kCompareCells + k), words);
        }
    }
    // The OR folds 256 to 128 bits, then swaps 64-bit halves, then neighbouring 32-bit lanes, so
    // lane 0 ends up holding the OR of all eight lanes.
    __m128i a = _mm_or_si128(_mm256_castsi256_si128(any), _mm256_extracti128_si256(any, 1));
    a = _mm_or_si128(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
    a = _mm_or_si128(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
    // The eight partial square sums are folded the same way, by addition.
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(squares), _mm256_extracti128_si256(squares, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    *bits |= static_cast<uint32_t>(_mm_cvtsi128_si32(a));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

// The eight int32 lanes of each of x[0..7] added up: one total per vector,
// in order.
inline __m256i Totals8(const __m256i x[8]) {
    // hadd works within each 128-bit half, so after two rounds h0123 holds the low-half totals of
    // x[0..3] in its low half and their high-half totals in its high half; the two permutes line
    // these halves up, and the sum puts x[0..3] in lanes 0..3 and x[4..7] in lanes 4..7.
    const __m256i h01 = _mm256_hadd_epi32(x[0], x[1]);
    const __m256i h23 = _mm256_hadd_epi32(x[2], x[3]);
    const __m256i h45 = _mm256_hadd_epi32(x[4], x[5]);
    const __m256i h67 = _mm256_hadd_epi32(x[6], x[7]);
    const __m256i h0123 = _mm256_hadd_epi32(h01, h23);
    const __m256i h4567 = _mm256_hadd_epi32(h45, h67);
    return _mm256_add_epi32(_mm256_permute2x128_si256(h0123, h4567, 0x20),
                            _mm256_permute2x128_si256(h0123, h4567, 0x31));
}

// Takes eight shifts per pass, so `shifts` must be a multiple of 8; b must hold that many seconds
// and the arrays that many entries.
void SecondSumsAvx2(const int16_t *a, uint32_t aSquares, const int16_t *b, const uint32_t *bSquares,
                    const double *weights, const int32_t *flags, int32_t shifts, double *sums,
                    int32_t *counts) {
    const __m256i aSq = _mm256_set1_epi32(static_cast<int32_t>(aSquares));
    for (int32_t k = 0; k < shifts; k += 8) {
        const int16_t *y = b + static_cast<ptrdiff_t>(k) * kCompareSecondMeans;
        __m256i acc[8];
        for (int s = 0; s < 8; ++s) acc[s] = _mm256_setzero_si256();
        // Twelve steps of 16 means each; one load of `a` serves all eight seconds of the pass.
        for (int m = 0; m < kCompareSecondMeans; m += 16) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + m));
            for (int s = 0; s < 8; ++s) {
                const __m256i v = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i *>(y + s * kCompareSecondMeans + m));
                acc[s] = _mm256_add_epi32(acc[s], _mm256_madd_epi16(x, v));
            }
        }
        const __m256i dots = Totals8(acc);
        // With means in range the pair is at most 804520128, below 2^31, so the signed conversion
        // to double below is exact.
        const __m256i pair = _mm256_sub_epi32(
            _mm256_add_epi32(aSq, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bSquares + k))),
            _mm256_add_epi32(dots, dots));
        // Lanes 0..3 and 4..7 become doubles; a weight of 0.0 makes a shift that does not pair add
        // +0.0.
        const __m256d lo = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(pair)),
                                         _mm256_loadu_pd(weights + k));
        const __m256d hi = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(pair, 1)),
                                         _mm256_loadu_pd(weights + k + 4));
        // Each call adds once per shift, so the sum follows the order of the calls.
        _mm256_storeu_pd(sums + k, _mm256_add_pd(_mm256_loadu_pd(sums + k), lo));
        _mm256_storeu_pd(sums + k + 4, _mm256_add_pd(_mm256_loadu_pd(sums + k + 4), hi));
        __m256i *c = reinterpret_cast<__m256i *>(counts + k);
        _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c),
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(flags + k))));
    }
}

}  // namespace

void FillCompareScoreKernelsAvx2(CompareScoreKernels &kernels) {
    kernels.loadSecond = LoadSecondAvx2;
    kernels.secondSums = SecondSumsAvx2;
}

}  // namespace uxq

#else

namespace uxq {
// Outside x86 the table keeps whatever kernels it held before.
void FillCompareScoreKernelsAvx2(CompareScoreKernels &) {}
}  // namespace uxq

#endif

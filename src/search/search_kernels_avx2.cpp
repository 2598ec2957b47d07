// AVX2 tile kernels of the search: eight offsets per vector.
#include "search/search_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// GCC 12 reports the deliberately undefined vectors inside its own
// intrinsics (gathers, extracts, shifts) as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace uxq {

namespace {

// Exact sum of the twelve squared differences of eight video entries
// against one fragment slot (f0..f2 broadcast): byte differences 0..100,
// squared and paired by vpmaddubsw (at most 20000 each), the three channels
// added as unsigned 16-bit words (at most 60000) and the two words of each
// lane added as int32.
inline __m256i SumOfSquares(const uint32_t *const video[3], int32_t e, __m256i f0, __m256i f1,
                            __m256i f2) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(video[0] + e));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(video[1] + e));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(video[2] + e));
    const __m256i d0 = _mm256_sub_epi8(_mm256_max_epu8(v0, f0), _mm256_min_epu8(v0, f0));
    const __m256i d1 = _mm256_sub_epi8(_mm256_max_epu8(v1, f1), _mm256_min_epu8(v1, f1));
    const __m256i d2 = _mm256_sub_epi8(_mm256_max_epu8(v2, f2), _mm256_min_epu8(v2, f2));
    const __m256i words = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_maddubs_epi16(d0, d0), _mm256_maddubs_epi16(d1, d1)),
        _mm256_maddubs_epi16(d2, d2));
    return _mm256_add_epi32(_mm256_srli_epi32(words, 16),
                            _mm256_and_si256(words, _mm256_set1_epi32(0xffff)));
}

template <int kGroups, bool Masked>
void Block(const SearchTile &t, int32_t k0, double *sums, int32_t *counts) {
    __m256d acc[kGroups][2];
    __m256i cnt[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        acc[g][0] = _mm256_loadu_pd(sums + k0 + 8 * g);
        acc[g][1] = _mm256_loadu_pd(sums + k0 + 8 * g + 4);
        if (Masked) cnt[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(counts + k0 + 8 * g));
    }
    const double *const roots = t.roots;
    for (int32_t a = 0; a < t.slots; ++a) {
        const __m256i f0 = _mm256_set1_epi32(static_cast<int32_t>(t.fragment[0][a]));
        const __m256i f1 = _mm256_set1_epi32(static_cast<int32_t>(t.fragment[1][a]));
        const __m256i f2 = _mm256_set1_epi32(static_cast<int32_t>(t.fragment[2][a]));
        for (int g = 0; g < kGroups; ++g) {
            const int32_t e = a + k0 + 8 * g;
            __m256i ss = SumOfSquares(t.video, e, f0, f1, f2);
            if (Masked) {
                const __m256i flags = _mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(t.videoFlags + e)));
                const __m256i take = _mm256_cmpgt_epi32(flags, _mm256_set1_epi32(t.fragmentEmpty[a]));
                ss = _mm256_and_si256(ss, take);
                cnt[g] = _mm256_sub_epi32(cnt[g], take);
            }
            // Half the roots from the table (load ports), half from
            // vsqrtpd (the divider): both correctly rounded, and together
            // faster than either alone.
            acc[g][0] = _mm256_add_pd(acc[g][0], _mm256_i32gather_pd(roots, _mm256_castsi256_si128(ss), 8));
            acc[g][1] = _mm256_add_pd(acc[g][1], _mm256_sqrt_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(ss, 1))));
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        _mm256_storeu_pd(sums + k0 + 8 * g, acc[g][0]);
        _mm256_storeu_pd(sums + k0 + 8 * g + 4, acc[g][1]);
        if (Masked) _mm256_storeu_si256(reinterpret_cast<__m256i *>(counts + k0 + 8 * g), cnt[g]);
    }
}

template <bool Masked>
void TileSums(const SearchTile &t, double *sums, int32_t *counts) {
    constexpr int kGroups = 3;
    int32_t k0 = 0;
    for (; k0 + 8 * kGroups <= t.offsets; k0 += 8 * kGroups) Block<kGroups, Masked>(t, k0, sums, counts);
    for (; k0 < t.offsets; k0 += 8) Block<1, Masked>(t, k0, sums, counts);
    if (!Masked) {
        for (int32_t k = 0; k < t.offsets; ++k) counts[k] += t.slots;
    }
}

}  // namespace

void FillSearchScoreKernelsAvx2(SearchScoreKernels &kernels) {
    kernels.tileSums = TileSums<false>;
    kernels.tileSumsMasked = TileSums<true>;
}

}  // namespace uxq

#else

namespace uxq {
void FillSearchScoreKernelsAvx2(SearchScoreKernels &) {}
}  // namespace uxq

#endif

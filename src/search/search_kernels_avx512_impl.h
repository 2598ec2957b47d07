// The AVX-512 tile kernels of the search, shared by the two levels that use
// them: included only by search_kernels_avx512.cpp (AVX-512 F/BW/DQ/VL) and
// search_kernels_avx512vnni.cpp (the same with VNNI), each compiled with
// exactly its level's flags (cmake/UxqSubsystem.cmake) and each supplying the
// sum of squares that its level may use. Everything here has internal
// linkage, so every object keeps its own copy, compiled for its own level:
// the linker never merges a copy built for one level into another.
#ifndef UXQ_SEARCH_KERNELS_AVX512_IMPL_H
#define UXQ_SEARCH_KERNELS_AVX512_IMPL_H

#include "search/search_kernels.h"

#include <immintrin.h>

// GCC 12 reports the deliberately undefined vectors inside its own
// intrinsics (gathers, extracts, shifts) as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace uxq {
namespace {

// Byte differences 0..100 of sixteen video entries against one fragment
// slot, per channel.
struct Differences {
    __m512i d[3];
};

inline Differences Differ(const uint32_t *const video[3], int32_t e, const __m512i f[3]) {
    Differences out;
    for (int c = 0; c < 3; ++c) {
        const __m512i v = _mm512_loadu_si512(video[c] + e);
        out.d[c] = _mm512_sub_epi8(_mm512_max_epu8(v, f[c]), _mm512_min_epu8(v, f[c]));
    }
    return out;
}

template <typename Squares, int kGroups, bool Masked>
void Block(const SearchTile &t, int32_t k0, double *sums, int32_t *counts) {
    __m512d acc[kGroups][2];
    __m512i cnt[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        acc[g][0] = _mm512_loadu_pd(sums + k0 + 16 * g);
        acc[g][1] = _mm512_loadu_pd(sums + k0 + 16 * g + 8);
        if (Masked) cnt[g] = _mm512_loadu_si512(counts + k0 + 16 * g);
    }
    const double *const roots = t.roots;
    const __m512i one = _mm512_set1_epi32(1);
    for (int32_t a = 0; a < t.slots; ++a) {
        const __m512i f[3] = {_mm512_set1_epi32(static_cast<int32_t>(t.fragment[0][a])),
                              _mm512_set1_epi32(static_cast<int32_t>(t.fragment[1][a])),
                              _mm512_set1_epi32(static_cast<int32_t>(t.fragment[2][a]))};
        for (int g = 0; g < kGroups; ++g) {
            const int32_t e = a + k0 + 16 * g;
            __m512i ss = Squares::Sum(Differ(t.video, e, f));
            if (Masked) {
                const __m512i flags = _mm512_cvtepu8_epi32(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.videoFlags + e)));
                const __mmask16 take =
                    _mm512_cmpgt_epi32_mask(flags, _mm512_set1_epi32(t.fragmentEmpty[a]));
                ss = _mm512_maskz_mov_epi32(take, ss);
                cnt[g] = _mm512_mask_add_epi32(cnt[g], take, cnt[g], one);
            }
            // Half the roots from the table (load ports), half from
            // vsqrtpd (the divider): both correctly rounded, and together
            // faster than either alone.
            acc[g][0] = _mm512_add_pd(acc[g][0], _mm512_i32gather_pd(_mm512_castsi512_si256(ss), roots, 8));
            acc[g][1] = _mm512_add_pd(acc[g][1], _mm512_sqrt_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(ss, 1))));
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        _mm512_storeu_pd(sums + k0 + 16 * g, acc[g][0]);
        _mm512_storeu_pd(sums + k0 + 16 * g + 8, acc[g][1]);
        if (Masked) _mm512_storeu_si512(counts + k0 + 16 * g, cnt[g]);
    }
}

template <typename Squares, bool Masked>
void TileSums(const SearchTile &t, double *sums, int32_t *counts) {
    constexpr int kGroups = 3;
    int32_t k0 = 0;
    for (; k0 + 16 * kGroups <= t.offsets; k0 += 16 * kGroups)
        Block<Squares, kGroups, Masked>(t, k0, sums, counts);
    for (; k0 < t.offsets; k0 += 16) Block<Squares, 1, Masked>(t, k0, sums, counts);
    if (!Masked) {
        for (int32_t k = 0; k < t.offsets; ++k) counts[k] += t.slots;
    }
}

}  // namespace
}  // namespace uxq

#endif

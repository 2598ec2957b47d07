// AVX-512 (F, BW, DQ, VL) tile kernels of the search: sixteen offsets per
// vector, with the sums of squares from vpmaddubsw. Compiled without VNNI:
// search_kernels_avx512vnni.cpp holds the VNNI level.
#include "search/search_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "search/search_kernels_avx512_impl.h"

namespace uxq {

namespace {

// Exact sums of the twelve squares: pairs by vpmaddubsw (at most 20000),
// channels added as unsigned words (at most 60000), words of a lane added.
struct SquaresBw {
    static inline __m512i Sum(const Differences &x) {
        const __m512i words = _mm512_add_epi16(
            _mm512_add_epi16(_mm512_maddubs_epi16(x.d[0], x.d[0]), _mm512_maddubs_epi16(x.d[1], x.d[1])),
            _mm512_maddubs_epi16(x.d[2], x.d[2]));
        return _mm512_add_epi32(_mm512_srli_epi32(words, 16),
                                _mm512_and_si512(words, _mm512_set1_epi32(0xffff)));
    }
};

}  // namespace

void FillSearchScoreKernelsAvx512(SearchScoreKernels &kernels) {
    kernels.tileSums = TileSums<SquaresBw, false>;
    kernels.tileSumsMasked = TileSums<SquaresBw, true>;
}

}  // namespace uxq

#else

namespace uxq {
void FillSearchScoreKernelsAvx512(SearchScoreKernels &) {}
}  // namespace uxq

#endif

// AVX-512 VNNI tile kernels of the search: sixteen offsets per vector, with
// the sums of squares from vpdpbusd.
#include "search/search_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "search/search_kernels_avx512_impl.h"

namespace uxq {

namespace {

// Exact sums of the twelve squares: four per vpdpbusd, added in int32.
struct SquaresVnni {
    static inline __m512i Sum(const Differences &x) {
        __m512i ss = _mm512_dpbusd_epi32(_mm512_setzero_si512(), x.d[0], x.d[0]);
        ss = _mm512_dpbusd_epi32(ss, x.d[1], x.d[1]);
        return _mm512_dpbusd_epi32(ss, x.d[2], x.d[2]);
    }
};

}  // namespace

void FillSearchScoreKernelsAvx512Vnni(SearchScoreKernels &kernels) {
    kernels.tileSums = TileSums<SquaresVnni, false>;
    kernels.tileSumsMasked = TileSums<SquaresVnni, true>;
}

}  // namespace uxq

#else

namespace uxq {
void FillSearchScoreKernelsAvx512Vnni(SearchScoreKernels &) {}
}  // namespace uxq

#endif

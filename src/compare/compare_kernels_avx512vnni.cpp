// AVX-512 VNNI kernels of the compare score: multiply-adds fused into the
// accumulation by vpdpwssd.
#include "compare/compare_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "compare/compare_kernels_avx512_impl.h"

namespace uxq {

void FillCompareScoreKernelsAvx512Vnni(CompareScoreKernels &kernels) {
    kernels.loadSecond = LoadSecondAvx512;
    kernels.secondSums = SecondSums<true>;
}

}  // namespace uxq

#else

namespace uxq {
void FillCompareScoreKernelsAvx512Vnni(CompareScoreKernels &) {}
}  // namespace uxq

#endif

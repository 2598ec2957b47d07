// AVX-512 (F, BW, DQ, VL) kernels of the compare score: multiply-adds by
// vpmaddwd. Compiled without VNNI: compare_kernels_avx512vnni.cpp holds the
// VNNI level.
#include "compare/compare_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "compare/compare_kernels_avx512_impl.h"

namespace uxq {

void FillCompareScoreKernelsAvx512(CompareScoreKernels &kernels) {
    kernels.loadSecond = LoadSecondAvx512;
    kernels.secondSums = SecondSums<false>;
}

}  // namespace uxq

#else

namespace uxq {
void FillCompareScoreKernelsAvx512(CompareScoreKernels &) {}
}  // namespace uxq

#endif

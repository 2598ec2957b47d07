// Kernels of the compare score: for a run of shifts, each shift's sum of
// pair sums (added in ascending order of the first payload's seconds, as the
// score needs them) and its number of compared pairs.
//
// The work goes second by second through the first payload, each second
// against all the shifts of the run, so both payloads stream through once.
// The second payload's seconds of the current window are kept as int16 in a
// small ring that stays in the first-level cache, each second's 192 means in
// the order red 0..63, green 0..63, blue 0..63. With every mean in
// 0 .. kCompareKernelMeanMax a pair's sum of squared differences,
// sum(a^2) + sum(b^2) - 2 sum(a b), is exact int32 arithmetic (16-bit
// multiply-adds), its conversion to double is exact and so equals the double
// sum of the plain loop. A run that meets a mean outside that range goes to
// the exact general path instead.
#ifndef UXQ_COMPARE_KERNELS_H
#define UXQ_COMPARE_KERNELS_H

#include <cstdint>

#include "compare/compare_payload.h"

namespace uxq {

// Means per second as the kernels hold them: 64 cells x 3 channels.
constexpr int32_t kCompareSecondMeans = 3 * kCompareCells;
// The means the integer kernels take: 0 .. kCompareKernelMeanMax. Any bit
// outside this mask in a mean sends the run to the general path.
constexpr int32_t kCompareKernelMeanMax = 2047;
// The kernels take shifts in groups of this many (the window is padded).
constexpr int32_t kCompareShiftGroup = 16;
// Shifts one call of CompareShiftSums covers at most. Its working memory
// (the ring of the window's seconds, stored twice, and their squares,
// weights and flags) is a fixed block on the stack of about 50 KiB for this
// many, so a score allocates nothing; longer ranges go in runs of this many.
constexpr int32_t kCompareKernelShifts = 64;

// Converts one second's means (64 values from each channel's block) into
// out[0..191] as int16 and returns the sum of their squares (as uint32,
// exact while the means are in range). ORs every mean, as uint32, into
// *bits, so the caller can see whether all of them were in range.
using CompareLoadSecondFn = uint32_t (*)(const int32_t *red, const int32_t *green,
                                         const int32_t *blue, int16_t *out, uint32_t *bits);

// One second `a` of the first payload against `shifts` consecutive seconds
// of the second payload (`b`, 192 int16 each, one after the other; a
// multiple of kCompareShiftGroup of them): for each k,
//   pair = aSquares + bSquares[k] - 2 x dot(a, b + 192 k)   (as uint32)
//   sums[k] = sums[k] + double(pair) * weights[k]
//   counts[k] += flags[k]
// where weights[k] is 0.0625 for a second that pairs and 0.0 for one that
// does not (its pair then adds +0.0 and changes nothing), and flags[k] 1
// or 0 alike.
using CompareSecondSumsFn = void (*)(const int16_t *a, uint32_t aSquares, const int16_t *b,
                                     const uint32_t *bSquares, const double *weights,
                                     const int32_t *flags, int32_t shifts, double *sums,
                                     int32_t *counts);

struct CompareScoreKernels {
    CompareLoadSecondFn loadSecond;
    CompareSecondSumsFn secondSums;
};

// The kernels for a set of CPU features (see platform/cpu_features.h); one
// table per level, built once.
const CompareScoreKernels &CompareScoreKernelsFor(uint32_t features);

// For the shifts firstShift + k, k = 0 .. shifts - 1 (1 to
// kCompareKernelShifts): sums[k] = the sum, in ascending order of the first
// payload's seconds i, of PairSum(i, i + shift) x 0.0625 over the pairs
// inside both payloads with frames on both sides, and counts[k] = their
// number. sums and counts hold at least `shifts` rounded up to
// kCompareShiftGroup entries (the ones past `shifts` receive whatever the
// kernels compute there). Allocates nothing: its working memory is a fixed
// block on the stack. Seconds without frames are never read. Returns false,
// leaving sums and counts unspecified, when a mean that the run reads lies
// outside 0 .. kCompareKernelMeanMax (or `shifts` is not 1 to
// kCompareKernelShifts); the caller then uses CompareShiftSumsExact.
bool CompareShiftSums(const CompareScoreKernels &kernels, const ComparePayloadView &a,
                      const ComparePayloadView &b, int64_t firstShift, int32_t shifts,
                      double *sums, int32_t *counts);

// The same sums for any means, in double arithmetic in the defined order
// (exact wherever the order matters).
void CompareShiftSumsExact(const ComparePayloadView &a, const ComparePayloadView &b,
                           int64_t firstShift, int32_t shifts, double *sums, int32_t *counts);

// The plain C++ kernels, used by the portable level where no SSE2 is
// available; exposed so that the tests run them on every machine.
const CompareScoreKernels &CompareScoreKernelsGeneric();

// Filled in by the instruction-set files (no-ops where they do not apply).
void FillCompareScoreKernelsAvx2(CompareScoreKernels &kernels);
void FillCompareScoreKernelsAvx512(CompareScoreKernels &kernels);
void FillCompareScoreKernelsAvx512Vnni(CompareScoreKernels &kernels);

}  // namespace uxq

#endif

#include "compare/compare_scoring.h"

#include <algorithm>
#include <cstddef>

#include "compare/compare_kernels.h"
#include "compare/compare_payload.h"
#include "platform/cpu_features.h"

namespace uxq {

namespace {

constexpr double kNoScore = 10000.0;

}  // namespace

double CompareFingerprints(const int32_t *firstData, uint32_t firstSize,
                           const int32_t *secondData, uint32_t secondSize, int32_t maxShift) {
    const uint32_t nA = firstSize / kCompareSecondBytes;
    const uint32_t nB = secondSize / kCompareSecondBytes;
    if (maxShift < 0 || nA == 0 || nB == 0 || firstData == nullptr || secondData == nullptr) {
        return kNoScore;
    }
    const ComparePayloadView a = ComparePayloadOf(firstData, nA);
    const ComparePayloadView b = ComparePayloadOf(secondData, nB);

    // Shifts below -(nA - 1) or above nB - 1 pair no second: skip them, so a
    // huge maxShift costs nothing.
    const int64_t lowest = std::max(-static_cast<int64_t>(maxShift), 1 - static_cast<int64_t>(nA));
    const int64_t highest = std::min(static_cast<int64_t>(maxShift), static_cast<int64_t>(nB) - 1);

    // The shifts go to the kernels in runs of at most kCompareKernelShifts,
    // whose working memory is on the stack (nothing is allocated); once a
    // run meets means outside the kernels' range, the rest use the exact
    // general path.
    const CompareScoreKernels &kernels = CompareScoreKernelsFor(CpuFeatures());
    bool fast = true;
    double sums[kCompareKernelShifts];
    int32_t counts[kCompareKernelShifts];

    double best = kNoScore;
    for (int64_t first = lowest; first <= highest; first += kCompareKernelShifts) {
        const auto shifts = static_cast<int32_t>(std::min<int64_t>(highest - first + 1, kCompareKernelShifts));
        if (fast) {
            fast = CompareShiftSums(kernels, a, b, first, shifts, sums, counts);
        }
        if (!fast) {
            CompareShiftSumsExact(a, b, first, shifts, sums, counts);
        }
        for (int32_t k = 0; k < shifts; ++k) {
            if (counts[k] != 0) {
                const double score = (sums[k] / 100.0) / static_cast<double>(counts[k]);
                if (score <= best) {
                    best = score;
                }
            }
        }
    }
    return best;
}

}  // namespace uxq

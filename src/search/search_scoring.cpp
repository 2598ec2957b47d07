#include "search/search_scoring.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>

#include "platform/cpu_features.h"
#include "search/search_kernels.h"
#include "search/search_payload.h"

namespace uxq {

int32_t SearchFingerprints(const int32_t *fragmentData, int32_t fragmentSize, int32_t startSlot,
                           const int32_t *videoData, int32_t videoSize, int32_t startSecond,
                           double *outDiff, int32_t maxDiff) {
    const int64_t nA = std::max<int32_t>(fragmentSize, 0) / kSearchSlotBytes;
    const int64_t nB = std::max<int32_t>(videoSize, 0) / kSearchSlotBytes;
    if ((nA > 0 && fragmentData == nullptr) || (nB > 0 && videoData == nullptr)) {
        *outDiff = DBL_MAX;
        return INT32_MAX;
    }
    if (nA == 0 || nB == 0) {
        *outDiff = DBL_MAX;
        return INT32_MAX;
    }
    const int64_t half = nA / 2;
    const int64_t firstSlot = std::max<int32_t>(startSlot, 0);
    const SearchPayloadView fragment = SearchPayloadOf(fragmentData, nA);
    const SearchPayloadView video = SearchPayloadOf(videoData, nB);

    // Offsets outside -(nA - 1) .. nB - 1 pair no slots and have no score,
    // so the sweep is limited to the offsets that can pair.
    const int64_t firstOffset = std::max<int64_t>(
        kSearchSlotsPerSecond * static_cast<int64_t>(startSecond) - half, -(nA - 1));
    const int64_t lastOffset = std::min<int64_t>(nB - half - 1, nB - 1);

    // Each offset's ordered sum of slot distances and count come from the
    // kernels, a run of offsets at a time; the offsets are then taken in
    // ascending order.
    const SearchScoreKernels &kernels = SearchScoreKernelsFor(CpuFeatures());
    double sums[kSearchKernelOffsets];
    int32_t counts[kSearchKernelOffsets];
    double best = DBL_MAX;
    int64_t position = 0;
    for (int64_t d0 = firstOffset; d0 <= lastOffset; d0 += kSearchKernelOffsets) {
        const int32_t run = static_cast<int32_t>(std::min<int64_t>(kSearchKernelOffsets, lastOffset - d0 + 1));
        SearchOffsetSums(kernels, fragment, firstSlot, video, d0, run, sums, counts);
        for (int32_t k = 0; k < run; ++k) {
            if (counts[k] == 0) continue;
            const double score = sums[k] * 100.0 / static_cast<double>(counts[k]);
            if (score < best) {
                best = score;
                position = d0 + k >= 0 ? d0 + k : 0;
            }
        }
    }

    if (static_cast<double>(maxDiff) > best) {
        *outDiff = best;
        return static_cast<int32_t>(position / kSearchSlotsPerSecond);
    }
    *outDiff = DBL_MAX;
    return INT32_MAX;
}

}  // namespace uxq

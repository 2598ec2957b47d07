#include "search/search_scoring.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>

#include "search/search_payload.h"

namespace uxq {

namespace {

// Euclidean distance of the twelve shares of fragment slot i and video slot
// j, summed in the order red q0..q3, green q0..q3, blue q0..q3.
inline double SlotDistance(const SearchPayloadView &a, int64_t i, const SearchPayloadView &b,
                           int64_t j) {
    const int32_t *const blocksA[3] = {a.shares[0] + kSearchQuadrants * i,
                                       a.shares[1] + kSearchQuadrants * i,
                                       a.shares[2] + kSearchQuadrants * i};
    const int32_t *const blocksB[3] = {b.shares[0] + kSearchQuadrants * j,
                                       b.shares[1] + kSearchQuadrants * j,
                                       b.shares[2] + kSearchQuadrants * j};
    double sumOfSquares = 0.0;
    for (int channel = 0; channel < 3; ++channel) {
        for (int q = 0; q < 4; ++q) {
            const double d = static_cast<double>(static_cast<int64_t>(blocksA[channel][q]) -
                                                 static_cast<int64_t>(blocksB[channel][q]));
            sumOfSquares += d * d;
        }
    }
    return std::sqrt(sumOfSquares);
}

}  // namespace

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

    double best = DBL_MAX;
    int64_t position = 0;
    for (int64_t d = firstOffset; d <= lastOffset; ++d) {
        const int64_t iBegin = std::max<int64_t>(firstSlot, -d);
        const int64_t iEnd = std::min<int64_t>(nA, nB - d);
        double sum = 0.0;
        int32_t count = 0;
        for (int64_t i = iBegin; i < iEnd; ++i) {
            const int64_t j = i + d;
            if (fragment.counts[i] == 0 && video.counts[j] == 0) continue;
            sum += SlotDistance(fragment, i, video, j);
            ++count;
        }
        if (count == 0) continue;
        const double score = sum * 100.0 / static_cast<double>(count);
        if (score < best) {
            best = score;
            position = d >= 0 ? d : 0;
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

// Locating one search payload inside another.
#ifndef UXQ_SEARCH_SCORING_H
#define UXQ_SEARCH_SCORING_H

#include <cstdint>

namespace uxq {

// Returns the whole second of the video at which the best placement of the
// fragment begins, or INT32_MAX when no placement scores below maxDiff; the
// best score (or DBL_MAX) goes to *outDiff.
int32_t SearchFingerprints(const int32_t *fragmentData, int32_t fragmentSize, int32_t startSlot,
                           const int32_t *videoData, int32_t videoSize, int32_t startSecond,
                           double *outDiff, int32_t maxDiff);

}  // namespace uxq

#endif

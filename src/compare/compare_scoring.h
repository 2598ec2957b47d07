// Scoring two compare payloads over a range of time shifts.
#ifndef UXQ_COMPARE_SCORING_H
#define UXQ_COMPARE_SCORING_H

#include <cstdint>

namespace uxq {

// Lowest score over shifts -maxShift .. maxShift, at most 10000.0.
double CompareFingerprints(const int32_t *firstData, uint32_t firstSize,
                           const int32_t *secondData, uint32_t secondSize, int32_t maxShift);

}  // namespace uxq

#endif

// The search accumulator: timestamped frames into 100-ms slots of quadrant
// brightness shares, built into a search payload.
#ifndef UXQ_SEARCH_ACCUMULATOR_H
#define UXQ_SEARCH_ACCUMULATOR_H

#include <cstdint>

#include "search/search_payload.h"
#include "uxq.h"

namespace uxq {

// Allocates and zeroes an array for `seconds` seconds (one value for zero
// seconds, so the record still owns an array) and unsets the anchor. With
// `seconds` out of range, or when memory is short, the record holds no array
// and SlotCount 0.
void SearchAccumulator_Init(int32_t seconds, UXQSearch *search);

// Adds one frame; 1 when added, 0 when refused (no buffer, a zero side or
// stride) or when its slot lies outside the record.
int32_t SearchAccumulator_AddFrame(const uint8_t *buffer, int32_t width, int32_t height,
                                   int32_t stride, double timestamp, UXQSearch *search);

// Averages the slots, computes running totals, reports the size in bytes and
// returns the record's own array.
int32_t *SearchAccumulator_Build(int32_t *outSize, UXQSearch *search);

// Releases the array and leaves the record without one (pointers NULL,
// SlotCount 0); does nothing more on a record without an array.
void SearchAccumulator_Clear(UXQSearch *search);

}  // namespace uxq

#endif

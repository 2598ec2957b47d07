// The compare accumulator: timestamped frames into one-second slots of 8 x 8
// cells (brightness shares and means per channel), built into a compare
// payload.
#ifndef UXQ_COMPARE_ACCUMULATOR_H
#define UXQ_COMPARE_ACCUMULATOR_H

#include <cstdint>

#include "compare/compare_payload.h"
#include "uxq.h"

namespace uxq {

// Allocates and zeroes an array for `seconds` seconds (one value for zero
// seconds, so the record still owns an array) and unsets the anchor. With
// `seconds` out of range, or when memory is short, the record holds no array
// and SecondCount 0. The working sums are left as they are.
void CompareAccumulator_Init(int32_t seconds, UXQCompare *compare);

// Adds one frame; 0 when refused (no buffer, a zero side or stride, fewer
// than 64 pixels or a size the cell arithmetic cannot take), otherwise 1,
// also when the frame is dropped because its second lies outside the record.
int32_t CompareAccumulator_AddFrame(const uint8_t *buffer, int32_t width, int32_t height,
                                    int32_t stride, double timestamp, UXQCompare *compare);

// Averages the seconds, reports the size in bytes and returns the record's
// own array.
int32_t *CompareAccumulator_Build(int32_t *outSize, UXQCompare *compare);

// Releases the array and leaves the record without one (pointers NULL,
// SecondCount 0); does nothing more on a record without an array.
void CompareAccumulator_Clear(UXQCompare *compare);

}  // namespace uxq

#endif

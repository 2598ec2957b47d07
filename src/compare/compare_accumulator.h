// The compare accumulator: timestamped frames into one-second slots of 8 x 8
// cells (brightness shares and means per channel), built into a compare
// payload.
#ifndef UXQ_COMPARE_ACCUMULATOR_H
#define UXQ_COMPARE_ACCUMULATOR_H

#include <cstdint>

#include "compare/compare_payload.h"
#include "uxq.h"

namespace uxq {


void CompareAccumulator_Init(int32_t seconds, UXQCompare *compare);
int32_t CompareAccumulator_AddFrame(const uint8_t *buffer, int32_t width, int32_t height,
                                    int32_t stride, double timestamp, UXQCompare *compare);
int32_t *CompareAccumulator_Build(int32_t *outSize, UXQCompare *compare);
// Releases the array and leaves the record without one (pointers NULL,
// SecondCount 0); does nothing more on a record without an array.
void CompareAccumulator_Clear(UXQCompare *compare);

}  // namespace uxq

#endif

// Ignore areas: parts of the picture that the search extraction blanks to
// black in every frame before it is measured.
#ifndef UXQ_EXTRACTION_IGNORE_AREAS_H
#define UXQ_EXTRACTION_IGNORE_AREAS_H

#include <cstdint>

#include "uxq.h"

namespace uxq {

constexpr int kIgnoredAreaCount = 10;

// An area counts when at least one of its members is above zero.
bool AreaCounts(const UXQRect &area);
bool AnyAreaCounts(const UXQRect (&areas)[kIgnoredAreaCount]);

// Sets columns Left .. Right-1 of rows Top .. Bottom-1 to black, clipped to
// the frame of width x height pixels whose rows lie `stride` bytes apart
// (stride at least 3 x width); nothing outside the frame is written.
void BlankArea(const UXQRect &area, uint8_t *buffer, int32_t width, int32_t height,
               int32_t stride);

}  // namespace uxq

#endif

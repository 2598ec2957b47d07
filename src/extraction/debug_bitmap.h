// The debug bitmap: the frame as the search extraction measures it, after
// its ignore areas are blanked.
#ifndef UXQ_EXTRACTION_DEBUG_BITMAP_H
#define UXQ_EXTRACTION_DEBUG_BITMAP_H

#include <cstdint>

namespace uxq {

// Name of the bitmap, in the working directory.
constexpr const char *kDebugBitmapName = "test.bmp";

// Writes a 24-bit BMP: headers for width x height, then the buffer's
// height rows of `stride` bytes as they lie (so the first row is the
// picture's bottom row). Failures are silent.
void WriteDebugBitmap(const char *path, const uint8_t *buffer, int32_t width, int32_t height,
                      int32_t stride);

}  // namespace uxq

#endif

/*
 * Decides which caller-given rectangles count, and blanks each one that counts to black in a
 * 24-bit frame, clipped to the frame's bounds.
 */
#include "extraction/ignore_areas.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace uxq {

bool AreaCounts(const UXQRect &area) {
    return area.Left > 0 || area.Right > 0 || area.Bottom > 0 || area.Top > 0;
}

bool AnyAreaCounts(const UXQRect (&areas)[kIgnoredAreaCount]) {
    return std::any_of(std::begin(areas), std::end(areas), AreaCounts);
}

void BlankArea(const UXQRect &area, uint8_t *buffer, int32_t width, int32_t height,
               int32_t stride) {
    // An empty or inverted row range writes nothing, even for an area that counts.
    if (area.Top >= area.Bottom) return;
    // A caller's area may reach past the frame; only the part inside is blanked.
    const int32_t top = std::max(area.Top, 0);
    const int32_t bottom = std::min(area.Bottom, height);
    const int32_t left = std::max(area.Left, 0);
    const int32_t right = std::min(area.Right, width);
    if (left >= right) return;
    // Three bytes per pixel: Left -5 and Right 4 in a 10-wide frame clear columns 0..3, which is
    // 12 bytes per row.
    const size_t bytes = static_cast<size_t>(right - left) * 3;
    for (int32_t row = top; row < bottom; ++row) {
        std::memset(buffer + static_cast<ptrdiff_t>(row) * stride + static_cast<ptrdiff_t>(left) * 3,
                    0, bytes);
    }
}

}  // namespace uxq

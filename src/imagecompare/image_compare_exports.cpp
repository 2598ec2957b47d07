// Exported image comparison.
#include <limits>

#include "imagecompare/image_compare.h"
#include "uxq.h"

extern "C" UXQ_API double UXQImageCompare_Compare(const uint8_t *image1, int32_t rows1, int32_t cols1,
                                                  const uint8_t *image2, int32_t rows2, int32_t cols2) {
    // OpenCV raises on failure (memory exhausted among others); the C
    // interface has no error code, so such a failure comes back as NaN.
    try {
        return uxq::CompareImages(image1, rows1, cols1, image2, rows2, cols2);
    } catch (...) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

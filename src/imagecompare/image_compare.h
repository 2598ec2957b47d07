// PSNR and mean SSIM of two equal-sized 3-channel 8-bit pictures.
#ifndef UXQ_IMAGE_COMPARE_H
#define UXQ_IMAGE_COMPARE_H

#include <cstdint>

#include <opencv2/core.hpp>

namespace uxq {

double CompareImages(const uint8_t *image1, int32_t rows1, int32_t cols1,
                     const uint8_t *image2, int32_t rows2, int32_t cols2);
double ComputePsnr(const cv::Mat &matrix1, const cv::Mat &matrix2);
cv::Scalar ComputeMeanSsim(const cv::Mat &matrix1, const cv::Mat &matrix2);

}  // namespace uxq

#endif

// Image comparison: PSNR first, mean SSIM only for pictures that are
// different enough to be worth it.
#include "imagecompare/image_compare.h"

#include <cmath>
#include <ios>
#include <iostream>
#include <sstream>
#include <string>

#include <opencv2/core.hpp>

namespace uxq {
namespace {

// Writes the PSNR, fixed with three decimals, then "dB". The text is made in
// a stream of the call's own, in the locale of std::cout and with its flags
// (the float field forced to fixed, so a host's `scientific` cannot turn it
// into hexfloat), and reaches std::cout in one unformatted write. std::cout's
// state is only read, never set, not even for a moment: other threads may
// compare pictures or print their own numbers at the same time. Its field
// width is not used, since using it means resetting it.
void WritePsnr(double psnr) {
    std::ostringstream text;
    text.imbue(std::cout.getloc());
    text.flags((std::cout.flags() & ~std::ios_base::floatfield) | std::ios_base::fixed);
    text.precision(3);
    text << psnr << "dB";
    const std::string written = text.str();
    std::cout.write(written.data(), static_cast<std::streamsize>(written.size()));
}

bool IsReadablePicture(const uint8_t *image, int32_t rows, int32_t cols) {
    if (rows < 0 || cols < 0) return false;
    return image != nullptr || rows == 0 || cols == 0;
}

}  // namespace

double CompareImages(const uint8_t *image1, int32_t rows1, int32_t cols1,
                     const uint8_t *image2, int32_t rows2, int32_t cols2) {
    if (rows1 != rows2 || cols1 != cols2) return 0.0;
    // OpenCV would read through a null pointer or reject a negative size
    // with an exception; neither picture is usable, so answer as for a
    // mismatch, before anything is read or written.
    if (!IsReadablePicture(image1, rows1, cols1) || !IsReadablePicture(image2, rows2, cols2)) {
        return 0.0;
    }

    // Headers over the caller's rows: nothing is copied, nothing is owned.
    const cv::Mat matrix1(rows1, cols1, CV_8UC3, const_cast<uint8_t *>(image1), cv::Mat::AUTO_STEP);
    const cv::Mat matrix2(rows2, cols2, CV_8UC3, const_cast<uint8_t *>(image2), cv::Mat::AUTO_STEP);

    const double psnr = ComputePsnr(matrix1, matrix2);
    WritePsnr(psnr);

    if (psnr < 35.0) {
        if (psnr == 0.0) return 1.0;  // identical pictures
        const cv::Scalar m = ComputeMeanSsim(matrix1, matrix2);
        return ((m[1] + m[2]) + m[0]) / 3.0;
    }
    return 0.0;
}

double ComputePsnr(const cv::Mat &matrix1, const cv::Mat &matrix2) {
    // One matrix holds the differences, then their floats, then their squares.
    cv::Mat d;
    cv::absdiff(matrix1, matrix2, d);
    d.convertTo(d, CV_32F, 1.0, 0.0);
    d = d.mul(d, 1.0);

    const cv::Scalar s = cv::sum(d);
    const double sse = (s[0] + s[1]) + s[2];
    if (sse <= 1e-10) return 0.0;

    const double count = static_cast<double>(matrix1.channels() * matrix1.total());
    const double mse = sse / count;
    return 10.0 * std::log10(65025.0 / mse);
}

}  // namespace uxq

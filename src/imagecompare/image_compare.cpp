// Image comparison: PSNR first, mean SSIM only for pictures that are
// different enough to be worth it.
#include "imagecompare/image_compare.h"

#include <cmath>
#include <ios>
#include <iostream>

#include <opencv2/core.hpp>

namespace uxq {
namespace {

// Writes with fixed notation and three decimals, then hands the stream back
// to the host as it was: a library must not change how the host's later
// numbers are printed.
class StreamFormatGuard {
public:
    explicit StreamFormatGuard(std::ostream &stream)
        : stream_(stream), flags_(stream.flags()), precision_(stream.precision()) {}
    ~StreamFormatGuard() {
        stream_.flags(flags_);
        stream_.precision(precision_);
    }
    StreamFormatGuard(const StreamFormatGuard &) = delete;
    StreamFormatGuard &operator=(const StreamFormatGuard &) = delete;

private:
    std::ostream &stream_;
    std::ios_base::fmtflags flags_;
    std::streamsize precision_;
};

void WritePsnr(std::ostream &stream, double psnr) {
    StreamFormatGuard guard(stream);
    // Mask the float field so a host's `scientific` cannot turn this into
    // hexfloat; the other flags are left as the host set them.
    stream.setf(std::ios_base::fixed, std::ios_base::floatfield);
    stream.precision(3);
    stream << psnr << "dB";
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
    WritePsnr(std::cout, psnr);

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

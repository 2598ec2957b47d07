// Mean structural similarity per channel, on raw 0..255 values.
#include "imagecompare/image_compare.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace uxq {
namespace {

// (0.01 * 255)^2 and (0.03 * 255)^2, written out so they are the exact
// decimal constants rather than run-time products.
constexpr double kC1 = 6.5025;
constexpr double kC2 = 58.5225;

const cv::Size kWindow(11, 11);
constexpr double kSigma = 1.5;

void Blur(const cv::Mat &source, cv::Mat &destination) {
    cv::GaussianBlur(source, destination, kWindow, kSigma, 0.0, cv::BORDER_REFLECT_101);
}

}  // namespace

cv::Scalar ComputeMeanSsim(const cv::Mat &matrix1, const cv::Mat &matrix2) {
    cv::Mat x, y;
    matrix1.convertTo(x, CV_32F, 1.0, 0.0);
    matrix2.convertTo(y, CV_32F, 1.0, 0.0);

    cv::Mat y2 = y.mul(y, 1.0);
    cv::Mat x2 = x.mul(x, 1.0);
    cv::Mat xy = x.mul(y, 1.0);

    cv::Mat muX, muY;
    Blur(x, muX);
    Blur(y, muY);

    cv::Mat muX2 = muX.mul(muX, 1.0);
    cv::Mat muY2 = muY.mul(muY, 1.0);
    cv::Mat muXmuY = muX.mul(muY, 1.0);

    cv::Mat sigmaX2, sigmaY2, sigmaXY;
    Blur(x2, sigmaX2);
    cv::subtract(sigmaX2, muX2, sigmaX2, cv::noArray(), -1);
    Blur(y2, sigmaY2);
    cv::subtract(sigmaY2, muY2, sigmaY2, cv::noArray(), -1);
    Blur(xy, sigmaXY);
    cv::subtract(sigmaXY, muXmuY, sigmaXY, cv::noArray(), -1);

    // The constants shift every element of every channel. These are the
    // calls OpenCV makes for "2 * A + Scalar(C)" and "A + B + Scalar(C)";
    // written out, they do not depend on how future OpenCV versions treat
    // scalars in multi-channel expressions (which it warns about on stderr),
    // and cv::add with Scalar(C) would shift channel 0 only.
    cv::Mat factor1, factor2, factor3;
    muXmuY.convertTo(factor1, CV_32F, 2.0, kC1);
    sigmaXY.convertTo(factor2, CV_32F, 2.0, kC2);
    factor3 = factor1.mul(factor2, 1.0);

    cv::addWeighted(muX2, 1.0, muY2, 1.0, kC1, factor1);
    cv::addWeighted(sigmaX2, 1.0, sigmaY2, 1.0, kC2, factor2);
    factor1 = factor1.mul(factor2, 1.0);

    cv::Mat ssimMap;
    cv::divide(factor3, factor1, ssimMap, 1.0, -1);
    return cv::mean(ssimMap, cv::noArray());
}

}  // namespace uxq

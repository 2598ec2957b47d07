// Tests of the mean structural similarity against a plain double-precision
// reference and against the same steps written as OpenCV matrix expressions.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "imagecompare/image_compare.h"
#include "support/pictures.h"

namespace {

using uxqtest::Picture;
using uxqtest::RandomPicture;

// Keep the luminance and contrast fractions finite where means or variances are zero; a uniform 0
// against a uniform 10 gives 6.5025 / (100 + 6.5025), about 0.06105, as checked below.
constexpr double kC1 = 6.5025;
constexpr double kC2 = 58.5225;

// ---------------------------------------------------------------------------
// Plain reference: one channel at a time, in double, 11-tap Gaussian with
// sigma 1.5 and mirrored borders (edge pixel not repeated).

int Mirror(int p, int length) {
    // A one-pixel plane must be caught here: with length 1 the reflection 2 * length - 2 - p maps
    // p = 1 to -1 and back to 1, so the loop would never end.
    if (length == 1) return 0;
    while (p < 0 || p >= length) p = p < 0 ? -p : 2 * length - 2 - p;
    return p;
}

// Weights exp(-x² / 4.5) for x from -5 to 5, divided by their sum so they total 1 and a uniform
// plane blurs to itself.
std::vector<double> GaussianTaps() {
    std::vector<double> taps(11);
    double total = 0.0;
    for (int i = 0; i < 11; ++i) {
        const double x = i - 5;
        taps[i] = std::exp(-x * x / (2.0 * 1.5 * 1.5));
        total += taps[i];
    }
    for (double &tap : taps) tap /= total;
    return taps;
}

using Plane = std::vector<double>;  // rows * cols

// Separable blur: rows first into `across`, then columns from `across`, both with mirrored
// indices, in double without rounding.
Plane Blur(const Plane &in, int rows, int cols) {
    static const std::vector<double> taps = GaussianTaps();
    Plane across(in.size()), out(in.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double sum = 0.0;
            for (int k = -5; k <= 5; ++k) sum += taps[k + 5] * in[r * cols + Mirror(c + k, cols)];
            across[r * cols + c] = sum;
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double sum = 0.0;
            for (int k = -5; k <= 5; ++k) sum += taps[k + 5] * across[Mirror(r + k, rows) * cols + c];
            out[r * cols + c] = sum;
        }
    return out;
}

// Channel `channel` of pixel i sits at byte i * 3 + channel; `b` must have the rows and columns of
// `a`, since only a's are read.
double ReferenceChannel(const Picture &a, const Picture &b, int channel) {
    const int rows = a.rows, cols = a.cols;
    Plane x(rows * cols), y(rows * cols), xx(rows * cols), yy(rows * cols), xy(rows * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int i = r * cols + c;
            x[i] = a.bytes[i * 3 + channel];
            y[i] = b.bytes[i * 3 + channel];
            xx[i] = x[i] * x[i];
            yy[i] = y[i] * y[i];
            xy[i] = x[i] * y[i];
        }
    // Blurs the five planes: the two means and the three second moments.
    const Plane muX = Blur(x, rows, cols), muY = Blur(y, rows, cols);
    const Plane bxx = Blur(xx, rows, cols), byy = Blur(yy, rows, cols), bxy = Blur(xy, rows, cols);
    double total = 0.0;
    for (int i = 0; i < rows * cols; ++i) {
        // Variances and covariance come as the blurred product minus the product of the blurred
        // means.
        const double varX = bxx[i] - muX[i] * muX[i];
        const double varY = byy[i] - muY[i] * muY[i];
        const double cov = bxy[i] - muX[i] * muY[i];
        total += ((2 * muX[i] * muY[i] + kC1) * (2 * cov + kC2)) /
                 ((muX[i] * muX[i] + muY[i] * muY[i] + kC1) * (varX + varY + kC2));
    }
    // The channel's result is the plain average of the per-pixel values.
    return total / (rows * cols);
}

// ---------------------------------------------------------------------------
// The same sequence written with OpenCV's matrix expressions, whose scalar
// terms shift every channel; the library's explicit calls must agree with it
// to the last bit.

cv::Scalar ExpressionSsim(const cv::Mat &m1, const cv::Mat &m2) {
    // Steps in the order the library is expected to take them, since reordering float additions or
    // products would break the exact equality checked below.
    const cv::Size window(11, 11);
    cv::Mat x, y, muX, muY, sX2, sY2, sXY;
    // Float here, unlike the double reference, so that reference is only matched within 1e-5.
    m1.convertTo(x, CV_32F, 1.0, 0.0);
    m2.convertTo(y, CV_32F, 1.0, 0.0);
    const cv::Mat y2 = y.mul(y, 1.0);
    const cv::Mat x2 = x.mul(x, 1.0);
    const cv::Mat xy = x.mul(y, 1.0);
    // BORDER_REFLECT_101 mirrors without repeating the edge, as Mirror does; sigmaY 0 takes
    // sigmaX.
    cv::GaussianBlur(x, muX, window, 1.5, 0.0, cv::BORDER_REFLECT_101);
    cv::GaussianBlur(y, muY, window, 1.5, 0.0, cv::BORDER_REFLECT_101);
    const cv::Mat muX2 = muX.mul(muX, 1.0);
    const cv::Mat muY2 = muY.mul(muY, 1.0);
    const cv::Mat muXY = muX.mul(muY, 1.0);
    cv::GaussianBlur(x2, sX2, window, 1.5, 0.0, cv::BORDER_REFLECT_101);
    // Turns the blurred square into the variance in place.
    cv::subtract(sX2, muX2, sX2, cv::noArray(), -1);
    cv::GaussianBlur(y2, sY2, window, 1.5, 0.0, cv::BORDER_REFLECT_101);
    cv::subtract(sY2, muY2, sY2, cv::noArray(), -1);
    cv::GaussianBlur(xy, sXY, window, 1.5, 0.0, cv::BORDER_REFLECT_101);
    cv::subtract(sXY, muXY, sXY, cv::noArray(), -1);
    cv::Mat f1, f2, f3, map;
    f1 = 2.0 * muXY + cv::Scalar(kC1);
    f2 = 2.0 * sXY + cv::Scalar(kC2);
    f3 = f1.mul(f2, 1.0);
    f1 = muX2 + muY2 + cv::Scalar(kC1);
    f2 = sX2 + sY2 + cv::Scalar(kC2);
    f1 = f1.mul(f2, 1.0);
    cv::divide(f3, f1, map, 1.0, -1);
    // One mean per channel; the fourth entry stays 0 for three-channel input.
    return cv::mean(map, cv::noArray());
}

// ---------------------------------------------------------------------------

struct SizeCase { int rows, cols; };

class MeanSsimBySize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MeanSsimBySize, MatchesReferenceAndMatrixExpressions) {
    const SizeCase s = GetParam();
    // Each size gets its own noise; 17 x 29 gives seed 17029.
    const uint32_t seed = static_cast<uint32_t>(s.rows * 1000 + s.cols);
    // A smooth-ish first picture and a noisy, channel-dependent second one,
    // so the channels differ and the windows see real structure.
    Picture first(s.rows, s.cols), second = RandomPicture(s.rows, s.cols, seed, 0, 60);
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.cols; ++c)
            for (int k = 0; k < 3; ++k) {
                // A ramp whose column slope grows with the channel, wrapping at 256.
                first.at(r, c, k) = static_cast<uint8_t>((r * 7 + c * (k + 3) * 5) % 256);
                // Adds half the ramp and 40 per channel to the noise, wrapping in uint8, so the
                // channels differ from one another.
                second.at(r, c, k) = static_cast<uint8_t>(second.at(r, c, k) + first.at(r, c, k) / 2 + 40 * k);
            }

    const cv::Scalar m = uxq::ComputeMeanSsim(first.mat(), second.mat());
    const cv::Scalar expressions = ExpressionSsim(first.mat(), second.mat());
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(::testing::Message() << "channel " << k);
        EXPECT_NEAR(m[k], ReferenceChannel(first, second, k), 1e-5);
        // Bit-exact: the library must follow the expression sequence exactly.
        EXPECT_EQ(m[k], expressions[k]);
        EXPECT_GE(m[k], -1.0 - 1e-6);
        EXPECT_LE(m[k], 1.0 + 1e-6);
    }
    EXPECT_EQ(m[3], 0.0);
}

// Sizes below the 11 x 11 window, down to one pixel, exercise the mirrored
// borders; the larger ones the interior and odd widths.
INSTANTIATE_TEST_SUITE_P(Sizes, MeanSsimBySize,
                         ::testing::Values(SizeCase{1, 1}, SizeCase{1, 6}, SizeCase{2, 3}, SizeCase{5, 4},
                                           SizeCase{10, 10}, SizeCase{11, 11}, SizeCase{17, 29},
                                           SizeCase{64, 48}));

TEST(MeanSsim, IdenticalPicturesGiveOne) {
    const Picture picture = RandomPicture(19, 23, 7u);
    const cv::Scalar m = uxq::ComputeMeanSsim(picture.mat(), picture.mat());
    // Within 1e-6 rather than exact, because float blurs leave tiny residues in the variances.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[k], 1.0, 1e-6);
    EXPECT_EQ(m[3], 0.0);
}

TEST(MeanSsim, UniformPicturesGiveTheLuminanceTermInEveryChannel) {
    struct Case { uint8_t first, second; };
    for (const Case c : {Case{100, 110}, Case{0, 10}, Case{10, 0}}) {
        SCOPED_TRACE(::testing::Message() << int(c.first) << " against " << int(c.second));
        const double a = c.first, b = c.second;
        // Every blur of a constant is that constant, so variances and covariance are 0, the
        // contrast fraction is kC2 / kC2 = 1 and only the luminance fraction is left.
        const double expected = (2 * a * b + kC1) / (a * a + b * b + kC1);
        const cv::Scalar m = uxq::ComputeMeanSsim(Picture(13, 9, c.first).mat(), Picture(13, 9, c.second).mat());
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[k], expected, 1e-4) << "channel " << k;
    }
    // Pins the worked values: 100 against 110 gives 22006.5025 / 22106.5025, about 0.99548.
    EXPECT_NEAR((2 * 100.0 * 110.0 + kC1) / (100.0 * 100.0 + 110.0 * 110.0 + kC1), 0.99548, 1e-5);
    EXPECT_NEAR(kC1 / (100.0 + kC1), 0.06105, 1e-5);
}

TEST(MeanSsim, IsSymmetric) {
    const Picture first = RandomPicture(21, 34, 3u);
    const Picture second = RandomPicture(21, 34, 4u);
    const cv::Scalar forward = uxq::ComputeMeanSsim(first.mat(), second.mat());
    const cv::Scalar backward = uxq::ComputeMeanSsim(second.mat(), first.mat());
    // The formula is symmetric in x and y; the tolerance allows float rounding from the swapped
    // operand order.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(forward[k], backward[k], 1e-6) << "channel " << k;
}

TEST(MeanSsim, OpposedStructureGivesNegativeValues) {
    // A fine checkerboard against its inverse: equal means, covariance
    // strongly negative.
    Picture board(16, 16), inverse(16, 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            for (int k = 0; k < 3; ++k) {
                // Both pictures average 127.5, so the luminance fraction is near 1 and the
                // strongly negative covariance makes the result negative.
                board.at(r, c, k) = ((r + c) & 1) ? 200 : 55;
                inverse.at(r, c, k) = ((r + c) & 1) ? 55 : 200;
            }
    const cv::Scalar m = uxq::ComputeMeanSsim(board.mat(), inverse.mat());
    for (int k = 0; k < 3; ++k) {
        EXPECT_LT(m[k], 0.0) << "channel " << k;
        EXPECT_GE(m[k], -1.0 - 1e-6) << "channel " << k;
        EXPECT_NEAR(m[k], ReferenceChannel(board, inverse, k), 1e-5) << "channel " << k;
    }
}

TEST(MeanSsim, DifferentSizesRaise) {
    // Same pixel count but transposed shape, so only the shape check can reject it.
    const Picture first(4, 5, 1), second(5, 4, 1);
    EXPECT_THROW(uxq::ComputeMeanSsim(first.mat(), second.mat()), cv::Exception);
}

}  // namespace

// Tests of the image comparison entry points: PSNR, the result rules, what is
// written to std::cout, and the guards for unusable pictures.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <ios>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "imagecompare/image_compare.h"
#include "support/pictures.h"
#include "support/per_thread_output.h"
#include "uxq.h"

#if defined(__SANITIZE_ADDRESS__)
// The out-of-memory test asks for an impossible block; let it fail as
// malloc does rather than have the sanitizer stop the program.
// Default visibility: the build hides symbols, and the sanitizer runtime
// must find this one.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"), used)) const char *__tsan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace {

using uxqtest::Picture;
using uxqtest::RandomPicture;
using uxqtest::ShiftedPicture;

// Routes std::cout into a string for the test and puts the stream back as it
// was afterwards.
class CoutCapture : public ::testing::Test {
protected:
    void SetUp() override {
        savedBuffer_ = std::cout.rdbuf(captured_.rdbuf());
        savedFlags_ = std::cout.flags();
        savedPrecision_ = std::cout.precision();
        savedFill_ = std::cout.fill();
        savedLocale_ = std::cout.getloc();
    }
    void TearDown() override {
        std::cout.rdbuf(savedBuffer_);
        std::cout.flags(savedFlags_);
        std::cout.precision(savedPrecision_);
        std::cout.fill(savedFill_);
        std::cout.width(0);
        std::cout.imbue(savedLocale_);
    }
    std::string Written() const { return captured_.str(); }

    static double Compare(const Picture &a, const Picture &b) {
        return UXQImageCompare_Compare(a.data(), a.rows, a.cols, b.data(), b.rows, b.cols);
    }

private:
    std::ostringstream captured_;
    std::streambuf *savedBuffer_ = nullptr;
    std::ios_base::fmtflags savedFlags_{};
    std::streamsize savedPrecision_ = 0;
    char savedFill_ = ' ';
    std::locale savedLocale_;
};

double MeanOfThreeChannels(const Picture &a, const Picture &b) {
    const cv::Scalar m = uxq::ComputeMeanSsim(a.mat(), b.mat());
    return ((m[1] + m[2]) + m[0]) / 3.0;
}

// ---------------------------------------------------------------------------
// Every byte differs by the same amount

struct UniformDifferenceCase {
    int amount;
    const char *written;
    bool reachesSsim;  // else the result is `fixedResult`
    double fixedResult;
};

class UniformDifference : public CoutCapture,
                          public ::testing::WithParamInterface<UniformDifferenceCase> {};

TEST_P(UniformDifference, PsnrTextAndResult) {
    const UniformDifferenceCase &c = GetParam();
    Picture first = RandomPicture(6, 9, 11u);
    if (c.amount > 127) {
        for (auto &byte : first.bytes) byte = byte < 128 ? 0 : 255;
    }
    const Picture second = ShiftedPicture(first, c.amount, 12u);

    const double expectedPsnr =
        c.amount == 255 ? 0.0 : 10.0 * std::log10(65025.0 / (double(c.amount) * c.amount));
    EXPECT_EQ(uxq::ComputePsnr(first.mat(), second.mat()), expectedPsnr);
    EXPECT_EQ(uxq::ComputePsnr(second.mat(), first.mat()), expectedPsnr);

    const double result = Compare(first, second);
    EXPECT_EQ(Written(), c.written);
    if (c.reachesSsim) {
        EXPECT_EQ(result, MeanOfThreeChannels(first, second));
        EXPECT_GT(result, 0.0);
        EXPECT_LT(result, 1.0);
    } else {
        EXPECT_EQ(result, c.fixedResult);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UniformDifference,
                         ::testing::Values(UniformDifferenceCase{1, "48.131dB", false, 0.0},
                                           UniformDifferenceCase{2, "42.110dB", false, 0.0},
                                           UniformDifferenceCase{3, "38.588dB", false, 0.0},
                                           UniformDifferenceCase{4, "36.090dB", false, 0.0},
                                           UniformDifferenceCase{5, "34.151dB", true, 0.0},
                                           UniformDifferenceCase{255, "0.000dB", false, 1.0}));

// ---------------------------------------------------------------------------
// Result rules and output

using CompareImagesTest = CoutCapture;

TEST_F(CompareImagesTest, IdenticalPicturesGiveOne) {
    const Picture first = RandomPicture(7, 5, 21u);
    const Picture copy = first;
    EXPECT_EQ(Compare(first, copy), 1.0);
    EXPECT_EQ(Compare(first, first), 1.0);  // the same buffer twice
    EXPECT_EQ(Written(), "0.000dB0.000dB");
}

TEST_F(CompareImagesTest, SinglePixelDifferingByOneInOneChannel) {
    Picture first(1, 1, 80);
    Picture second = first;
    second.at(0, 0, 2) = 81;
    EXPECT_EQ(uxq::ComputePsnr(first.mat(), second.mat()), 10.0 * std::log10(65025.0 / (1.0 / 3.0)));
    EXPECT_EQ(Compare(first, second), 0.0);
    EXPECT_EQ(Written(), "52.902dB");
}

TEST_F(CompareImagesTest, BelowThirtyFiveDecibelsGivesMeanSsimOfTheChannels) {
    // Independent noise: far below 35 dB, and different per channel. Pick a
    // pair whose channel means round differently when added in another
    // order, so the order of the additions is pinned too.
    uint32_t seed = 0;
    for (uint32_t candidate = 1; candidate < 50 && seed == 0; ++candidate) {
        const cv::Scalar m = uxq::ComputeMeanSsim(RandomPicture(24, 31, 2 * candidate).mat(),
                                                  RandomPicture(24, 31, 2 * candidate + 1).mat());
        if (((m[1] + m[2]) + m[0]) != ((m[0] + m[1]) + m[2])) seed = candidate;
    }
    ASSERT_NE(seed, 0u);
    const Picture first = RandomPicture(24, 31, 2 * seed);
    const Picture second = RandomPicture(24, 31, 2 * seed + 1);
    const double result = Compare(first, second);
    EXPECT_EQ(result, MeanOfThreeChannels(first, second));
    EXPECT_NE(result, 0.0);
    EXPECT_GE(result, -1.0);
    EXPECT_LE(result, 1.0);
    const std::string written = Written();
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(written.size() - 2), "dB");
    std::ostringstream expected;
    expected << std::fixed << std::setprecision(3) << uxq::ComputePsnr(first.mat(), second.mat()) << "dB";
    EXPECT_EQ(written, expected.str());
}

TEST_F(CompareImagesTest, TwoCallsWriteOnOneLine) {
    const Picture base = RandomPicture(8, 8, 41u, 10, 245);
    EXPECT_EQ(Compare(base, ShiftedPicture(base, 4, 42u)), 0.0);
    Compare(base, ShiftedPicture(base, 5, 43u));
    EXPECT_EQ(Written(), "36.090dB34.151dB");
}

TEST_F(CompareImagesTest, HostStreamFormatIsRestored) {
    std::cout.setf(std::ios_base::scientific, std::ios_base::floatfield);
    std::cout.setf(std::ios_base::showpoint);
    std::cout.precision(9);
    const std::ios_base::fmtflags before = std::cout.flags();

    const Picture base = RandomPicture(8, 8, 51u, 10, 245);
    Compare(base, ShiftedPicture(base, 4, 52u));

    EXPECT_EQ(std::cout.flags(), before);
    EXPECT_EQ(std::cout.precision(), 9);
    std::cout << "|" << 0.5;
    // The PSNR is fixed with three decimals even though the host asked for
    // scientific; the host's own number keeps the host's format.
    EXPECT_EQ(Written(), "36.090dB|5.000000000e-01");
}

// A decimal comma and a separator after every digit, so a number written
// with the host's locale cannot be mistaken for one written without it.
class CommaDecimals : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\1"; }
};

struct HostFormatCase {
    const char *name;
    std::ios_base::fmtflags set;   // added to the stream's flags
    std::ios_base::fmtflags mask;  // cleared first
    std::streamsize precision;
    bool commaLocale;
    const char *written;  // the PSNR of pictures 4 apart in every byte
    const char *hostHalf;  // 0.5 as the host's stream then writes it
};

class HostFormat : public CoutCapture, public ::testing::WithParamInterface<HostFormatCase> {};

// The PSNR is always fixed with three decimals in the host's locale, whatever
// float format the host chose; the host's sign flag still applies to it. The
// host's own format is never changed, not even for the moment of the call.
TEST_P(HostFormat, PsnrTextAndHostStreamAfterwards) {
    const HostFormatCase &c = GetParam();
    std::cout.setf(c.set, c.mask | c.set);
    std::cout.precision(c.precision);
    const std::locale hostLocale =
        c.commaLocale ? std::locale(std::cout.getloc(), new CommaDecimals) : std::cout.getloc();
    std::cout.imbue(hostLocale);
    const std::ios_base::fmtflags flags = std::cout.flags();

    const Picture base = RandomPicture(8, 8, 51u, 10, 245);
    EXPECT_EQ(Compare(base, ShiftedPicture(base, 4, 52u)), 0.0);

    EXPECT_EQ(std::cout.flags(), flags);
    EXPECT_EQ(std::cout.precision(), c.precision);
    EXPECT_TRUE(std::cout.getloc() == hostLocale);
    std::cout << "|" << 0.5;
    EXPECT_EQ(Written(), std::string(c.written) + "|" + c.hostHalf);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostFormat,
    ::testing::Values(
        HostFormatCase{"Default", {}, {}, 6, false, "36.090dB", "0.5"},
        HostFormatCase{"Scientific", std::ios_base::scientific, std::ios_base::floatfield, 4,
                       false, "36.090dB", "5.0000e-01"},
        HostFormatCase{"Hexfloat", std::ios_base::fixed | std::ios_base::scientific,
                       std::ios_base::floatfield, 6, false, "36.090dB", "0x1p-1"},
        HostFormatCase{"FixedPrecisionOne", std::ios_base::fixed, std::ios_base::floatfield, 1,
                       false, "36.090dB", "0.5"},
        HostFormatCase{"UppercaseScientific", std::ios_base::uppercase | std::ios_base::scientific,
                       std::ios_base::floatfield, 2, false, "36.090dB", "5.00E-01"},
        HostFormatCase{"ShowpointPrecisionZero", std::ios_base::showpoint, {}, 0, false,
                       "36.090dB", "0.5"},
        HostFormatCase{"ShowposSignsThePsnr", std::ios_base::showpos, {}, 6, false, "+36.090dB",
                       "+0.5"},
        HostFormatCase{"LeftAdjusted", std::ios_base::left, std::ios_base::adjustfield, 6, false,
                       "36.090dB", "0.5"},
        HostFormatCase{"HostLocale", {}, {}, 6, true, "3.6,090dB", "0,5"},
        HostFormatCase{"HostLocaleScientific", std::ios_base::scientific, std::ios_base::floatfield,
                       3, true, "3.6,090dB", "5,000e-01"}),
    [](const ::testing::TestParamInfo<HostFormatCase> &info) { return std::string(info.param.name); });

// A field width that the host set for its next output stays for that output:
// the comparison neither pads its text with it nor uses it up.
TEST_F(CompareImagesTest, HostFieldWidthIsLeftForTheHost) {
    std::cout.width(12);
    std::cout.fill('*');
    const Picture base = RandomPicture(8, 8, 51u, 10, 245);
    Compare(base, ShiftedPicture(base, 4, 52u));
    EXPECT_EQ(std::cout.width(), 12);
    std::cout << 0.5;
    EXPECT_EQ(Written(), "36.090dB*********0.5");
}

// A host thread prints numbers in its own format while other threads compare
// pictures: every line of the host reads as the host formats it, every
// comparison writes its whole text, and the host's stream keeps the format
// it set.
TEST(ConcurrentCompareImages, HostPrintingIsNeverDisturbed) {
    const std::ios_base::fmtflags savedFlags = std::cout.flags();
    const std::streamsize savedPrecision = std::cout.precision();
    std::cout.flags(std::ios_base::dec | std::ios_base::skipws);
    std::cout.precision(6);
    const std::ios_base::fmtflags hostFlags = std::cout.flags();

    const Picture base = RandomPicture(8, 8, 51u, 10, 245);
    const Picture shifted = ShiftedPicture(base, 4, 52u);
    constexpr int kWorkers = 4, kCallsPerWorker = 3000, kMinimumHostLines = 500;

    std::vector<std::thread::id> workerIds(kWorkers);
    std::vector<int> wrongResults(kWorkers, 0);
    std::thread::id hostId;
    int hostLines = 0;
    {
        uxqtest::RouteToPerThreadOutput route(std::cout);
        std::atomic<int> workersLeft{kWorkers};
        std::thread host([&] {
            hostId = std::this_thread::get_id();
            while (workersLeft.load() > 0 || hostLines < kMinimumHostLines) {
                std::cout << 1.0 / 3 << '\n';
                ++hostLines;
            }
        });
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&, w] {
                workerIds[w] = std::this_thread::get_id();
                for (int i = 0; i < kCallsPerWorker; ++i) {
                    if (UXQImageCompare_Compare(base.data(), base.rows, base.cols, shifted.data(),
                                                shifted.rows, shifted.cols) != 0.0) {
                        ++wrongResults[w];
                    }
                }
                --workersLeft;
            });
        }
        for (std::thread &worker : workers) worker.join();
        host.join();

        std::string hostExpected;
        for (int i = 0; i < hostLines; ++i) hostExpected += "0.333333\n";
        EXPECT_TRUE(route.output().WrittenBy(hostId) == hostExpected)
            << "the host's lines were written in another format";
        std::string workerExpected;
        for (int i = 0; i < kCallsPerWorker; ++i) workerExpected += "36.090dB";
        for (int w = 0; w < kWorkers; ++w) {
            EXPECT_EQ(wrongResults[w], 0) << "worker " << w;
            EXPECT_TRUE(route.output().WrittenBy(workerIds[w]) == workerExpected) << "worker " << w;
        }
    }
    EXPECT_EQ(std::cout.flags(), hostFlags);
    EXPECT_EQ(std::cout.precision(), 6);
    std::cout.flags(savedFlags);
    std::cout.precision(savedPrecision);
}

TEST_F(CompareImagesTest, EmptyPicturesAreIdentical) {
    static const uint8_t someBytes[3] = {1, 2, 3};
    struct Case { int32_t rows, cols; const uint8_t *first, *second; };
    const Case cases[] = {{0, 0, nullptr, nullptr}, {0, 7, nullptr, nullptr},
                          {5, 0, nullptr, someBytes}, {0, 4, someBytes, someBytes}};
    std::string expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.cols);
        EXPECT_EQ(UXQImageCompare_Compare(c.first, c.rows, c.cols, c.second, c.rows, c.cols), 1.0);
        expected += "0.000dB";
        EXPECT_EQ(Written(), expected);
    }
}

// ---------------------------------------------------------------------------
// Pictures that are not compared: nothing read, nothing written, 0.0

struct UnusableCase {
    const char *name;
    bool firstNull, secondNull;
    int32_t rows1, cols1, rows2, cols2;
};

class Unusable : public CoutCapture, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(Unusable, GiveZeroWithoutOutput) {
    const UnusableCase &c = GetParam();
    // Real bytes where a pointer is given, so a stray read is caught by the
    // sanitizer rather than by luck.
    const Picture any(1, 1, 9);
    const uint8_t *first = c.firstNull ? nullptr : any.data();
    const uint8_t *second = c.secondNull ? nullptr : any.data();
    EXPECT_EQ(UXQImageCompare_Compare(first, c.rows1, c.cols1, second, c.rows2, c.cols2), 0.0);
    EXPECT_EQ(uxq::CompareImages(first, c.rows1, c.cols1, second, c.rows2, c.cols2), 0.0);
    EXPECT_EQ(Written(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unusable,
    ::testing::Values(UnusableCase{"RowsDiffer", true, true, 4, 5, 3, 5},
                      UnusableCase{"ColumnsDiffer", true, true, 4, 5, 4, 6},
                      UnusableCase{"CountsSwapped", true, true, 4, 5, 5, 4},
                      UnusableCase{"EmptyAgainstPixels", true, true, 0, 5, 1, 5},
                      UnusableCase{"FirstNullWithPixels", true, false, 1, 1, 1, 1},
                      UnusableCase{"SecondNullWithPixels", false, true, 1, 1, 1, 1},
                      UnusableCase{"BothNullWithPixels", true, true, 2, 3, 2, 3},
                      UnusableCase{"NegativeRows", false, false, -1, 1, -1, 1},
                      UnusableCase{"NegativeColumns", false, false, 1, -1, 1, -1},
                      UnusableCase{"BothNegative", false, false, -1, -1, -1, -1},
                      UnusableCase{"NegativeRowsNoColumns", true, true, -3, 0, -3, 0}),
    [](const ::testing::TestParamInfo<UnusableCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// OpenCV failures stay inside the library

TEST_F(CompareImagesTest, OpenCvFailureGivesNanAtTheExport) {
    // Pictures too large for any memory: the first matrix OpenCV allocates
    // cannot be had, so it raises before anything is read or written.
    const Picture any(1, 1, 9);
    const int32_t huge = 1 << 30;
    EXPECT_ANY_THROW(uxq::CompareImages(any.data(), huge, huge, any.data(), huge, huge));
    const double result = UXQImageCompare_Compare(any.data(), huge, huge, any.data(), huge, huge);
    EXPECT_TRUE(std::isnan(result));
    EXPECT_EQ(Written(), "");
}

}  // namespace

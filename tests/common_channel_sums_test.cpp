// Every kernel level of the channel sums against a plain per-pixel loop, bit
// for bit: widths on both sides of the vector and period sizes, runs of every
// shape, padded and negative strides, bright frames that fill the narrow
// sums, and rows wide enough to flush them within a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/channel_sums.h"
#include "support/kernel_levels.h"
#include "platform/cpu_features.h"

namespace {

using kernel_levels::Level;
using Sums = std::vector<std::array<uint64_t, 3>>;

// The plain loop: every pixel of every run, byte by byte.
Sums PlainSums(const uint8_t *buffer, ptrdiff_t stride, int32_t rowBegin, int32_t rowEnd,
               const std::vector<int32_t> &starts) {
    Sums sums(starts.size() - 1, {0, 0, 0});
    for (size_t run = 0; run + 1 < starts.size(); ++run)
        for (int32_t r = rowBegin; r < rowEnd; ++r)
            for (int32_t c = starts[run]; c < starts[run + 1]; ++c)
                for (int b = 0; b < 3; ++b) sums[run][b] += buffer[r * stride + 3 * c + b];
    return sums;
}

Sums KernelSums(uxq::SumChannelsFn fn, const uint8_t *buffer, ptrdiff_t stride, int32_t rowBegin,
                int32_t rowEnd, const std::vector<int32_t> &starts) {
    const int32_t runs = static_cast<int32_t>(starts.size()) - 1;
    // Filled with a pattern, so that a sum the kernel does not store shows.
    std::vector<uint64_t> raw(3 * static_cast<size_t>(runs) + 3, 0x5A5A5A5A5A5A5A5Aull);
    auto *out = reinterpret_cast<uint64_t(*)[3]>(raw.data());
    fn(buffer, stride, rowBegin, rowEnd, starts.data(), runs, out);
    Sums sums(runs);
    for (int32_t run = 0; run < runs; ++run)
        for (int b = 0; b < 3; ++b) sums[run][b] = out[run][b];
    EXPECT_EQ(raw[3 * runs], 0x5A5A5A5A5A5A5A5Aull) << "written past the last run";
    return sums;
}

// A frame of `height` rows of `width` BGR pixels. The allocation ends right
// after the last pixel in memory, so that a sanitizer build sees a read past
// it; the padding after each other row holds 0xFF, like the columns outside
// the runs, so that a read of a byte the runs do not cover changes a sum.
struct TestFrame {
    std::vector<uint8_t> bytes;
    const uint8_t *first = nullptr;
    ptrdiff_t stride = 0;
};

enum class Content { kRandom, kBright, kDark };

TestFrame MakeFrame(int32_t width, int32_t height, int32_t padding, bool upward,
                    const std::vector<int32_t> &starts, Content content, std::mt19937 &rng) {
    const ptrdiff_t pitch = 3 * static_cast<ptrdiff_t>(width) + padding;
    TestFrame f;
    f.bytes.assign(static_cast<size_t>(pitch) * (height - 1) + 3 * static_cast<size_t>(width),
                   0xFF);
    f.first = upward ? f.bytes.data() + pitch * (height - 1) : f.bytes.data();
    f.stride = upward ? -pitch : pitch;
    uint8_t *first = f.bytes.data() + (f.first - f.bytes.data());
    for (int32_t r = 0; r < height; ++r) {
        uint8_t *row = first + r * f.stride;
        for (int32_t c = starts.front(); c < starts.back(); ++c)
            for (int b = 0; b < 3; ++b)
                row[3 * c + b] = content == Content::kBright ? 255
                                 : content == Content::kDark ? static_cast<uint8_t>(rng() % 3)
                                                             : static_cast<uint8_t>(rng());
    }
    return f;
}

// Ways to cut a row of `width` pixels into runs.
enum class Layout { kWhole, kHalves, kEighths, kRandom };

std::vector<int32_t> RunStarts(Layout layout, int32_t width, std::mt19937 &rng) {
    switch (layout) {
        case Layout::kWhole:
            return {0, width};
        case Layout::kHalves:
            return {0, std::min(width / 2 + 1, width), width};
        case Layout::kEighths: {
            std::vector<int32_t> starts;
            for (int64_t k = 0; k <= 8; ++k) starts.push_back(static_cast<int32_t>((k * width + 7) / 8));
            return starts;
        }
        case Layout::kRandom: {
            // Up to 20 runs, some empty, starting and ending anywhere.
            std::vector<int32_t> starts(2 + rng() % 20);
            for (int32_t &s : starts) s = static_cast<int32_t>(rng() % (width + 1));
            std::sort(starts.begin(), starts.end());
            return starts;
        }
    }
    return {};
}

const char *LayoutName(Layout layout) {
    switch (layout) {
        case Layout::kWhole: return "whole";
        case Layout::kHalves: return "halves";
        case Layout::kEighths: return "eighths";
        case Layout::kRandom: return "random";
    }
    return "?";
}

// Each kernel level, and the word kernel of processors without vectors
// (which the portable level replaces where it has vectors), by itself.
struct KernelCase {
    Level level;
    bool words;
};

void PrintTo(const KernelCase &k, std::ostream *os) { *os << (k.words ? "words" : k.level.name); }

std::vector<KernelCase> KernelCases() {
    std::vector<KernelCase> cases = {{{"words", 0}, true}};
    for (const Level &level : kernel_levels::AllLevels()) cases.push_back({level, false});
    return cases;
}

class ChannelSumsLevel : public ::testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override {
        if (!kernel_levels::Supported(GetParam().level)) GTEST_SKIP() << "not on this CPU";
        fn_ = GetParam().words ? uxq::SumChannelsWords
                               : uxq::ChannelSumsKernelsFor(GetParam().level.features).sumChannels;
    }
    uxq::SumChannelsFn fn_ = nullptr;
};

TEST_P(ChannelSumsLevel, MatchesPlainSumsAcrossWidthsLayoutsAndStrides) {
    const int32_t widths[] = {1,  2,  3,  5,  8,   10,  11,  21,  22,  31,  32,  33,  42,
                              63, 64, 65, 95, 96,  97,  127, 128, 129, 191, 192, 193, 255,
                              256, 257, 641, 1024, 1366, 1920, 2049, 4097};
    struct Stride {
        int32_t padding;
        bool upward;
    };
    const Stride strides[] = {{0, false}, {1, false}, {37, false}, {0, true}, {5, true}};
    std::mt19937 rng(0xC0FFEE);
    for (int32_t width : widths) {
        // Enough rows for the narrow sums to be flushed between rows.
        const int32_t height = std::clamp(60000 / (3 * width), 3, 150);
        for (Layout layout : {Layout::kWhole, Layout::kHalves, Layout::kEighths, Layout::kRandom}) {
            for (const Stride &s : strides) {
                const std::vector<int32_t> starts = RunStarts(layout, width, rng);
                const TestFrame f =
                    MakeFrame(width, height, s.padding, s.upward, starts, Content::kRandom, rng);
                for (auto [begin, end] : {std::pair{0, height}, std::pair{1, height - 1}}) {
                    SCOPED_TRACE(testing::Message()
                                 << width << " x " << height << " " << LayoutName(layout)
                                 << " padding " << s.padding << (s.upward ? " upward" : "")
                                 << " rows " << begin << ".." << end);
                    ASSERT_EQ(KernelSums(fn_, f.first, f.stride, begin, end, starts),
                              PlainSums(f.first, f.stride, begin, end, starts));
                }
            }
        }
    }
}

// All-255 pixels fill the narrow per-position sums fastest; rows of many
// thousands of pixels make the kernels flush them in the middle of a row.
TEST_P(ChannelSumsLevel, BrightAndWideFramesStayExact) {
    struct Case {
        int32_t width, height;
        Content content;
    };
    const Case cases[] = {
        {1920, 1080, Content::kBright}, {1280, 720, Content::kRandom},
        {70001, 4, Content::kBright},   {70001, 3, Content::kRandom},
        {100003, 2, Content::kDark},    {4096 * 3 + 5, 9, Content::kBright},
    };
    std::mt19937 rng(99);
    for (const Case &k : cases) {
        for (Layout layout : {Layout::kWhole, Layout::kHalves, Layout::kEighths}) {
            SCOPED_TRACE(testing::Message() << k.width << " x " << k.height << " "
                                            << LayoutName(layout));
            const std::vector<int32_t> starts = RunStarts(layout, k.width, rng);
            const TestFrame f = MakeFrame(k.width, k.height, 3, false, starts, k.content, rng);
            const Sums sums = KernelSums(fn_, f.first, f.stride, 0, k.height, starts);
            ASSERT_EQ(sums, PlainSums(f.first, f.stride, 0, k.height, starts));
            if (k.content == Content::kBright)
                for (size_t run = 0; run < sums.size(); ++run)
                    for (int b = 0; b < 3; ++b)
                        EXPECT_EQ(sums[run][b], 255ull * k.height * (starts[run + 1] - starts[run]));
        }
    }
}

TEST_P(ChannelSumsLevel, EmptyBandsAndRunsStoreZeros) {
    std::mt19937 rng(5);
    const std::vector<int32_t> starts = {0, 0, 40, 40, 40, 77, 77};
    const TestFrame f = MakeFrame(77, 4, 0, false, starts, Content::kBright, rng);
    const Sums none = KernelSums(fn_, f.first, f.stride, 2, 2, starts);
    for (const auto &run : none) EXPECT_EQ(run, (std::array<uint64_t, 3>{0, 0, 0}));
    const Sums some = KernelSums(fn_, f.first, f.stride, 0, 4, starts);
    const uint64_t expected[] = {0, 255 * 4 * 40, 0, 0, 255 * 4 * 37, 0};
    for (size_t run = 0; run < some.size(); ++run)
        EXPECT_EQ(some[run], (std::array<uint64_t, 3>{expected[run], expected[run], expected[run]}))
            << run;
    // No run: nothing is written.
    uint64_t untouched[1][3] = {{7, 8, 9}};
    fn_(f.first, f.stride, 0, 4, starts.data(), 0, untouched);
    EXPECT_EQ(untouched[0][0], 7u);
    EXPECT_EQ(untouched[0][2], 9u);
}

// Each byte of a pixel lands in its own channel, at every offset a run can
// start at within a vector: one lit byte at a time.
TEST_P(ChannelSumsLevel, EachByteGoesToItsChannel) {
    const int32_t width = 200;
    std::vector<uint8_t> row(3 * width, 0);
    for (int32_t begin : {0, 1, 10, 11, 31, 32, 33}) {
        const std::vector<int32_t> starts = {begin, begin + 1, begin + 50, width};
        for (int32_t c = begin; c < width; ++c) {
            for (int b = 0; b < 3; ++b) {
                row[3 * c + b] = 1;
                const Sums sums = KernelSums(fn_, row.data(), 3 * width, 0, 1, starts);
                row[3 * c + b] = 0;
                const size_t run = c < begin + 1 ? 0 : c < begin + 50 ? 1 : 2;
                for (size_t k = 0; k < sums.size(); ++k)
                    for (int ch = 0; ch < 3; ++ch)
                        ASSERT_EQ(sums[k][ch], k == run && ch == b ? 1u : 0u)
                            << "begin " << begin << " column " << c << " byte " << b;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ChannelSumsLevel, ::testing::ValuesIn(KernelCases()),
                         [](const ::testing::TestParamInfo<KernelCase> &info) {
                             return std::string(info.param.words ? "words" : info.param.level.name);
                         });

// The public entry uses the level that the feature mask allows.
TEST(ChannelSumsDispatch, SumChannelsFollowsTheMask) {
    std::mt19937 rng(17);
    const std::vector<int32_t> starts = {0, 100, 333, 1000};
    const TestFrame f = MakeFrame(1000, 20, 9, true, starts, Content::kRandom, rng);
    const Sums plain = PlainSums(f.first, f.stride, 0, 20, starts);
    for (const Level &level : kernel_levels::SupportedLevels()) {
        SCOPED_TRACE(level.name);
        const kernel_levels::MaskGuard guard(level.features);
        uint64_t sums[3][3];
        uxq::SumChannels(f.first, f.stride, 0, 20, starts.data(), 3, sums);
        for (int run = 0; run < 3; ++run)
            for (int b = 0; b < 3; ++b) EXPECT_EQ(sums[run][b], plain[run][b]);
        EXPECT_EQ(uxq::ChannelSumsKernelsFor(uxq::CpuFeatures()).sumChannels,
                  uxq::ChannelSumsKernelsFor(level.features).sumChannels);
    }
}

// The levels differ, so each test above runs a kernel of its own; and the
// table of a level never holds a kernel for features it lacks.
TEST(ChannelSumsDispatch, EachLevelHasItsOwnKernel) {
    const uxq::SumChannelsFn portable = uxq::ChannelSumsKernelsFor(0).sumChannels;
    const uxq::SumChannelsFn avx2 = uxq::ChannelSumsKernelsFor(uxq::kCpuAvx2).sumChannels;
    ASSERT_NE(portable, nullptr);
    ASSERT_NE(avx2, nullptr);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_NE(portable, avx2);
#endif
    EXPECT_EQ(uxq::ChannelSumsKernelsFor(uxq::kCpuAvx512 | uxq::kCpuAvx512Vnni).sumChannels,
              portable);
    EXPECT_EQ(uxq::ChannelSumsKernelsFor(uxq::kCpuAllFeatures).sumChannels, avx2);
}

// Prints what this CPU offers and which kernel the library picks, for
// scripts that run the tests on an emulated older CPU.
TEST(ChannelSumsDispatch, ReportsTheDetectedLevel) {
    const uint32_t detected = uxq::DetectedCpuFeatures();
    const uxq::SumChannelsFn chosen = uxq::ChannelSumsKernelsFor(uxq::CpuFeatures()).sumChannels;
    const char *level = chosen == uxq::ChannelSumsKernelsFor(0).sumChannels ? "portable" : "avx2";
    std::printf("detected CPU features: 0x%x (avx2 %d, avx512 %d, avx512vnni %d); channel sums: %s\n",
                detected, (detected & uxq::kCpuAvx2) ? 1 : 0, (detected & uxq::kCpuAvx512) ? 1 : 0,
                (detected & uxq::kCpuAvx512Vnni) ? 1 : 0, level);
    EXPECT_EQ(uxq::CpuFeatures() & ~detected, 0u);
    if (!(detected & uxq::kCpuAvx2)) EXPECT_STREQ(level, "portable");
}

}  // namespace

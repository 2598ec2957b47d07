/*
 * Tests the search accumulator, which keeps one int32 array cut into seven blocks of four ints per
 * slot, ten slots per second: per-channel quadrant shares, frame counts, and per-channel running
 * totals. Init lays the blocks out, AddFrame adds a frame's shares into the slot picked by its
 * timestamp relative to the first, Build turns sums into averages and running totals, and Clear
 * frees the array. The tests cover layout, refused input, slot choice, quadrant splits,
 * wrap-around, and byte-for-byte agreement with a plain reference on every kernel level this CPU
 * offers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "support/kernel_levels.h"
#include "search/search_accumulator.h"
#include "support/frame.h"
#include "search_reference.h"

namespace {

using uxq::SearchAccumulator_AddFrame;
using uxq::SearchAccumulator_Build;
using uxq::SearchAccumulator_Clear;
using uxq::SearchAccumulator_Init;

using uxqtest::Frame;

// Each test starts from a zero-filled record, and TearDown clears it, so tests that only call Init
// still free their array.
class SearchAccumulatorTest : public ::testing::Test {
protected:
    UXQSearch search{};
    void TearDown() override { SearchAccumulator_Clear(&search); }
    int32_t Add(Frame &f, double ts) {
        return SearchAccumulator_AddFrame(f.bytes.data(), f.width, f.height, f.stride, ts, &search);
    }
    // Channel 0 is red, 1 green and 2 blue; each slot holds four ints, one per quadrant, so slot s
    // begins at 4 * s.
    const int32_t *Shares(int channel, int32_t slot) {
        int32_t *blocks[3] = {search.RedShares, search.GreenShares, search.BlueShares};
        return blocks[channel] + 4 * slot;
    }
};

TEST_F(SearchAccumulatorTest, InitLaysOutSevenBlocks) {
    // Three seconds make 30 slots, and each block is 4 * 30 ints long, placed one after another; a
    // FirstTimestamp of -1 means no frame has set the origin yet.
    SearchAccumulator_Init(3, &search);
    ASSERT_NE(search.Data, nullptr);
    EXPECT_EQ(search.SlotCount, 30);
    EXPECT_EQ(search.FirstTimestamp, -1.0);
    const int32_t *blocks[7] = {search.RedShares, search.GreenShares, search.BlueShares,
                                search.Counts, search.RedRunningTotals,
                                search.GreenRunningTotals, search.BlueRunningTotals};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(blocks[k], search.Data + k * 4 * 30) << k;
    for (int i = 0; i < 28 * 30; ++i) ASSERT_EQ(search.Data[i], 0);
}

TEST_F(SearchAccumulatorTest, ZeroSecondsRejectsEveryFrameButSetsOrigin) {
    SearchAccumulator_Init(0, &search);
    Frame f(4, 4);
    f.Fill(1, 1, 1);
    // With no slots every frame is refused, yet the first one still sets the origin, and Build
    // reports zero bytes.
    EXPECT_EQ(Add(f, 500.0), 0);
    EXPECT_EQ(search.FirstTimestamp, 500.0);
    int32_t size = -1;
    SearchAccumulator_Build(&size, &search);
    EXPECT_EQ(size, 0);
}

TEST_F(SearchAccumulatorTest, ZeroSecondsStillOwnAnArray) {
    // The 0xAB fill checks that Init writes every pointer even with zero slots: all seven block
    // pointers equal Data, and Clear sets them back to null.
    std::memset(&search, 0xAB, sizeof search);
    SearchAccumulator_Init(0, &search);
    ASSERT_NE(search.Data, nullptr);
    EXPECT_EQ(search.SlotCount, 0);
    const int32_t *blocks[7] = {search.RedShares, search.GreenShares, search.BlueShares,
                                search.Counts, search.RedRunningTotals,
                                search.GreenRunningTotals, search.BlueRunningTotals};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(blocks[k], search.Data) << k;
    int32_t size = -1;
    EXPECT_EQ(SearchAccumulator_Build(&size, &search), search.Data);
    EXPECT_EQ(size, 0);
    SearchAccumulator_Clear(&search);
    EXPECT_EQ(search.Data, nullptr);
    EXPECT_EQ(search.RedShares, nullptr);
}

TEST_F(SearchAccumulatorTest, SecondsOutOfRangeLeaveNoArray) {
    // Negative counts and counts above kSearchMaxSeconds leave no array; AddFrame and Build still
    // answer with 0, and Clear may run twice on such a record. The stride of 6 is 2 pixels of 3
    // bytes.
    for (int32_t seconds : {-1, uxq::kSearchMaxSeconds + 1, INT32_MAX, INT32_MIN}) {
        UXQSearch s;
        std::memset(&s, 0xAB, sizeof s);
        SearchAccumulator_Init(seconds, &s);
        EXPECT_EQ(s.Data, nullptr) << seconds;
        EXPECT_EQ(s.Counts, nullptr) << seconds;
        EXPECT_EQ(s.SlotCount, 0) << seconds;
        Frame f(2, 2);
        f.Fill(9, 9, 9);
        EXPECT_EQ(SearchAccumulator_AddFrame(f.bytes.data(), 2, 2, 6, 0.0, &s), 0);
        int32_t size = -1;
        SearchAccumulator_Build(&size, &s);
        EXPECT_EQ(size, 0);
        SearchAccumulator_Clear(&s);
        SearchAccumulator_Clear(&s);
    }
}

TEST_F(SearchAccumulatorTest, ClearTwiceIsHarmless) {
    SearchAccumulator_Init(2, &search);
    SearchAccumulator_Clear(&search);
    EXPECT_EQ(search.Data, nullptr);
    EXPECT_EQ(search.BlueRunningTotals, nullptr);
    // Clear nulls every pointer, so this second call and the third in TearDown do nothing.
    SearchAccumulator_Clear(&search);
}

TEST_F(SearchAccumulatorTest, RejectedArgumentsLeaveRecordUnchanged) {
    SearchAccumulator_Init(1, &search);
    Frame f(4, 4);
    f.Fill(5, 5, 5);
    // Zero width, zero height, a null buffer and a zero stride are each refused before the origin
    // is set, and the whole 28 * 10 array stays zero.
    struct Case { const uint8_t *buffer; int32_t w, h, stride; } cases[] = {
        {f.bytes.data(), 0, 4, 12}, {f.bytes.data(), 4, 0, 12},
        {nullptr, 4, 4, 12},        {f.bytes.data(), 4, 4, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(SearchAccumulator_AddFrame(c.buffer, c.w, c.h, c.stride, 10.0, &search), 0);
        EXPECT_EQ(search.FirstTimestamp, -1.0);
    }
    for (int i = 0; i < 28 * 10; ++i) ASSERT_EQ(search.Data[i], 0);
}

// The frame is a uniform grey, so all three channels share the pixel count of each quadrant;
// quadrants are top-left, top-right, bottom-left and bottom-right.
struct QuadrantCase {
    int32_t width, height;
    int32_t shares[4];
};

class QuadrantSplit : public SearchAccumulatorTest,
                      public ::testing::WithParamInterface<QuadrantCase> {};

TEST_P(QuadrantSplit, UniformFrameShares) {
    const QuadrantCase c = GetParam();
    SearchAccumulator_Init(1, &search);
    Frame f(c.width, c.height, 5);
    f.Fill(7, 7, 7);
    ASSERT_EQ(Add(f, 0.0), 1);
    for (int ch = 0; ch < 3; ++ch)
        for (int q = 0; q < 4; ++q) EXPECT_EQ(Shares(ch, 0)[q], c.shares[q]) << ch << " " << q;
    EXPECT_EQ(search.Counts[0], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, QuadrantSplit,
    ::testing::Values(QuadrantCase{4, 4, {56, 18, 18, 6}}, QuadrantCase{640, 480, {25, 25, 24, 24}},
                      QuadrantCase{2, 2, {100, 0, 0, 0}}, QuadrantCase{1, 1, {100, 0, 0, 0}},
                      // 5 x 3: 3 + 2 columns, 2 + 1 rows -> 6, 4, 3, 2 of 15 pixels.
                      QuadrantCase{5, 3, {40, 26, 20, 13}},
                      QuadrantCase{3, 1, {66, 33, 0, 0}}));

TEST_F(SearchAccumulatorTest, ChannelsComeFromTheirOwnBytes) {
    SearchAccumulator_Init(1, &search);
    Frame f(2, 3);  // columns 0..1 left; rows 0..1 top, row 2 bottom
    // Blue only in the bottom row, red only at the top left pixel, green everywhere.
    f.Fill(0, 10, 0);
    // Pixel bytes run blue, green, red, so index 2 feeds the red shares and index 0 the blue;
    // green is 10 in all six pixels, 4 on top and 2 below, which gives 66 and 33.
    f.Pixel(0, 0)[2] = 200;
    for (int c = 0; c < 2; ++c) f.Pixel(2, c)[0] = 50;
    ASSERT_EQ(Add(f, 0.0), 1);
    const int32_t red[4] = {100, 0, 0, 0}, green[4] = {66, 0, 33, 0}, blue[4] = {0, 0, 100, 0};
    for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(Shares(0, 0)[q], red[q]);
        EXPECT_EQ(Shares(1, 0)[q], green[q]);
        EXPECT_EQ(Shares(2, 0)[q], blue[q]);
    }
}

TEST_F(SearchAccumulatorTest, SlotsAreTruncatedFromTheFirstTimestamp) {
    SearchAccumulator_Init(1, &search);  // 10 slots
    Frame f(2, 2);
    f.Fill(1, 1, 1);
    // A frame's slot is (ts - first) / 100, truncated toward zero: 1099.9 lands in slot 0 and 1100
    // in slot 1, while 950 gives -0.5, which also truncates to slot 0; 900 gives -1 and 2000 gives
    // slot 10, and both are refused, as are the huge values.
    struct { double ts; int32_t result; int32_t slot; } cases[] = {
        {1000.0, 1, 0}, {1099.9, 1, 0}, {1100.0, 1, 1}, {950.0, 1, 0},
        {900.0, 0, -1}, {1999.9, 1, 9}, {2000.0, 0, -1}, {1e300, 0, -1}, {-1e300, 0, -1}};
    int32_t expected[10] = {};
    for (const auto &c : cases) {
        EXPECT_EQ(Add(f, c.ts), c.result) << c.ts;
        if (c.slot >= 0) ++expected[c.slot];
    }
    EXPECT_EQ(search.FirstTimestamp, 1000.0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(search.Counts[i], expected[i]) << i;
}

TEST_F(SearchAccumulatorTest, NaNTimestampIsRejected) {
    SearchAccumulator_Init(1, &search);
    Frame f(2, 2);
    f.Fill(1, 1, 1);
    EXPECT_EQ(Add(f, 0.0), 1);
    // A NaN timestamp is refused even once the origin is set.
    EXPECT_EQ(Add(f, std::nan("")), 0);
}

TEST_F(SearchAccumulatorTest, NegativeTimestampsMoveTheOriginUntilOneIsNotNegative) {
    SearchAccumulator_Init(1, &search);
    Frame f(2, 2);
    f.Fill(1, 1, 1);
    // While the origin is negative, each frame moves it to its own time and goes to slot 0, until
    // one at 0 or later fixes it; 250 then lands in slot 2, and earlier counts stay where they
    // were added.
    EXPECT_EQ(Add(f, -500.0), 1);
    EXPECT_EQ(search.FirstTimestamp, -500.0);
    EXPECT_EQ(Add(f, -300.0), 1);  // becomes the origin itself, slot 0
    EXPECT_EQ(search.FirstTimestamp, -300.0);
    EXPECT_EQ(Add(f, 0.0), 1);
    EXPECT_EQ(search.FirstTimestamp, 0.0);
    EXPECT_EQ(Add(f, 250.0), 1);
    EXPECT_EQ(search.FirstTimestamp, 0.0);
    EXPECT_EQ(search.Counts[0], 3);
    EXPECT_EQ(search.Counts[2], 1);
}

TEST_F(SearchAccumulatorTest, BlackFrameAndNegativeSizesCountWithZeroShares) {
    SearchAccumulator_Init(1, &search);
    Frame black(4, 4);
    // An all-black frame and frames with a negative width or height are accepted and counted, but
    // they add zero to every share.
    EXPECT_EQ(Add(black, 0.0), 1);
    Frame f(4, 4);
    f.Fill(9, 9, 9);
    EXPECT_EQ(SearchAccumulator_AddFrame(f.bytes.data(), -4, 4, 12, 0.0, &search), 1);
    EXPECT_EQ(SearchAccumulator_AddFrame(f.bytes.data(), 4, -4, 12, 0.0, &search), 1);
    EXPECT_EQ(search.Counts[0], 3);
    for (int ch = 0; ch < 3; ++ch)
        for (int q = 0; q < 4; ++q) EXPECT_EQ(Shares(ch, 0)[q], 0);
}

TEST_F(SearchAccumulatorTest, NegativeStrideWalksRowsUpward) {
    SearchAccumulator_Init(1, &search);
    Frame f(2, 3);
    // Bright only in the buffer's last row in memory; with a negative stride
    // starting there, that row is row 0 (top half).
    for (int c = 0; c < 2; ++c) f.Pixel(2, c)[2] = 100;
    const uint8_t *lastRow = f.bytes.data() + 2 * f.stride;
    // The walk starts at the last row in memory and steps back by the stride, so that row is row 0
    // and its red falls in the top-left quadrant.
    ASSERT_EQ(SearchAccumulator_AddFrame(lastRow, 2, 3, -f.stride, 0.0, &search), 1);
    EXPECT_EQ(Shares(0, 0)[0], 100);
    EXPECT_EQ(Shares(0, 0)[2], 0);
}

TEST_F(SearchAccumulatorTest, BuildAveragesTruncatesAndKeepsRunningTotals) {
    SearchAccumulator_Init(1, &search);
    // Slot 0: red shares of quadrant 0 are 56 and 57 -> 56 after building.
    search.RedShares[0] = 113;
    search.Counts[0] = 2;
    search.RedShares[4 * 2] = 40;
    search.Counts[2] = 1;
    search.GreenShares[4 * 2 + 3] = 7;
    int32_t size = 0;
    int32_t *payload = SearchAccumulator_Build(&size, &search);
    EXPECT_EQ(payload, search.Data);
    EXPECT_EQ(size, 10 * 112);
    EXPECT_EQ(search.RedShares[0], 56);
    EXPECT_EQ(search.RedRunningTotals[0], 56);
    EXPECT_EQ(search.RedRunningTotals[4], 0);  // empty slot stays 0
    EXPECT_EQ(search.RedRunningTotals[8], 96);
    EXPECT_EQ(search.GreenRunningTotals[8 + 3], 7);
    // The reserved part of the counts block stays zero.
    for (int i = 10; i < 40; ++i) EXPECT_EQ(search.Counts[i], 0);
}

TEST_F(SearchAccumulatorTest, BuildTwiceDividesAgain) {
    SearchAccumulator_Init(1, &search);
    search.RedShares[0] = 100 * 7;
    search.Counts[0] = 7;
    int32_t size;
    SearchAccumulator_Build(&size, &search);
    EXPECT_EQ(search.RedShares[0], 100);
    SearchAccumulator_Build(&size, &search);
    // The shares are averaged in place, so a second Build divides 100 by 7 again to get 14, and it
    // rewrites the running totals rather than adding to them.
    EXPECT_EQ(search.RedShares[0], 14);
    EXPECT_EQ(search.RedRunningTotals[0], 14);
}

// Sums, counts and running totals wrap around at 32 bits instead of
// overflowing, and an average divides in 64 bits (INT32_MIN / -1 wraps).
TEST_F(SearchAccumulatorTest, ValuesWrapAroundAt32Bits) {
    SearchAccumulator_Init(1, &search);
    Frame f(2, 2);
    f.Fill(7, 7, 7);  // a 2 x 2 frame lies in quadrant 0 alone: 100 percent
    search.RedShares[0] = INT32_MAX;
    search.Counts[0] = INT32_MAX;
    ASSERT_EQ(Add(f, 0.0), 1);
    // Adding 100 to INT32_MAX wraps to INT32_MIN + 99, and the count wraps from INT32_MAX to
    // INT32_MIN.
    EXPECT_EQ(search.RedShares[0], INT32_MIN + 99);
    EXPECT_EQ(search.Counts[0], INT32_MIN);

    search.RedShares[0] = INT32_MAX;
    search.Counts[0] = 1;
    search.RedShares[4] = 1;
    search.Counts[1] = 1;
    search.GreenShares[8] = INT32_MIN;
    search.Counts[2] = -1;
    int32_t size = 0;
    SearchAccumulator_Build(&size, &search);
    EXPECT_EQ(search.RedRunningTotals[0], INT32_MAX);
    // Slot 1 adds 1 to the running total INT32_MAX, which wraps to INT32_MIN; slot 2 divides
    // INT32_MIN by -1, which gives 2^31 in 64 bits and wraps back to INT32_MIN.
    EXPECT_EQ(search.RedRunningTotals[4], INT32_MIN);
    EXPECT_EQ(search.GreenShares[8], INT32_MIN);
    EXPECT_EQ(search.GreenRunningTotals[8], INT32_MIN + 100);  // 100 from slot 0
}

// The comparisons with the plain reference run on every kernel level that
// this CPU offers.
class SearchAccumulatorLevel : public SearchAccumulatorTest,
                               public ::testing::WithParamInterface<kernel_levels::Level> {
protected:
    void SetUp() override {
        if (!kernel_levels::Supported(GetParam())) GTEST_SKIP() << "not on this CPU";
        // A level this CPU lacks is skipped; otherwise the feature mask is narrowed to that level,
        // and the old mask is kept for TearDown.
        previousMask_ = uxq::SetCpuFeatureMask(GetParam().features);
    }
    void TearDown() override {
        // The mask is restored before the base TearDown frees the record.
        uxq::SetCpuFeatureMask(previousMask_);
        SearchAccumulatorTest::TearDown();
    }

private:
    // Starts at every feature so that TearDown, after a skipped SetUp, restores the full mask.
    uint32_t previousMask_ = uxq::kCpuAllFeatures;
};

TEST_P(SearchAccumulatorLevel, MatchesPlainReferenceOnRandomFrames) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        const int32_t seconds = 1 + static_cast<int32_t>(rng() % 4);
        // The record still holds the previous round's array, so it is cleared before Init; in the
        // first round it is zero-filled.
        SearchAccumulator_Clear(&search);
        SearchAccumulator_Init(seconds, &search);
        reference::SearchRecord ref = reference::Init(seconds);
        const int frames = 40;
        for (int k = 0; k < frames; ++k) {
            const int32_t w = 1 + static_cast<int32_t>(rng() % 37);
            const int32_t h = 1 + static_cast<int32_t>(rng() % 29);
            Frame f(w, h, static_cast<int32_t>(rng() % 7));
            for (auto &b : f.bytes) b = static_cast<uint8_t>(rng());
            if (rng() % 10 == 0) f.Fill(0, 0, 0);
            // Timestamps run from -200 to seconds * 1000 + 199, so some frames fall before the
            // origin and some past the last slot: for 2 seconds, up to 2199.
            const double ts = -200.0 + static_cast<double>(rng() % (seconds * 1000 + 400));
            const bool flip = rng() % 4 == 0;
            // A quarter of the frames start at their last row and use a negative stride.
            const uint8_t *start = flip ? f.bytes.data() + (h - 1) * f.stride : f.bytes.data();
            const int32_t stride = flip ? -f.stride : f.stride;
            ASSERT_EQ(SearchAccumulator_AddFrame(start, w, h, stride, ts, &search),
                      reference::AddFrame(ref, start, w, h, stride, ts));
        }
        int32_t size = 0;
        const int32_t *payload = SearchAccumulator_Build(&size, &search);
        reference::Build(ref);
        ASSERT_EQ(size, static_cast<int32_t>(ref.data.size() * 4));
        // The payload after Build, averages and running totals included, must match the reference
        // byte for byte.
        ASSERT_EQ(0, std::memcmp(payload, ref.data.data(), ref.data.size() * 4)) << round;
    }
}

// Frames as wide as video, whose rows cross the kernels' vector and period
// sizes, with padded and negative strides, and all-255 frames.
TEST_P(SearchAccumulatorLevel, MatchesPlainReferenceOnLargeFrames) {
    struct Case {
        int32_t width, height, padding;
        bool upward, bright;
    };
    const Case cases[] = {
        {1920, 1080, 0, false, false}, {1920, 1080, 0, false, true}, {1280, 720, 64, true, false},
        {1366, 768, 2, false, false},  {641, 361, 0, true, true},    {97, 33, 5, false, false},
        {65, 64, 0, true, false},      {20001, 3, 7, false, true},
    };
    std::mt19937 rng(4321);
    // One record collects every case; the timestamp grows by 100 each time, so the eight cases
    // fill eight separate slots of the ten.
    SearchAccumulator_Init(1, &search);
    reference::SearchRecord ref = reference::Init(1);
    double ts = 0.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Frame f(c.width, c.height, c.padding);
        for (auto &b : f.bytes) b = c.bright ? 255 : static_cast<uint8_t>(rng());
        const uint8_t *start = c.upward ? f.bytes.data() + (c.height - 1) * f.stride : f.bytes.data();
        const int32_t stride = c.upward ? -f.stride : f.stride;
        ASSERT_EQ(SearchAccumulator_AddFrame(start, c.width, c.height, stride, ts, &search),
                  reference::AddFrame(ref, start, c.width, c.height, stride, ts));
        // The raw sums are compared after each frame, before any Build, so a mismatch is traced to
        // the case that caused it.
        ASSERT_EQ(0, std::memcmp(search.Data, ref.data.data(), ref.data.size() * 4));
        ts += 100.0;
    }
}

// All levels are listed, and SetUp skips those this CPU lacks.
INSTANTIATE_TEST_SUITE_P(Levels, SearchAccumulatorLevel,
                         ::testing::ValuesIn(kernel_levels::AllLevels()),
                         kernel_levels::LevelName());

}  // namespace

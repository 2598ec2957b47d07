// The compare accumulator: Init, AddFrame, Build and Clear on a caller's
// record, checked against hand-worked cases and against a plain
// pixel-by-pixel reference on random frames.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "compare/compare_accumulator.h"
#include "support/kernel_levels.h"
#include "compare_reference.h"
#include "support/frame.h"

namespace {

using uxq::CompareAccumulator_AddFrame;
using uxq::CompareAccumulator_Build;
using uxq::CompareAccumulator_Clear;
using uxq::CompareAccumulator_Init;

// A caller's record, cleared on the way out.
struct Record {
    // The caller-owned record the accumulator functions work on.
    UXQCompare c;
    // Fills every byte with a pattern before Init, so tests can tell which bytes Init leaves
    // untouched.
    explicit Record(int32_t seconds, uint8_t fill = 0) {
        std::memset(&c, fill, sizeof c);
        CompareAccumulator_Init(seconds, &c);
    }
    // Clear on a record already cleared is harmless (tested below), so tests that call Clear
    // themselves still let the destructor run.
    ~Record() { CompareAccumulator_Clear(&c); }
    // A copy would hold the same Data pointer, and both destructors would clear it.
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    // 385 values per second: six blocks of 64 cell values plus one frame count.
    std::vector<int32_t> Array() const {
        return std::vector<int32_t>(c.Data, c.Data + static_cast<size_t>(c.SecondCount) * 385);
    }
};

using uxqtest::Frame;

// Passes a test frame's bytes, sides and stride to the accumulator.
int32_t AddFrame(const Frame &frame, double timestamp, UXQCompare *record) {
    return CompareAccumulator_AddFrame(frame.bytes.data(), frame.width, frame.height, frame.stride, timestamp,
                                       record);
}

// The column -> cell column and row -> cell row rule written out directly.
int32_t CellOf(int32_t index, int32_t extent) { return (index * 8) / extent; }

// ---------------------------------------------------------------------------
// Init and Clear

TEST(CompareAccumulatorInit, SetsViewsZeroesArrayAndLeavesWorkingMembers) {
    // Three seconds put each block SecondCount x 64 values after the last: green shares at 192,
    // counts at 3 x 384 = 1152.
    Record rec(3, 0xAB);
    const UXQCompare &c = rec.c;
    ASSERT_NE(c.Data, nullptr);
    EXPECT_EQ(c.SecondCount, 3);
    EXPECT_EQ(c.FirstTimestamp, -1.0);
    EXPECT_EQ(c.RedCellShares, c.Data);
    EXPECT_EQ(c.GreenCellShares, c.Data + 3 * 64);
    EXPECT_EQ(c.BlueCellShares, c.Data + 3 * 128);
    EXPECT_EQ(c.RedCellMeans, c.Data + 3 * 192);
    EXPECT_EQ(c.GreenCellMeans, c.Data + 3 * 256);
    EXPECT_EQ(c.BlueCellMeans, c.Data + 3 * 320);
    EXPECT_EQ(c.Counts, c.Data + 3 * 384);
    for (int32_t v : rec.Array()) ASSERT_EQ(v, 0);
    // Init does not touch the working members or the spare block.
    const auto *working = reinterpret_cast<const uint8_t *>(&c.ChannelSums);
    const auto *end = reinterpret_cast<const uint8_t *>(&c) + sizeof c;
    for (const uint8_t *p = working; p != end; ++p) ASSERT_EQ(*p, 0xAB);
}

TEST(CompareAccumulatorInit, OutOfRangeSecondsLeaveARecordWithoutArray) {
    // Each count outside 0..kCompareMaxSeconds leaves every view null, SecondCount 0 and no
    // anchor.
    for (int32_t seconds : {-1, uxq::kCompareMaxSeconds + 1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(seconds);
        Record rec(seconds, 0xCD);
        const UXQCompare &c = rec.c;
        EXPECT_EQ(c.Data, nullptr);
        EXPECT_EQ(c.RedCellShares, nullptr);
        EXPECT_EQ(c.GreenCellShares, nullptr);
        EXPECT_EQ(c.BlueCellShares, nullptr);
        EXPECT_EQ(c.RedCellMeans, nullptr);
        EXPECT_EQ(c.GreenCellMeans, nullptr);
        EXPECT_EQ(c.BlueCellMeans, nullptr);
        EXPECT_EQ(c.Counts, nullptr);
        EXPECT_EQ(c.SecondCount, 0);
        EXPECT_EQ(c.FirstTimestamp, -1.0);

        Frame frame(8, 8);
        frame.Fill(1, 2, 3);
        // Without an array a valid frame is still accepted (returns 1) but stored nowhere.
        EXPECT_EQ(AddFrame(frame, 0.0, &rec.c), 1);  // dropped
        EXPECT_EQ(AddFrame(frame, 5000.0, &rec.c), 1);
        int32_t size = -1;
        EXPECT_EQ(CompareAccumulator_Build(&size, &rec.c), nullptr);
        EXPECT_EQ(size, 0);
        // Clear finds no array to release; the destructor clears once more.
        CompareAccumulator_Clear(&rec.c);  // nothing to release
        EXPECT_EQ(c.Data, nullptr);
        EXPECT_EQ(c.Counts, nullptr);
    }
}

// 2147482260 = kCompareMaxSeconds x 1540; INT32_MAX is only 1387 above it, less than one more
// second of 1540 bytes.
TEST(CompareAccumulatorInit, LargestSecondCountGivesTheLargestPayloadSize) {
    Record rec(uxq::kCompareMaxSeconds);
    ASSERT_NE(rec.c.Data, nullptr);
    int32_t size = 0;
    EXPECT_EQ(CompareAccumulator_Build(&size, &rec.c), rec.c.Data);
    EXPECT_EQ(size, 2147482260);
}

// Zero seconds: every frame is accepted but lands past the last second, yet Build returns a
// non-null array with size 0.
TEST(CompareAccumulatorInit, ZeroSecondsDropsEveryFrameAndBuildsAnEmptyPayload) {
    Record rec(0);
    Frame frame(8, 8);
    frame.Fill(9, 9, 9);
    EXPECT_EQ(AddFrame(frame, 123.0, &rec.c), 1);
    EXPECT_EQ(rec.c.FirstTimestamp, 123.0);  // the anchor is still taken
    EXPECT_EQ(AddFrame(frame, 124.0, &rec.c), 1);
    int32_t size = -1;
    EXPECT_EQ(CompareAccumulator_Build(&size, &rec.c), rec.c.Data);
    EXPECT_EQ(size, 0);
}

// With no seconds every block has length zero, so all seven views start at Data itself.
TEST(CompareAccumulatorInit, ZeroSecondsStillOwnAnArray) {
    Record rec(0, 0xAB);
    const UXQCompare &c = rec.c;
    ASSERT_NE(c.Data, nullptr);
    EXPECT_EQ(c.SecondCount, 0);
    const int32_t *blocks[7] = {c.RedCellShares, c.GreenCellShares, c.BlueCellShares,
                                c.RedCellMeans,  c.GreenCellMeans,  c.BlueCellMeans,
                                c.Counts};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(blocks[k], c.Data) << k;
    CompareAccumulator_Clear(&rec.c);
    EXPECT_EQ(c.Data, nullptr);
    EXPECT_EQ(c.Counts, nullptr);
}

// Clear releases the array, nulls the views and resets SecondCount; a second Clear changes nothing
// and Init may follow.
TEST(CompareAccumulatorClear, ReleasesTheArrayAndASecondClearIsHarmless) {
    UXQCompare c;
    CompareAccumulator_Init(2, &c);
    ASSERT_NE(c.Data, nullptr);
    CompareAccumulator_Clear(&c);
    EXPECT_EQ(c.Data, nullptr);
    EXPECT_EQ(c.RedCellShares, nullptr);
    EXPECT_EQ(c.BlueCellMeans, nullptr);
    EXPECT_EQ(c.Counts, nullptr);
    EXPECT_EQ(c.SecondCount, 0);
    CompareAccumulator_Clear(&c);
    EXPECT_EQ(c.Data, nullptr);
    // Init may follow.
    CompareAccumulator_Init(1, &c);
    EXPECT_NE(c.Data, nullptr);
    CompareAccumulator_Clear(&c);
}

// ---------------------------------------------------------------------------
// Refused frames

TEST(CompareAccumulatorAddFrame, RefusedFramesChangeNothing) {
    struct Case {
        const char *name;
        int32_t width, height, stride;
        bool buffer;
    };
    // Refused: a side of zero, no buffer, zero stride, fewer than 64 pixels, a pixel product
    // outside int32 (65536 x 32768 = 2^31) and a side whose eight-fold is above INT32_MAX ((2^28 +
    // 1) x 8 = 2^31 + 8).
    const Case cases[] = {
        {"zero width", 0, 8, 24, true},
        {"zero height", 8, 0, 24, true},
        {"no buffer", 8, 8, 24, false},
        {"zero stride", 8, 8, 0, true},
        {"63 pixels", 7, 9, 21, true},
        {"63 pixels, negative width", -7, 9, 21, true},
        {"63 pixels, one row", 63, 1, 189, true},
        {"pixel count above int32", 65536, 32768, 196608, true},
        {"pixel count below int32", -65536, 32769, 196608, true},
        {"rows x 8 above int32", 1, (1 << 28) + 1, 3, true},
        {"columns x 8 above int32", (1 << 28) + 1, 1, 3, true},
    };
    // Only as large as one 8 x 8 frame; the refused cases describe frames far larger.
    const std::vector<uint8_t> pixels(64 * 3, 200);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The 0x5A fill lets the byte comparison below also cover the working members and the
        // spare block.
        Record rec(2, 0x5A);
        uint8_t before[sizeof(UXQCompare)];
        std::memcpy(before, &rec.c, sizeof before);
        const std::vector<int32_t> arrayBefore = rec.Array();
        EXPECT_EQ(CompareAccumulator_AddFrame(k.buffer ? pixels.data() : nullptr, k.width,
                                              k.height, k.stride, 0.0, &rec.c),
                  0);
        EXPECT_EQ(std::memcmp(before, &rec.c, sizeof before), 0);
        EXPECT_EQ(rec.Array(), arrayBefore);
    }
}

// 64 pixels in any shape are accepted: 8 x 8, one row of 64 or one column of 64.
TEST(CompareAccumulatorAddFrame, SixtyFourPixelsIsEnough) {
    for (auto [w, h] : {std::pair{8, 8}, std::pair{64, 1}, std::pair{1, 64}}) {
        Record rec(1);
        Frame frame(w, h);
        frame.Fill(64, 64, 64);
        EXPECT_EQ(AddFrame(frame, 0.0, &rec.c), 1);
        EXPECT_EQ(rec.c.Counts[0], 1);
    }
}

// Sides with a negative sign but a product of at least 64 are accepted and counted, yet no pixel
// reaches any cell or the channel totals.
TEST(CompareAccumulatorAddFrame, NegativeSidesVisitNoPixelButCountTheFrame) {
    const std::vector<uint8_t> pixels(3 * 64, 255);
    struct Case {
        int32_t width, height;
    };
    // The last case has a side beyond 2^28, harmless because no row is walked.
    for (Case k : {Case{-8, 8}, Case{8, -8}, Case{-8, -8}, Case{-(1 << 28) - 5, -1}}) {
        SCOPED_TRACE(testing::Message() << k.width << " x " << k.height);
        Record rec(1);
        EXPECT_EQ(CompareAccumulator_AddFrame(pixels.data(), k.width, k.height, 24, 0.0, &rec.c), 1);
        EXPECT_EQ(rec.c.Counts[0], 1);
        for (int32_t i = 0; i < 384; ++i) ASSERT_EQ(rec.c.Data[i], 0) << i;
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(rec.c.ChannelSums[ch][4], 0u);
    }
}

// ---------------------------------------------------------------------------
// Anchor and seconds

TEST(CompareAccumulatorAddFrame, FirstFrameAnchorsSecondZero) {
    // The second is (timestamp - anchor) / 1000 truncated toward zero: 4500 gives -0.5, so second
    // 0; 4000 gives -1 and is dropped; 8000 gives 3, past the last of three seconds.
    Record rec(3);
    Frame frame(8, 8);
    frame.Fill(1, 1, 1);
    struct Step {
        double timestamp;
        int32_t second;  // -1: dropped
    };
    const Step steps[] = {
        {5000.0, 0},   // anchor
        {5999.0, 0},   // 999 ms later
        {6000.0, 1},   // 1000 ms later
        {4500.0, 0},   // 500 ms before the anchor
        {4000.5, 0},   // 999.5 ms before
        {4000.0, -1},  // a whole second before
        {7999.0, 2},   // last millisecond of the last second
        {8000.0, -1},  // SecondCount x 1000 ms after the anchor
        {std::numeric_limits<double>::quiet_NaN(), -1},
        {std::numeric_limits<double>::infinity(), -1},
        {-std::numeric_limits<double>::infinity(), -1},
        {1e300, -1},
    };
    int32_t counts[3] = {};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.timestamp);
        EXPECT_EQ(AddFrame(frame, step.timestamp, &rec.c), 1);
        if (step.second >= 0) ++counts[step.second];
        for (int s = 0; s < 3; ++s) EXPECT_EQ(rec.c.Counts[s], counts[s]) << "second " << s;
        // Only the first accepted frame sets the anchor while it is not negative.
        EXPECT_EQ(rec.c.FirstTimestamp, 5000.0);
    }
}

// A negative anchor counts as no anchor: the next frame replaces it and is counted against the new
// anchor.
TEST(CompareAccumulatorAddFrame, NegativeAnchorIsReplacedByTheNextFrame) {
    Record rec(2);
    Frame frame(8, 8);
    EXPECT_EQ(AddFrame(frame, -40.0, &rec.c), 1);
    EXPECT_EQ(rec.c.FirstTimestamp, -40.0);
    EXPECT_EQ(rec.c.Counts[0], 1);
    EXPECT_EQ(AddFrame(frame, 0.0, &rec.c), 1);
    EXPECT_EQ(rec.c.FirstTimestamp, 0.0);
    EXPECT_EQ(AddFrame(frame, 999.0, &rec.c), 1);
    EXPECT_EQ(AddFrame(frame, 1000.0, &rec.c), 1);
    // Second 0 holds the frame at -40 plus those at 0 and 999.
    EXPECT_EQ(rec.c.Counts[0], 3);
    EXPECT_EQ(rec.c.Counts[1], 1);
    // (-5000 - 0) / 1000 = -5, before second 0, so the frame is dropped and the anchor stays.
    EXPECT_EQ(AddFrame(frame, -5000.0, &rec.c), 1);  // dropped; the anchor is no longer negative
    EXPECT_EQ(rec.c.FirstTimestamp, 0.0);
}

// A refused frame (width 0) leaves FirstTimestamp at its -1.0.
TEST(CompareAccumulatorAddFrame, RefusedFrameDoesNotTakeTheAnchor) {
    Record rec(1);
    const uint8_t byte = 0;
    EXPECT_EQ(CompareAccumulator_AddFrame(&byte, 0, 8, 24, 777.0, &rec.c), 0);
    EXPECT_EQ(rec.c.FirstTimestamp, -1.0);
}

// ---------------------------------------------------------------------------
// Cells, means and shares

// A frame with one lit column (or row) shows which cell column (row) it
// falls into.
TEST(CompareAccumulatorAddFrame, ColumnsAndRowsFallIntoCellsBySignedDivision) {
    const int32_t width10[] = {0, 0, 1, 2, 3, 4, 4, 5, 6, 7};
    for (bool columns : {true, false}) {
        SCOPED_TRACE(columns ? "columns" : "rows");
        Record rec(10);
        for (int32_t line = 0; line < 10; ++line) {
            // Byte 2 of each pixel is red; each frame lights one column (or row) and goes to its
            // own second.
            Frame frame(columns ? 10 : 8, columns ? 8 : 10);
            for (int32_t other = 0; other < 8; ++other) {
                uint8_t *p = columns ? frame.Pixel(other, line) : frame.Pixel(line, other);
                p[2] = 200;
            }
            ASSERT_EQ(AddFrame(frame, line * 1000.0, &rec.c), 1);
        }
        int32_t size = 0;
        CompareAccumulator_Build(&size, &rec.c);
        for (int32_t line = 0; line < 10; ++line) {
            for (int32_t k = 0; k < 64; ++k) {
                const int32_t cell = columns ? k % 8 : k / 8;
                const int32_t mean = rec.c.RedCellMeans[line * 64 + k];
                const int32_t share = rec.c.RedCellShares[line * 64 + k];
                if (cell == width10[line]) {
                    // A 10 x 8 frame has 80 pixels, d = 80 / 64 = 1; the lit cell holds one pixel
                    // of 200, so mean 200; its share is 200 x 1024 / (8 x 200) = 128.
                    EXPECT_EQ(mean, 200) << "line " << line << " cell " << k;  // d = 80 / 64 = 1
                    EXPECT_EQ(share, 128) << "line " << line << " cell " << k;
                } else {
                    EXPECT_EQ(mean, 0) << "line " << line << " cell " << k;
                    EXPECT_EQ(share, 0) << "line " << line << " cell " << k;
                }
                EXPECT_EQ(rec.c.GreenCellMeans[line * 64 + k], 0);
                EXPECT_EQ(rec.c.BlueCellShares[line * 64 + k], 0);
            }
        }
    }
}

// All black: only the frame count moves, and all five channel totals are zero.
TEST(CompareAccumulatorAddFrame, AllBlackFrameOnlyCounts) {
    Record rec(1);
    Frame frame(16, 9, 5);
    EXPECT_EQ(AddFrame(frame, 0.0, &rec.c), 1);
    for (int32_t i = 0; i < 384; ++i) ASSERT_EQ(rec.c.Data[i], 0) << i;
    EXPECT_EQ(rec.c.Counts[0], 1);
    for (int ch = 0; ch < 3; ++ch)
        for (int e = 0; e < 5; ++e) EXPECT_EQ(rec.c.ChannelSums[ch][e], 0u);
}

// 13 x 11 = 143 pixels, d = 2. Cell 0 spans rows 0-1 and columns 0-1, so 4 pixels: share 4 x 1024
// / 143 = 28, mean 4 x 77 / 2 = 154.
TEST(CompareAccumulatorAddFrame, ConstantRedOnThirteenByEleven) {
    const uint64_t v = 77;
    Record rec(1, 0xEE);
    Frame frame(13, 11, 3);
    frame.Fill(0, 0, static_cast<uint8_t>(v));
    ASSERT_EQ(AddFrame(frame, 0.0, &rec.c), 1);

    int32_t shareTotal = 0;
    for (int32_t k = 0; k < 64; ++k) {
        int64_t pixels = 0;
        for (int32_t r = 0; r < 11; ++r)
            for (int32_t c = 0; c < 13; ++c) pixels += (CellOf(r, 11) * 8 + CellOf(c, 13) == k);
        SCOPED_TRACE(k);
        EXPECT_EQ(rec.c.RedCellShares[k], pixels * 1024 / 143);
        EXPECT_EQ(rec.c.RedCellMeans[k], static_cast<int64_t>(pixels * v / 2));  // d = 143 / 64 = 2
        EXPECT_EQ(rec.c.GreenCellShares[k], 0);
        EXPECT_EQ(rec.c.BlueCellMeans[k], 0);
        // The working members hold this frame's values.
        EXPECT_EQ(rec.c.CellSums[0][k], static_cast<uint64_t>(pixels * 1024 / 143));
        EXPECT_EQ(rec.c.CellMeans[0][k], static_cast<uint64_t>(pixels * v / 2));
        shareTotal += rec.c.RedCellShares[k];
    }
    // The truncated shares add up to 1001, short of 1024.
    EXPECT_EQ(shareTotal, 1001);
    // Entry 4 holds the frame's whole red total, 143 x 77 = 11011.
    EXPECT_EQ(rec.c.ChannelSums[0][4], 143 * v);
    EXPECT_EQ(rec.c.ChannelSums[1][4], 0u);
    for (int e = 0; e < 4; ++e) EXPECT_EQ(rec.c.ChannelSums[0][e], 0u);
    // AddFrame never writes the spare block, which keeps the 0xEE fill.
    for (uint8_t b : rec.c.Spare) ASSERT_EQ(b, 0xEE);
}

// 24 x 16 = 384 pixels, d = 6, six pixels per cell: mean 6 x 30 / 6 = 30, share 6 x 30 x 1024 /
// (384 x 30) = 16. Fill takes blue, green, red.
TEST(CompareAccumulatorAddFrame, ConstantColourOnMultiplesOfEight) {
    Record rec(1);
    Frame frame(24, 16);
    frame.Fill(10, 20, 30);
    ASSERT_EQ(AddFrame(frame, 0.0, &rec.c), 1);
    for (int32_t k = 0; k < 64; ++k) {
        EXPECT_EQ(rec.c.RedCellShares[k], 16);
        EXPECT_EQ(rec.c.GreenCellShares[k], 16);
        EXPECT_EQ(rec.c.BlueCellShares[k], 16);
        EXPECT_EQ(rec.c.RedCellMeans[k], 30);
        EXPECT_EQ(rec.c.GreenCellMeans[k], 20);
        EXPECT_EQ(rec.c.BlueCellMeans[k], 10);
    }
}

// Means divide the raw sums by (width x height) / 64 and are taken before the
// shares replace the sums.
TEST(CompareAccumulatorAddFrame, MeansComeFromRawSums) {
    Record rec(1);
    Frame frame(8, 8);
    frame.Pixel(0, 0)[1] = 250;  // one bright green pixel in cell 0
    frame.Pixel(7, 7)[1] = 50;   // and a dimmer one in cell 63
    ASSERT_EQ(AddFrame(frame, 0.0, &rec.c), 1);
    EXPECT_EQ(rec.c.GreenCellMeans[0], 250);
    EXPECT_EQ(rec.c.GreenCellMeans[63], 50);
    // The green total is 250 + 50 = 300, so shares are 853 and 170.
    EXPECT_EQ(rec.c.GreenCellShares[0], 250 * 1024 / 300);
    EXPECT_EQ(rec.c.GreenCellShares[63], 50 * 1024 / 300);
}

// The same picture read top-down and bottom-up through a negative stride must give identical
// arrays.
TEST(CompareAccumulatorAddFrame, NegativeStrideWalksRowsUpward) {
    std::mt19937 rng(7);
    Frame frame(21, 13, 4);
    for (uint8_t &b : frame.bytes) b = static_cast<uint8_t>(rng());
    // The same picture stored bottom row first, read through a negative stride.
    std::vector<uint8_t> flipped(frame.bytes.size());
    for (int32_t r = 0; r < frame.height; ++r)
        std::memcpy(&flipped[static_cast<size_t>(frame.height - 1 - r) * frame.stride],
                    &frame.bytes[static_cast<size_t>(r) * frame.stride], frame.stride);
    Record up(1), down(1);
    ASSERT_EQ(AddFrame(frame, 0.0, &down.c), 1);
    ASSERT_EQ(CompareAccumulator_AddFrame(&flipped[static_cast<size_t>(frame.height - 1) * frame.stride],
                                          frame.width, frame.height, -frame.stride, 0.0, &up.c),
              1);
    EXPECT_EQ(up.Array(), down.Array());
}

// ---------------------------------------------------------------------------
// Build

TEST(CompareAccumulatorBuild, DividesByTheCountEachTime) {
    Record rec(3);
    UXQCompare &c = rec.c;
    c.RedCellShares[64 + 5] = 100;
    c.BlueCellMeans[64 + 63] = -100;
    c.GreenCellMeans[64] = 6;
    c.Counts[1] = 7;
    c.RedCellShares[2 * 64] = 55;  // a second without frames is left alone
    int32_t size = 0;
    EXPECT_EQ(CompareAccumulator_Build(&size, &c), c.Data);
    EXPECT_EQ(size, 3 * 1540);
    EXPECT_EQ(c.RedCellShares[64 + 5], 14);
    EXPECT_EQ(c.BlueCellMeans[64 + 63], -14);  // truncated toward zero
    EXPECT_EQ(c.GreenCellMeans[64], 0);
    EXPECT_EQ(c.RedCellShares[2 * 64], 55);
    EXPECT_EQ(c.Counts[1], 7);
    CompareAccumulator_Build(&size, &c);
    EXPECT_EQ(c.RedCellShares[64 + 5], 2);
    EXPECT_EQ(c.BlueCellMeans[64 + 63], -2);
    EXPECT_EQ(c.Counts[1], 7);
}

// Second 0: red 10, 20, 31 sum to 61, 61 / 3 = 20; each frame adds share 16, so 48 / 3 = 16.
TEST(CompareAccumulatorBuild, AveragesTheFramesOfEachSecond) {
    Record rec(2);
    Frame frame(8, 8);
    // Second 0: red 10, 20, 31 -> 61 / 3 = 20. Second 1: one frame of red 5.
    const struct {
        double t;
        uint8_t red;
    } frames[] = {{0, 10}, {400, 20}, {800, 31}, {1200, 5}};
    for (auto f : frames) {
        frame.Fill(0, 0, f.red);
        ASSERT_EQ(AddFrame(frame, f.t, &rec.c), 1);
    }
    int32_t size = 0;
    CompareAccumulator_Build(&size, &rec.c);
    for (int32_t k = 0; k < 64; ++k) {
        EXPECT_EQ(rec.c.RedCellMeans[k], 20);
        EXPECT_EQ(rec.c.RedCellMeans[64 + k], 5);
        EXPECT_EQ(rec.c.RedCellShares[k], 16);
    }
    EXPECT_EQ(rec.c.Counts[0], 3);
    EXPECT_EQ(rec.c.Counts[1], 1);
}

// Sums and counts wrap around at 32 bits instead of overflowing, and an
// average divides in 64 bits (INT32_MIN / -1 wraps).
TEST(CompareAccumulatorBuild, ValuesWrapAroundAt32Bits) {
    Record rec(2);
    UXQCompare &c = rec.c;
    Frame frame(8, 8);
    frame.Fill(0, 0, 3);  // red mean 3 and share 16 in every cell
    c.RedCellMeans[0] = INT32_MAX;
    c.RedCellShares[0] = INT32_MAX;
    c.Counts[0] = INT32_MAX;
    ASSERT_EQ(AddFrame(frame, 0.0, &c), 1);
    EXPECT_EQ(c.RedCellMeans[0], INT32_MIN + 2);
    EXPECT_EQ(c.RedCellShares[0], INT32_MIN + 15);
    EXPECT_EQ(c.Counts[0], INT32_MIN);

    c.GreenCellMeans[64] = INT32_MIN;
    c.Counts[1] = -1;
    int32_t size = 0;
    // INT32_MIN / -1 is 2^31 in 64 bits, stored back as INT32_MIN.
    CompareAccumulator_Build(&size, &c);
    EXPECT_EQ(c.GreenCellMeans[64], INT32_MIN);
}

// ---------------------------------------------------------------------------
// Against a plain reference

using reference::ReferenceAccumulator;

// The comparisons with the plain reference run on every kernel level that
// this CPU offers.
class CompareAccumulatorReference : public ::testing::TestWithParam<kernel_levels::Level> {
protected:
    // Forces the feature mask to the level under test, keeping the previous mask for TearDown.
    void SetUp() override {
        if (!kernel_levels::Supported(GetParam())) GTEST_SKIP() << "not on this CPU";
        previousMask_ = uxq::SetCpuFeatureMask(GetParam().features);
    }
    void TearDown() override { uxq::SetCpuFeatureMask(previousMask_); }

private:
    // Starts at all features, so a TearDown after a skipped SetUp restores the full mask.
    uint32_t previousMask_ = uxq::kCpuAllFeatures;
};

TEST_P(CompareAccumulatorReference, RandomFramesMatchBitForBit) {
    std::mt19937 rng(20240611);
    auto uniform = [&rng](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    // Random second counts, frame sizes around the 64-pixel limit, padded rows, both stride signs
    // and timestamp steps that go backward, repeat seconds and fall outside the record.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const int32_t seconds = uniform(1, 6);
        Record rec(seconds);
        ReferenceAccumulator ref(seconds);
        const int frames = uniform(1, 30);
        double t = uniform(-3000, 3000);
        for (int f = 0; f < frames; ++f) {
            // Sizes around and below the 8 x 8 grid, padded rows, both stride signs.
            int32_t width = uniform(1, 70), height = uniform(1, 70);
            if (uniform(0, 5) == 0) width = uniform(1, 7);
            if (uniform(0, 5) == 0) height = uniform(1, 7);
            const int32_t pitch = width * 3 + uniform(0, 7);
            std::vector<uint8_t> bytes(static_cast<size_t>(pitch) * height);
            const int style = uniform(0, 2);
            for (uint8_t &b : bytes)
                b = style == 0 ? static_cast<uint8_t>(rng())
                               : static_cast<uint8_t>(style == 1 ? uniform(250, 255) : uniform(0, 2));
            const bool upward = uniform(0, 1) == 1;
            const uint8_t *first = upward ? &bytes[static_cast<size_t>(height - 1) * pitch] : bytes.data();
            const int32_t stride = upward ? -pitch : pitch;
            t += uniform(-200, 700) + 0.25 * uniform(0, 3);

            // The reference decides whether the frame is accepted; the accumulator must agree and
            // then match its array, anchor and cell means.
            const int32_t expected = ref.Add(first, width, height, stride, t);
            ASSERT_EQ(CompareAccumulator_AddFrame(first, width, height, stride, t, &rec.c), expected);
            ASSERT_EQ(rec.Array(), ref.data) << "frame " << f << " " << width << "x" << height;
            ASSERT_EQ(rec.c.FirstTimestamp, ref.anchor);
            // Cell means are checked only after an accepted frame, since a refused one leaves them
            // as they were.
            if (expected == 1 && std::memcmp(rec.c.CellMeans, ref.cellMeans, sizeof ref.cellMeans) != 0)
                FAIL() << "cell means differ at frame " << f;
        }
        // The working members hold the last accepted frame's values.
        EXPECT_EQ(std::memcmp(rec.c.ChannelSums, ref.channelSums, sizeof ref.channelSums), 0);
        EXPECT_EQ(std::memcmp(rec.c.CellSums, ref.cellSums, sizeof ref.cellSums), 0);
        EXPECT_EQ(std::memcmp(rec.c.CellMeans, ref.cellMeans, sizeof ref.cellMeans), 0);
        int32_t size = 0;
        CompareAccumulator_Build(&size, &rec.c);
        ref.Build();
        // Build reports 1540 bytes per second.
        EXPECT_EQ(size, seconds * 1540);
        EXPECT_EQ(rec.Array(), ref.data);
    }
}

// Frames as wide as video, whose cell runs cross the kernels' vector and
// period sizes, with padded and negative strides, and all-255 frames.
TEST_P(CompareAccumulatorReference, LargeFramesMatchBitForBit) {
    struct Case {
        int32_t width, height, padding;
        bool upward, bright;
    };
    const Case cases[] = {
        {1920, 1080, 0, false, false}, {1920, 1080, 0, false, true}, {1280, 720, 64, true, false},
        {1366, 768, 2, false, false},  {641, 361, 0, true, true},    {97, 33, 5, false, false},
        {257, 9, 0, true, false},      {70001, 8, 7, false, true},   {8, 9000, 1, false, false},
    };
    std::mt19937 rng(8642);
    Record rec(1);
    ReferenceAccumulator ref(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Frame frame(c.width, c.height, c.padding);
        for (uint8_t &b : frame.bytes) b = c.bright ? 255 : static_cast<uint8_t>(rng());
        const uint8_t *first =
            c.upward ? &frame.bytes[static_cast<size_t>(c.height - 1) * frame.stride] : frame.bytes.data();
        const int32_t stride = c.upward ? -frame.stride : frame.stride;
        const int32_t expected = ref.Add(first, c.width, c.height, stride, 0.0);
        ASSERT_EQ(CompareAccumulator_AddFrame(first, c.width, c.height, stride, 0.0, &rec.c), expected);
        ASSERT_EQ(rec.Array(), ref.data);
        EXPECT_EQ(std::memcmp(rec.c.ChannelSums, ref.channelSums, sizeof ref.channelSums), 0);
        EXPECT_EQ(std::memcmp(rec.c.CellSums, ref.cellSums, sizeof ref.cellSums), 0);
        EXPECT_EQ(std::memcmp(rec.c.CellMeans, ref.cellMeans, sizeof ref.cellMeans), 0);
    }
}

// Runs the reference comparisons once for each kernel level, named after the level.
INSTANTIATE_TEST_SUITE_P(Levels, CompareAccumulatorReference,
                         ::testing::ValuesIn(kernel_levels::AllLevels()),
                         kernel_levels::LevelName());

}  // namespace

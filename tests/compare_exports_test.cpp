// The exported compare functions, end to end through the C interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "uxq.h"

namespace {

// A 16 x 16 frame of one colour, rows padded to 52 bytes.
struct UniformFrame {
    // Each row holds 16 pixels of 3 bytes, which is 48 bytes, so the stride of 52 leaves 4 padding
    // bytes per row that the constructor never writes.
    static constexpr int32_t kWidth = 16, kHeight = 16, kStride = 52;
    // Every byte starts at 0xFF, so the row padding keeps that value while the pixels are
    // overwritten.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kStride * kHeight, 0xFF);
    UniformFrame(int blue, int green, int red) {
        for (int32_t r = 0; r < kHeight; ++r)
            for (int32_t c = 0; c < kWidth; ++c) {
                // Pixel c of row r starts at r * 52 + c * 3, so r = 1 and c = 2 give byte 58. Its
                // bytes are written as blue, green, red.
                uint8_t *p = &bytes[r * kStride + c * 3];
                p[0] = static_cast<uint8_t>(blue);
                p[1] = static_cast<uint8_t>(green);
                p[2] = static_cast<uint8_t>(red);
            }
    }
    // The tests expect 1 for every frame this sends, whether the record keeps it or drops it.
    int32_t Process(double timestamp, UXQCompare *record) const {
        return UXQCompare_Process(bytes.data(), kWidth, kHeight, kStride, timestamp, record);
    }
};

// Five seconds at 25 frames per second. Second s shows red `first` + s,
// green 40 more and blue 80 more, one step brighter on every other frame, so
// the averages truncate back to the even frames' values.
void FeedVideo(int32_t first, UXQCompare *record) {
    for (int f = 0; f < 125; ++f) {
        // Timestamps are f * 40 ms, so frames 25 to 49 fall in second 1. Frame 26 then gets first
        // + 1 + 0 and frame 27 gets first + 2.
        const int v = first + f / 25 + (f % 2);
        ASSERT_EQ(UniformFrame(v + 80, v + 40, v).Process(f * 40.0, record), 1);
    }
}

TEST(CompareExports, InitIgnoresANullRecord) {
    UXQCompare_Init(5, nullptr);
}

TEST(CompareExports, Init2RefusesSecondsOutOfRange) {
    EXPECT_EQ(UXQCompare_Init2(-1), nullptr);
    EXPECT_EQ(UXQCompare_Init2(1394470), nullptr);
    EXPECT_EQ(UXQCompare_Init2(INT32_MIN), nullptr);
}

TEST(CompareExports, Init2WithZeroSecondsDropsEveryFrame) {
    UXQCompare *record = UXQCompare_Init2(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->SecondCount, 0);
    // The timestamp stays at -1 until a frame is accepted.
    EXPECT_EQ(record->FirstTimestamp, -1.0);
    // Even with no seconds to fill, the frame is accepted, and Build then reports a size of 0.
    EXPECT_EQ(UniformFrame(1, 2, 3).Process(0.0, record), 1);
    int32_t size = -1;
    UXQCompare_Build(&size, record);
    EXPECT_EQ(size, 0);
    UXQCompare_Clear(record);
    std::free(record);
}

TEST(CompareExports, InitOutOfRangeLeavesNoArray) {
    UXQCompare record;
    // Filling with 0x33 makes any field that Init leaves unset show as garbage instead of a lucky
    // zero.
    std::memset(&record, 0x33, sizeof record);
    UXQCompare_Init(-5, &record);
    EXPECT_EQ(record.Data, nullptr);
    EXPECT_EQ(record.Counts, nullptr);
    EXPECT_EQ(record.SecondCount, 0);
    EXPECT_EQ(UniformFrame(1, 2, 3).Process(0.0, &record), 1);
    int32_t size = -1;
    EXPECT_EQ(UXQCompare_Build(&size, &record), nullptr);
    EXPECT_EQ(size, 0);
    UXQCompare_Clear(&record);
    // A second Clear on an already cleared record must do nothing harmful.
    UXQCompare_Clear(&record);
    EXPECT_EQ(record.Data, nullptr);
}

TEST(CompareExports, ProcessRefusesAndDrops) {
    UXQCompare record;
    UXQCompare_Init(1, &record);
    const std::vector<uint8_t> pixels(3 * 64, 9);
    EXPECT_EQ(UXQCompare_Process(nullptr, 8, 8, 24, 0.0, &record), 0);
    EXPECT_EQ(UXQCompare_Process(pixels.data(), 0, 8, 24, 0.0, &record), 0);
    EXPECT_EQ(UXQCompare_Process(pixels.data(), 8, 0, 24, 0.0, &record), 0);
    EXPECT_EQ(UXQCompare_Process(pixels.data(), 8, 8, 0, 0.0, &record), 0);
    // This frame is one pixel short of the 8 x 8 frame accepted below.
    EXPECT_EQ(UXQCompare_Process(pixels.data(), 9, 7, 27, 0.0, &record), 0);  // 63 pixels
    EXPECT_EQ(record.FirstTimestamp, -1.0);
    // The first accepted frame, at 100 ms, starts second 0. The frame 1000 ms later belongs to
    // second 1, which a one-second record has no room for, so Counts[0] stays at 1.
    EXPECT_EQ(UXQCompare_Process(pixels.data(), 8, 8, 24, 100.0, &record), 1);
    EXPECT_EQ(UXQCompare_Process(pixels.data(), 8, 8, 24, 1100.0, &record), 1);  // dropped
    EXPECT_EQ(record.Counts[0], 1);
    UXQCompare_Clear(&record);
}

TEST(CompareExports, BuildsPayloadsAndScoresThem) {
    UXQCompare a;
    UXQCompare_Init(5, &a);
    UXQCompare *b = UXQCompare_Init2(5);
    ASSERT_NE(b, nullptr);
    FeedVideo(30, &a);
    FeedVideo(31, b);  // the same video, one second later

    int32_t sizeA = 0, sizeB = 0;
    const int32_t *payloadA = UXQCompare_Build(&sizeA, &a);
    const int32_t *payloadB = UXQCompare_Build(&sizeB, b);
    // Each second takes 385 int32 values, which is 1540 bytes: three blocks of 64 shares, three
    // blocks of 64 means, and one frame count.
    ASSERT_EQ(sizeA, 5 * 1540);
    ASSERT_EQ(sizeB, 5 * 1540);
    EXPECT_EQ(payloadA, a.Data);
    for (int s = 0; s < 5; ++s) {
        for (int k = 0; k < 64; ++k) {
            for (int block = 0; block < 3; ++block)
                ASSERT_EQ(payloadA[5 * 64 * block + s * 64 + k], 16) << "share " << block << " " << s;
            // Second 0 averages 13 frames at 30 and 12 at 31, and 767 / 25 truncates to 30. Green
            // and blue follow at +40 and +80.
            ASSERT_EQ(payloadA[5 * 192 + s * 64 + k], 30 + s);
            ASSERT_EQ(payloadA[5 * 256 + s * 64 + k], 70 + s);
            ASSERT_EQ(payloadA[5 * 320 + s * 64 + k], 110 + s);
        }
        EXPECT_EQ(payloadA[5 * 384 + s], 25);
    }

    const uint32_t ua = static_cast<uint32_t>(sizeA), ub = static_cast<uint32_t>(sizeB);
    EXPECT_EQ(UXQCompare_Compare(payloadA, ua, payloadA, ua, 0), 0.0);
    // Without a shift every pair is one step apart in all 192 means.
    EXPECT_EQ(UXQCompare_Compare(payloadA, ua, payloadB, ub, 0), (5 * 12.0 / 100.0) / 5.0);
    // With shift 1, second s + 1 of a lines up with second s of b, and b holds the same values, so
    // the score is 0 in either argument order.
    EXPECT_EQ(UXQCompare_Compare(payloadA, ua, payloadB, ub, 1), 0.0);
    EXPECT_EQ(UXQCompare_Compare(payloadB, ub, payloadA, ua, 1), 0.0);
    EXPECT_EQ(UXQCompare_Compare(payloadA, ua, payloadB, ub, -1), 10000.0);

    // A second Build divides the averages again.
    UXQCompare_Build(&sizeA, &a);
    // The second Build divides again: 30 / 25 = 1, 114 / 25 = 4, and the shares become 16 / 25 =
    // 0. The count of 25 is left unchanged.
    EXPECT_EQ(payloadA[5 * 192], 30 / 25);
    EXPECT_EQ(payloadA[5 * 320 + 4 * 64], 114 / 25);
    EXPECT_EQ(payloadA[0], 0);
    EXPECT_EQ(payloadA[5 * 384], 25);

    UXQCompare_Clear(&a);
    EXPECT_EQ(a.Data, nullptr);
    UXQCompare_Clear(b);
    // Clear leaves the record from Init2 itself for the caller to free.
    std::free(b);
}

}  // namespace

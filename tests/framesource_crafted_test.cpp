// The frame source on crafted Matroska files kept in tests/data/ (made by
// scripts/make_crafted_videos.py): cluster times that overflow when the
// stream's start is subtracted, and frames in the middle of a stream that the
// scaler cannot convert to the stream's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame_source.h"
#include "support/files.h"
#include "support/frame_reader.h"

using namespace uxqtest;

namespace {

std::string DataPath(const std::string &name) { return std::string(UXQ_TEST_DATA_DIR) + "/" + name; }

struct Frame {
    std::vector<uint8_t> pixels;  // packed BGR rows
    int64_t timestamp = 0;
};

// Every frame the reader delivers, at most `limit`, through a buffer of the
// reported size with a guard behind it.
std::vector<Frame> ReadAll(FrameReader *reader, size_t limit = 1000) {
    std::vector<Frame> frames;
    int32_t width = 0, height = 0, stride = 0;
    EXPECT_EQ(FFReaderGetFrameSize(reader, &width, &height), 0);
    FFReaderGetFrame(reader, nullptr, &stride, nullptr);
    EXPECT_GE(stride, 3 * width);
    if (width <= 0 || height <= 0 || stride < 3 * width) return frames;
    const size_t size = static_cast<size_t>(stride) * height;
    std::vector<uint8_t> buffer(size + 64, 0xEE);
    int64_t timestamp = 0;
    while (frames.size() < limit && FFReaderGetFrame(reader, buffer.data(), &stride, &timestamp) != 0) {
        Frame frame;
        for (int y = 0; y < height; ++y) {
            const uint8_t *row = buffer.data() + static_cast<size_t>(y) * stride;
            frame.pixels.insert(frame.pixels.end(), row, row + 3 * width);
        }
        frame.timestamp = timestamp;
        frames.push_back(std::move(frame));
        for (size_t i = size; i < buffer.size(); ++i) {
            if (buffer[i] != 0xEE) {
                ADD_FAILURE() << "byte " << i - size << " behind the frame buffer written";
                break;
            }
        }
    }
    return frames;
}

// The picture scripts/make_crafted_videos.py stores as PNG frame `seed`
// (png_pattern there), as packed BGR.
std::vector<uint8_t> CraftedPattern(int width, int height, int seed) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.push_back(static_cast<uint8_t>(((x + y) * 3 + seed * 83) % 256));  // blue
            out.push_back(static_cast<uint8_t>((y * 7 + seed * 29) % 256));        // green
            out.push_back(static_cast<uint8_t>((x * 5 + seed * 47) % 256));        // red
        }
    }
    return out;
}

// huge_times.mkv: three 16x16 frames in a cluster at 1000 ms, three in a
// cluster whose time, read as a signed 64-bit number, lies just above its
// lowest value. Subtracting the stream's start (1000 ms) from those times
// overflows: a frame whose time cannot be represented must be dropped or get
// a time in range, never a wrapped one.
TEST(CraftedFile, TimesThatOverflowFromTheStartGiveNoWrappedTimestamp) {
    Reader reader = Open(DataPath("huge_times.mkv"));
    ASSERT_NE(reader, nullptr);
    const std::vector<Frame> frames = ReadAll(reader.get());
    ASSERT_GE(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].timestamp, static_cast<int64_t>(40 * i)) << "frame " << i;
        EXPECT_EQ(frames[i].pixels, CraftedPattern(16, 16, static_cast<int>(i))) << "frame " << i;
    }
    EXPECT_LE(frames.size(), 6u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_GE(frames[i].timestamp, 0) << "frame " << i;
        EXPECT_LE(frames[i].timestamp, INT64_C(1000000000000)) << "frame " << i;
    }
}

// scaler_refuses.mkv: twelve PNG frames, k at k x 40 ms; 0-2 and 6-11 at the
// stream's 64x48, 3-5 at 4096x3, which the scaler cannot bring to 64x48.
// The frames it cannot convert are skipped, the rest delivered.
TEST(CraftedFile, FramesTheScalerRefusesAreSkippedAndTheRestDelivered) {
    Reader reader = Open(DataPath("scaler_refuses.mkv"));
    ASSERT_NE(reader, nullptr);
    int32_t width = 0, height = 0;
    ASSERT_EQ(FFReaderGetFrameSize(reader.get(), &width, &height), 0);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    const std::vector<Frame> frames = ReadAll(reader.get());
    const int expected[] = {0, 1, 2, 6, 7, 8, 9, 10, 11};
    ASSERT_EQ(frames.size(), 9u);
    for (size_t i = 0; i < frames.size(); ++i) {
        const int k = expected[i];
        EXPECT_EQ(frames[i].timestamp, 40 * k) << "frame " << k;
        EXPECT_EQ(frames[i].pixels, CraftedPattern(64, 48, k)) << "frame " << k;
    }
    // The end of the stream stays the end.
    std::vector<uint8_t> buffer(64 * 48 * 3);
    int32_t stride = 0;
    int64_t timestamp = 0;
    EXPECT_EQ(FFReaderGetFrame(reader.get(), buffer.data(), &stride, &timestamp), 0);
}

}  // namespace

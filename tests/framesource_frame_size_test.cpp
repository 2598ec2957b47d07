// The frame size that a reader reports: that of the frames it delivers, and
// of the file it opened, whatever the name leads to afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_video.h"
#include "frame_source.h"

using namespace uxqtest;

namespace {

// The sizes include an odd width of 33 and a height of 2. The stride must be exactly 3 x width (99
// bytes for width 33), so a buffer of stride x height bytes compares equal to the packed source
// pixels.
TEST(FrameSourceFrameSize, IsTheSizeOfTheDeliveredFrames) {
    const int sizes[][2] = {{8, 6}, {33, 17}, {64, 2}};
    for (const auto &size : sizes) {
        const int width = size[0];
        const int height = size[1];
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const BgrImage image = PatternImage(width, height, 9);
        const std::string path = ScratchPath("size_" + std::to_string(width) + ".mkv");
        ASSERT_TRUE(WriteVideo(path, {image}));
        // This test uses the C API directly and closes each reader with FFReaderClose at the end
        // of the loop pass.
        FrameReader *reader = FFReaderOpenFile(ToUtf16(path).c_str());
        ASSERT_NE(reader, nullptr);
        int32_t w = -1;
        int32_t h = -1;
        EXPECT_EQ(FFReaderGetFrameSize(reader, &w, &h), 0);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        // Either out-pointer may be left out.
        h = -1;
        // With one out-pointer null, the other must still be filled.
        EXPECT_EQ(FFReaderGetFrameSize(reader, nullptr, &h), 0);
        EXPECT_EQ(h, height);
        w = -1;
        EXPECT_EQ(FFReaderGetFrameSize(reader, &w, nullptr), 0);
        EXPECT_EQ(w, width);

        int32_t stride = -1;
        int64_t timestamp = 0;
        // A null buffer asks only for the stride.
        FFReaderGetFrame(reader, nullptr, &stride, &timestamp);
        EXPECT_EQ(stride, 3 * width);
        std::vector<uint8_t> buffer(static_cast<size_t>(stride) * height);
        ASSERT_NE(FFReaderGetFrame(reader, buffer.data(), &stride, &timestamp), 0);
        EXPECT_EQ(buffer, image.pixels);
        FFReaderClose(reader);
    }
}

// With a null reader the call fails and the preset 7 and 9 must survive, so a caller can see that
// nothing was stored.
TEST(FrameSourceFrameSize, NullReaderIsRefusedAndNothingStored) {
    int32_t width = 7;
    int32_t height = 9;
    EXPECT_NE(FFReaderGetFrameSize(nullptr, &width, &height), 0);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 9);
}

// The reader is opened before the rename and must keep describing and reading its 8x6 file, even
// after the name leads to a 16x12 video.
TEST(FrameSourceFrameSize, StaysWithTheOpenedFileWhenTheNameIsReplaced) {
    const std::string path = ScratchPath("replaced.mkv");
    const std::string other = ScratchPath("replacement.mkv");
    const BgrImage first = PatternImage(8, 6, 3);
    ASSERT_TRUE(WriteVideo(path, {first, PatternImage(8, 6, 4)}));
    ASSERT_TRUE(WriteVideo(other, {PatternImage(16, 12, 5)}));
    FrameReader *reader = FFReaderOpenFile(ToUtf16(path).c_str());
    ASSERT_NE(reader, nullptr);
    // rename replaces the directory entry, but the old file stays alive through the reader's open
    // descriptor.
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);

    FrameSourceInfo info = {};
    ASSERT_EQ(FFReadInfo(ToUtf16(path).c_str(), &info), 0);
    EXPECT_EQ(info.Width, 16);  // the name now leads to the other video
    EXPECT_EQ(info.Height, 12);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(FFReaderGetFrameSize(reader, &width, &height), 0);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 6);
    int32_t stride = 0;
    int64_t timestamp = 0;
    std::vector<uint8_t> buffer(8 * 3 * 6);
    ASSERT_NE(FFReaderGetFrame(reader, buffer.data(), &stride, &timestamp), 0);
    // 24 is 3 bytes times 8 columns.
    EXPECT_EQ(stride, 24);
    // This is the first frame of the original video, not of the replacement.
    EXPECT_EQ(buffer, first.pixels);
    FFReaderClose(reader);
}

}  // namespace

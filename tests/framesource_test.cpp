// The FFmpeg frame source: stream information and decoding of test videos
// whose frames are known byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/test_video.h"
#include "support/frame_reader.h"
#include "frame_source.h"

using namespace uxqtest;

namespace {

// info is zeroed first, so any field FFReadInfo leaves unset reads as 0.
int32_t ReadInfo(const std::string &path, FrameSourceInfo &info) {
    std::memset(&info, 0, sizeof info);
    return FFReadInfo(ToUtf16(path).c_str(), &info);
}

// The three vectors run in parallel, with one entry per delivered frame.
struct Decoded {
    std::vector<BgrImage> frames;
    std::vector<int64_t> timestamps;
    std::vector<int32_t> strides;
};

// Pulls every frame through a buffer of stride x height bytes with a guard
// region behind it, and checks that the guard stays untouched.
Decoded DecodeAll(FrameReader *reader, int width, int height) {
    Decoded out;
    int32_t stride = -1;
    int64_t timestamp = 0;
    // The call with a null buffer only sets the stride. A stride below 3 x width would make the
    // row copies overrun, so nothing is decoded then.
    FFReaderGetFrame(reader, nullptr, &stride, &timestamp);
    EXPECT_GE(stride, 3 * width);
    if (stride < 3 * width) return out;
    const size_t size = static_cast<size_t>(stride) * height;
    // 64 guard bytes of 0xEE sit behind stride x height. Any other value there after a frame means
    // the reader wrote past the size it reported.
    std::vector<uint8_t> buffer(size + 64, 0xEE);
    while (FFReaderGetFrame(reader, buffer.data(), &stride, &timestamp) != 0) {
        BgrImage frame;
        frame.width = width;
        frame.height = height;
        // Only 3 x width bytes of each row are kept, so any row padding is dropped and frames
        // compare with tightly packed images.
        for (int y = 0; y < height; ++y) {
            const uint8_t *row = buffer.data() + static_cast<size_t>(y) * stride;
            frame.pixels.insert(frame.pixels.end(), row, row + 3 * width);
        }
        out.frames.push_back(std::move(frame));
        out.timestamps.push_back(timestamp);
        out.strides.push_back(stride);
        for (size_t i = size; i < buffer.size(); ++i) {
            if (buffer[i] != 0xEE) {
                ADD_FAILURE() << "byte " << i - size << " behind the frame buffer written";
                break;
            }
        }
    }
    return out;
}

// Frame i uses seed 100 + i.
std::vector<BgrImage> PatternFrames(int count, int width, int height) {
    std::vector<BgrImage> frames;
    for (int i = 0; i < count; ++i) frames.push_back(PatternImage(width, height, 100 + i));
    return frames;
}

struct LosslessCase {
    const char *name;
    VideoFormat format;
    int rateNum;
    int rateDen;
    int width;
    int height;
    int frameCount;
    // The cases give 480 ms for 12 frames in Matroska and 440 ms for 12 frames in NUT, each as the
    // container reports it.
    int64_t duration;  // what the container reports, ms
};

class LosslessVideo : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessVideo, InfoDescribesTheStream) {
    const LosslessCase &c = GetParam();
    const std::string path = ScratchPath(std::string("info_") + c.name);
    VideoOptions options;
    options.format = c.format;
    options.rateNum = c.rateNum;
    options.rateDen = c.rateDen;
    ASSERT_TRUE(WriteVideo(path, PatternFrames(c.frameCount, c.width, c.height), options));

    FrameSourceInfo info;
    ASSERT_EQ(ReadInfo(path, info), 0);
    EXPECT_EQ(info.VideoStreamCount, 1);
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    // The rate is the float quotient, so 25/1 gives 25.0.
    EXPECT_FLOAT_EQ(info.FrameRate, static_cast<float>(c.rateNum) / c.rateDen);
    EXPECT_EQ(info.Duration, c.duration);
}

TEST_P(LosslessVideo, FramesComeBackExactlyWithTheirTimes) {
    const LosslessCase &c = GetParam();
    const std::string path = ScratchPath(std::string("frames_") + c.name);
    VideoOptions options;
    options.format = c.format;
    options.rateNum = c.rateNum;
    options.rateDen = c.rateDen;
    const std::vector<BgrImage> frames = PatternFrames(c.frameCount, c.width, c.height);
    ASSERT_TRUE(WriteVideo(path, frames, options));

    Reader reader = Open(path);
    ASSERT_NE(reader, nullptr);
    const Decoded decoded = DecodeAll(reader.get(), c.width, c.height);
    ASSERT_EQ(decoded.frames.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(decoded.frames[i].pixels, frames[i].pixels) << "frame " << i;
        // The time in ms is i x 1000 x rateDen / rateNum in integer arithmetic. At 25/1, frame 3
        // gets 3000 / 25 = 120; at 10/1 it gets 300.
        EXPECT_EQ(decoded.timestamps[i],
                  static_cast<int64_t>(i) * 1000 * c.rateDen / c.rateNum) << "frame " << i;
        EXPECT_EQ(decoded.strides[i], 3 * c.width);
    }
}

// The cases are FFV1 in Matroska and raw video in NUT, each at two rates. name becomes the test
// suffix and part of the scratch file names.
INSTANTIATE_TEST_SUITE_P(
    Formats, LosslessVideo,
    ::testing::Values(LosslessCase{"ffv1_25", VideoFormat::Ffv1Matroska, 25, 1, 34, 22, 12, 480},
                      LosslessCase{"ffv1_10", VideoFormat::Ffv1Matroska, 10, 1, 7, 5, 5, 500},
                      LosslessCase{"raw_25", VideoFormat::RawNut, 25, 1, 34, 22, 12, 440},
                      LosslessCase{"raw_50", VideoFormat::RawNut, 50, 1, 16, 9, 4, 60}),
    [](const ::testing::TestParamInfo<LosslessCase> &info) { return std::string(info.param.name); });

TEST(FrameSource, RowZeroIsTheTopOfThePicture) {
    // Top half white, bottom half black: a reader that flipped rows would
    // hand back black first.
    BgrImage image = SolidImage(8, 6, 0, 0, 0);
    // 72 bytes are the first three rows of 8 pixels, so byte 0 is white and the last byte is
    // black.
    std::fill(image.pixels.begin(), image.pixels.begin() + 8 * 3 * 3, 255);
    const std::string path = ScratchPath("top.mkv");
    ASSERT_TRUE(WriteVideo(path, {image}));
    Reader reader = Open(path);
    ASSERT_NE(reader, nullptr);
    const Decoded decoded = DecodeAll(reader.get(), 8, 6);
    ASSERT_EQ(decoded.frames.size(), 1u);
    EXPECT_EQ(decoded.frames[0].pixels[0], 255);
    EXPECT_EQ(decoded.frames[0].pixels.back(), 0);
}

TEST(FrameSource, StrideQueryNeitherAdvancesNorChanges) {
    const std::vector<BgrImage> frames = PatternFrames(3, 10, 4);
    const std::string path = ScratchPath("stride.mkv");
    ASSERT_TRUE(WriteVideo(path, frames));
    Reader reader = Open(path);
    ASSERT_NE(reader, nullptr);

    std::vector<uint8_t> buffer(30 * 4);
    int32_t stride = -1;
    int64_t timestamp = 77;
    // A null-buffer query must neither advance the stream nor write the timestamp, so 77 survives.
    FFReaderGetFrame(reader.get(), nullptr, &stride, &timestamp);
    EXPECT_EQ(stride, 30);
    EXPECT_EQ(timestamp, 77);  // a query reports the stride only
    ASSERT_NE(FFReaderGetFrame(reader.get(), buffer.data(), &stride, &timestamp), 0);
    // The first frame is at time 0.
    EXPECT_EQ(timestamp, 0);
    EXPECT_EQ(buffer, frames[0].pixels);

    // stride is reset to 0 so that the second query can be seen writing it again.
    stride = 0;
    FFReaderGetFrame(reader.get(), nullptr, &stride, &timestamp);
    EXPECT_EQ(stride, 30);
    ASSERT_NE(FFReaderGetFrame(reader.get(), buffer.data(), &stride, &timestamp), 0);
    EXPECT_EQ(buffer, frames[1].pixels);  // the query in between skipped nothing
}

TEST(FrameSource, EndOfStreamStaysEndedAndLeavesOutputsAlone) {
    const std::string path = ScratchPath("end.mkv");
    ASSERT_TRUE(WriteVideo(path, PatternFrames(2, 6, 4)));
    Reader reader = Open(path);
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> buffer(18 * 4);
    int32_t stride = 0;
    int64_t timestamp = 0;
    // The second frame is at 40 ms. Calls past the end return 0 and leave the timestamp and the
    // stride (18 = 3 x 6) as the last frame set them.
    ASSERT_NE(FFReaderGetFrame(reader.get(), buffer.data(), &stride, &timestamp), 0);
    ASSERT_NE(FFReaderGetFrame(reader.get(), buffer.data(), &stride, &timestamp), 0);
    EXPECT_EQ(timestamp, 40);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FFReaderGetFrame(reader.get(), buffer.data(), &stride, &timestamp), 0);
        EXPECT_EQ(timestamp, 40);
        EXPECT_EQ(stride, 18);
    }
}

TEST(FrameSource, TimesCountFromTheStartOfTheStream) {
    const std::string path = ScratchPath("offset.mkv");
    VideoOptions options;
    // -output_ts_offset 2 shifts the stored times by 2 s. The expected 0, 40, 80, 120 show the
    // reader counting from the stream's start.
    options.extraOutputArgs = {"-output_ts_offset", "2"};
    ASSERT_TRUE(WriteVideo(path, PatternFrames(4, 8, 8), options));
    Reader reader = Open(path);
    ASSERT_NE(reader, nullptr);
    const Decoded decoded = DecodeAll(reader.get(), 8, 8);
    EXPECT_EQ(decoded.timestamps, (std::vector<int64_t>{0, 40, 80, 120}));
}

TEST(FrameSource, CountsEveryVideoStreamAndReadsOne) {
    const std::string path = ScratchPath("two.mkv");
    VideoOptions options;
    // Info counts both video streams, but decoding yields three frames, the third matching the
    // source.
    options.videoStreams = 2;
    const std::vector<BgrImage> frames = PatternFrames(3, 8, 6);
    ASSERT_TRUE(WriteVideo(path, frames, options));
    FrameSourceInfo info;
    ASSERT_EQ(ReadInfo(path, info), 0);
    EXPECT_EQ(info.VideoStreamCount, 2);
    Reader reader = Open(path);
    ASSERT_NE(reader, nullptr);
    const Decoded decoded = DecodeAll(reader.get(), 8, 6);
    ASSERT_EQ(decoded.frames.size(), 3u);
    EXPECT_EQ(decoded.frames[2].pixels, frames[2].pixels);
}

TEST(FrameSource, FileWithoutVideoHasNoStreamsAndNoReader) {
    const std::string path = ScratchPath("sound.wav");
    ASSERT_TRUE(WriteWav(path, 500));
    FrameSourceInfo info;
    std::memset(&info, 0x5A, sizeof info);
    // Info succeeds and overwrites the filler with zero video streams. Opening fails because there
    // is no video to read.
    ASSERT_EQ(FFReadInfo(ToUtf16(path).c_str(), &info), 0);
    EXPECT_EQ(info.VideoStreamCount, 0);
    EXPECT_EQ(Open(path), nullptr);
}

TEST(FrameSource, UnreadableFilesFail) {
    const std::string garbage = ScratchPath("garbage.mkv");
    ASSERT_TRUE(WriteBytes(garbage, std::vector<uint8_t>(300, 0x11)));
    const std::string empty = ScratchPath("empty.mkv");
    ASSERT_TRUE(WriteBytes(empty, {}));
    const std::string directory = ScratchPath("folder.mkv");
    std::filesystem::create_directories(directory);

    for (const std::string &path :
         {ScratchPath("missing.mkv"), garbage, empty, directory, std::string("")}) {
        SCOPED_TRACE(path);
        FrameSourceInfo info;
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_NE(FFReadInfo(ToUtf16(path).c_str(), &info), 0);
        EXPECT_EQ(info.VideoStreamCount, 0x5A5A5A5A);  // untouched on failure
        EXPECT_EQ(Open(path), nullptr);
    }
}

TEST(FrameSource, BadArgumentsFailQuietly) {
    FrameSourceInfo info;
    EXPECT_NE(FFReadInfo(nullptr, &info), 0);
    // 0xD800 is followed by 'b', not by a low surrogate, so the name has no UTF-8 form and must be
    // refused.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};  // unpaired surrogate
    EXPECT_NE(FFReadInfo(lone, &info), 0);
    EXPECT_EQ(FFReaderOpenFile(nullptr), nullptr);
    EXPECT_EQ(FFReaderOpenFile(lone), nullptr);
    int32_t stride = 5;
    int64_t timestamp = 6;
    std::vector<uint8_t> buffer(16);
    // A null reader returns 0 and leaves stride at 5. FFReaderClose(nullptr) must return without
    // effect.
    EXPECT_EQ(FFReaderGetFrame(nullptr, buffer.data(), &stride, &timestamp), 0);
    EXPECT_EQ(stride, 5);
    FFReaderClose(nullptr);
}

TEST(FrameSource, NamesAreLocalFilesWhateverTheyLookLike) {
    // Non-ASCII names reach the file system as UTF-8; a colon does not turn
    // the name into a protocol.
    const std::vector<BgrImage> frames = PatternFrames(1, 4, 4);
    // The names are one with non-ASCII UTF-8 bytes and a space, and one with a colon.
    for (const std::string name : {"vid\xC3\xA9o \xE2\x98\x83.mkv", "http:x.mkv"}) {
        SCOPED_TRACE(name);
        const std::string path = ScratchPath(name);
        // Writing under a plain name and then renaming keeps the video writer away from the
        // unusual name.
        ASSERT_TRUE(WriteVideo(ScratchPath("plain.mkv"), frames));
        std::filesystem::rename(ScratchPath("plain.mkv"), path);
        FrameSourceInfo info;
        EXPECT_EQ(ReadInfo(path, info), 0);
        EXPECT_EQ(info.VideoStreamCount, 1);
        Reader reader = Open(path);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(DecodeAll(reader.get(), 4, 4).frames.size(), 1u);
    }
    // A bare relative name with a colon: FFmpeg would take "http" for a protocol.
    const std::filesystem::path before = std::filesystem::current_path();
    // The directory is restored before any check, so tests that follow run in the old one.
    std::filesystem::current_path(ScratchDir());
    FrameSourceInfo info;
    const int32_t status = ReadInfo("http:x.mkv", info);
    Reader reader = Open("http:x.mkv");
    std::filesystem::current_path(before);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(info.VideoStreamCount, 1);
    EXPECT_NE(reader, nullptr);
}

TEST(FrameSource, StreamWithoutDecoderHasInfoButNoReader) {
    // An AVI whose codec tag names no known codec: the container is
    // readable, the stream cannot be decoded.
    const std::string path = ScratchPath("unknown.avi");
    VideoOptions options;
    options.extraOutputArgs = {"-f", "avi"};
    ASSERT_TRUE(WriteVideo(path, PatternFrames(2, 8, 6), options));
    std::vector<uint8_t> bytes = ReadBytes(path);
    int patched = 0;
    // Every occurrence of the four bytes FFV1 is replaced by an unknown tag. patched > 0 shows the
    // AVI held it.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], "FFV1", 4) == 0) {
            std::memcpy(&bytes[i], "QZ9X", 4);
            ++patched;
        }
    }
    ASSERT_GT(patched, 0);
    ASSERT_TRUE(WriteBytes(path, bytes));

    FrameSourceInfo info;
    ASSERT_EQ(ReadInfo(path, info), 0);
    EXPECT_EQ(info.VideoStreamCount, 1);
    EXPECT_EQ(info.Width, 8);
    // The container still gives width 8, but without a decoder there is no reader.
    EXPECT_EQ(Open(path), nullptr);
}

TEST(FrameSource, FramesOfAnotherSizeAreScaledToTheStreamSize) {
    // Two MPEG-2 transport streams joined: 32 x 32 grey, then 16 x 16 with a
    // bright left half. Every frame must come out at 32 x 32.
    const std::string first = ScratchPath("first.nut");
    const std::string second = ScratchPath("second.nut");
    ASSERT_TRUE(WriteVideo(first, std::vector<BgrImage>(5, SolidImage(32, 32, 128, 128, 128)),
                           {VideoFormat::RawNut}));
    BgrImage half = SolidImage(16, 16, 0, 0, 0);
    // Each row starts at y x 48 bytes (16 pixels x 3). Its first 24 bytes, the left 8 pixels, get
    // 240 in every channel.
    for (int y = 0; y < 16; ++y) std::fill_n(&half.pixels[y * 48], 24, 240);
    ASSERT_TRUE(WriteVideo(second, std::vector<BgrImage>(5, half), {VideoFormat::RawNut}));
    const std::string joined = ScratchPath("joined.ts");
    std::vector<uint8_t> bytes;
    for (const std::string &part : {first, second}) {
        const std::string ts = part + ".ts";
        // Each part is converted to an MPEG-2 transport stream, and the pieces are appended byte
        // for byte into one file.
        ASSERT_TRUE(RunFfmpeg({"-i", part, "-c:v", "mpeg2video", "-q:v", "2", "-f", "mpegts", ts}));
        const std::vector<uint8_t> piece = ReadBytes(ts);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    ASSERT_TRUE(WriteBytes(joined, bytes));

    FrameSourceInfo info;
    ASSERT_EQ(ReadInfo(joined, info), 0);
    ASSERT_EQ(info.Width, 32);
    ASSERT_EQ(info.Height, 32);
    Reader reader = Open(joined);
    ASSERT_NE(reader, nullptr);
    const Decoded decoded = DecodeAll(reader.get(), 32, 32);
    // At least 8 of the 10 frames written must come out.
    ASSERT_GE(decoded.frames.size(), 8u);
    const BgrImage &last = decoded.frames.back();
    // Left half bright, right half dark, across the full 32 columns.
    EXPECT_GT(last.pixels[(16 * 32 + 4) * 3], 200);
    EXPECT_LT(last.pixels[(16 * 32 + 28) * 3], 40);
    const BgrImage &firstFrame = decoded.frames.front();
    EXPECT_NEAR(firstFrame.pixels[(16 * 32 + 28) * 3], 128, 8);
}

TEST(FrameSource, ReadersAreIndependent) {
    // Calls on the two readers are interleaved, and each still returns the next frame of its own
    // file.
    const std::vector<BgrImage> a = PatternFrames(3, 6, 4);
    const std::vector<BgrImage> b = {SolidImage(6, 4, 1, 2, 3), SolidImage(6, 4, 4, 5, 6)};
    ASSERT_TRUE(WriteVideo(ScratchPath("a.mkv"), a));
    ASSERT_TRUE(WriteVideo(ScratchPath("b.mkv"), b));
    Reader first = Open(ScratchPath("a.mkv"));
    Reader second = Open(ScratchPath("b.mkv"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::vector<uint8_t> buffer(18 * 4);
    int32_t stride = 0;
    int64_t timestamp = 0;
    ASSERT_NE(FFReaderGetFrame(first.get(), buffer.data(), &stride, &timestamp), 0);
    EXPECT_EQ(buffer, a[0].pixels);
    ASSERT_NE(FFReaderGetFrame(second.get(), buffer.data(), &stride, &timestamp), 0);
    EXPECT_EQ(buffer, b[0].pixels);
    ASSERT_NE(FFReaderGetFrame(first.get(), buffer.data(), &stride, &timestamp), 0);
    EXPECT_EQ(buffer, a[1].pixels);
}

}  // namespace

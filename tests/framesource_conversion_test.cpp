// The frame source's conversion to BGR24: every frame of videos made at test
// time at awkward widths, in plain- and full-range formats, against FFmpeg
// decoding the same files in the test with a new frame of its own per
// conversion and a scaler looked up for every frame, rows copied out. The
// reader's buffer is exactly stride x height bytes and ends at a page that
// cannot be written, so a conversion that wrote past it would crash the test
// (this also catches writes from FFmpeg's own assembly, which a sanitizer
// does not see).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/test_video.h"
#include "frame_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

using namespace uxqtest;

namespace {

constexpr int kHeight = 6;
constexpr int kFrames = 4;

// Each frame's rows, 3 x width bytes each, one after the other.
using Frames = std::vector<std::vector<uint8_t>>;

// A YUV or grey frame tagged full range in a format that does not say so
// itself (yuvj formats do).
bool TaggedFullRange(const AVFrame *frame) {
    if (frame->color_range != AVCOL_RANGE_JPEG) return false;
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return false;
    default:
        break;
    }
    const AVPixFmtDescriptor *descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    return (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0;
}

// FFmpeg's decoding of the file into BGR24 frames of the stream's size, the
// way the frame source converted frames before it wrote into the caller's
// buffer: sws_getCachedContext for every frame (the input range taken from
// the frame, as FFmpeg's scale filter takes it), a frame from
// av_frame_get_buffer, then the rows copied out.
Frames ReferenceDecode(const std::string &path) {
    Frames out;
    AVFormatContext *container = nullptr;
    if (avformat_open_input(&container, path.c_str(), nullptr, nullptr) < 0) return out;
    std::unique_ptr<AVFormatContext *, void (*)(AVFormatContext **)> closeContainer(
        &container, avformat_close_input);
    if (avformat_find_stream_info(container, nullptr) < 0) return out;
    const int index = av_find_best_stream(container, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return out;
    const AVCodecParameters *parameters = container->streams[index]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext *decoder = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext *, void (*)(AVCodecContext **)> freeDecoder(
        &decoder, avcodec_free_context);
    if (avcodec_parameters_to_context(decoder, parameters) < 0 ||
        avcodec_open2(decoder, codec, nullptr) < 0) {
        return out;
    }
    const int width = parameters->width;
    const int height = parameters->height;
    SwsContext *scaler = nullptr;
    AVFrame *decoded = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    bool flushing = false;
    while (true) {
        const int received = avcodec_receive_frame(decoder, decoded);
        if (received == AVERROR(EAGAIN) && !flushing) {
            if (av_read_frame(container, packet) < 0) {
                flushing = true;
                avcodec_send_packet(decoder, nullptr);
            } else {
                if (packet->stream_index == index) avcodec_send_packet(decoder, packet);
                av_packet_unref(packet);
            }
            continue;
        }
        if (received != 0) break;
        scaler = sws_getCachedContext(scaler, decoded->width, decoded->height,
                                      static_cast<AVPixelFormat>(decoded->format), width, height,
                                      AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (scaler != nullptr && TaggedFullRange(decoded)) {
            // As FFmpeg's scale filter takes a frame's range: the scaler's
            // details with the input range set to full.
            int *inverse = nullptr;
            int *table = nullptr;
            int sourceRange = 0;
            int destinationRange = 0;
            int brightness = 0;
            int contrast = 0;
            int saturation = 0;
            sws_getColorspaceDetails(scaler, &inverse, &sourceRange, &table, &destinationRange,
                                     &brightness, &contrast, &saturation);
            sws_setColorspaceDetails(scaler, inverse, 1, table, destinationRange, brightness,
                                     contrast, saturation);
        }
        AVFrame *converted = av_frame_alloc();
        converted->format = AV_PIX_FMT_BGR24;
        converted->width = width;
        converted->height = height;
        if (scaler == nullptr || av_frame_get_buffer(converted, 0) < 0 ||
            sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height,
                      converted->data, converted->linesize) != height) {
            av_frame_free(&converted);
            out.clear();
            break;
        }
        std::vector<uint8_t> pixels(static_cast<size_t>(3) * width * height);
        for (int y = 0; y < height; ++y) {
            std::memcpy(pixels.data() + static_cast<size_t>(3) * width * y,
                        converted->data[0] + static_cast<size_t>(converted->linesize[0]) * y,
                        static_cast<size_t>(3) * width);
        }
        out.push_back(std::move(pixels));
        av_frame_free(&converted);
        av_frame_unref(decoded);
    }
    av_packet_free(&packet);
    av_frame_free(&decoded);
    sws_freeContext(scaler);
    return out;
}

// `size` writable bytes that end where an inaccessible page begins.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        pages_ = (size + page - 1) / page * page + page;
        void *memory = mmap(nullptr, pages_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        base_ = static_cast<uint8_t *>(memory);
        if (mprotect(base_ + pages_ - page, page, PROT_NONE) != 0) return;
        data_ = base_ + pages_ - page - size;
    }
    ~GuardedBuffer() {
        if (base_ != nullptr) munmap(base_, pages_);
    }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;
    uint8_t *data() const { return data_; }

private:
    size_t size_;
    size_t pages_ = 0;
    uint8_t *base_ = nullptr;
    uint8_t *data_ = nullptr;
};

// The reader's frames, the first 3 x width bytes of each row, decoded into a
// guarded buffer of exactly stride x height bytes.
Frames ReaderDecode(const std::string &path, int width, int height) {
    Frames out;
    FrameReader *reader = FFReaderOpenFile(ToUtf16(path).c_str());
    EXPECT_NE(reader, nullptr);
    if (reader == nullptr) return out;
    int32_t stride = -1;
    int64_t timestamp = 0;
    FFReaderGetFrame(reader, nullptr, &stride, &timestamp);
    EXPECT_GE(stride, 3 * width);
    if (stride >= 3 * width) {
        GuardedBuffer buffer(static_cast<size_t>(stride) * height);
        EXPECT_NE(buffer.data(), nullptr);
        while (buffer.data() != nullptr &&
               FFReaderGetFrame(reader, buffer.data(), &stride, &timestamp) != 0) {
            std::vector<uint8_t> pixels(static_cast<size_t>(3) * width * height);
            for (int y = 0; y < height; ++y) {
                std::memcpy(pixels.data() + static_cast<size_t>(3) * width * y,
                            buffer.data() + static_cast<size_t>(stride) * y,
                            static_cast<size_t>(3) * width);
            }
            out.push_back(std::move(pixels));
        }
    }
    FFReaderClose(reader);
    return out;
}

struct SourceFormat {
    const char *name;
    const char *pixelFormat;
    const char *codec;
    const char *extension;
    const char *range;  // the colour range the stream is tagged with, or NULL
};
const SourceFormat kFormats[] = {
    {"yuv420p_ffv1", "yuv420p", "ffv1", "mkv", nullptr},
    {"yuvj420p_mjpeg", "yuvj420p", "mjpeg", "avi", nullptr},
    {"yuv444p_ffv1", "yuv444p", "ffv1", "mkv", nullptr},
    // Full range in formats that do not say so themselves.
    {"yuv420p_full_ffv1", "yuv420p", "ffv1", "mkv", "pc"},
    {"yuv420p10_full_ffv1", "yuv420p10le", "ffv1", "mkv", "pc"},
    {"gray_full_ffv1", "gray", "ffv1", "mkv", "pc"},
    // Tagged limited range: as untagged.
    {"yuv420p_limited_ffv1", "yuv420p", "ffv1", "mkv", "tv"},
};

std::string MakeVideo(const SourceFormat &format, int width, int height, int frames) {
    const std::string path = ScratchPath(std::string(format.name) + "_" + std::to_string(width) +
                                         "x" + std::to_string(height) + "." + format.extension);
    // FFmpeg's moving test picture, squeezed to the size (the source itself
    // has no odd widths).
    std::vector<std::string> args = {
        "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-vf",
        "scale=" + std::to_string(width) + ":" + std::to_string(height), "-frames:v",
        std::to_string(frames), "-pix_fmt", format.pixelFormat, "-c:v", format.codec, "-strict",
        "unofficial"};
    if (format.range != nullptr) {
        args.insert(args.end(), {"-color_range", format.range});
    }
    args.push_back(path);
    const bool made = RunFfmpeg(args);
    return made ? path : std::string();
}

class Conversion : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Conversion, FramesMatchFfmpegsOwnConversionAndStayInTheBuffer) {
    const int width = std::get<0>(GetParam());
    const SourceFormat &format = kFormats[std::get<1>(GetParam())];
    const std::string path = MakeVideo(format, width, kHeight, kFrames);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the " << format.name << " video";

    const Frames expected = ReferenceDecode(path);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
    const Frames actual = ReaderDecode(path, width, kHeight);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i], expected[i]) << "frame " << i;
    }
}

// Widths around FFmpeg's 32-pixel row alignment and the scaler's vector
// widths, odd and even, and the common picture widths.
INSTANTIATE_TEST_SUITE_P(
    Widths, Conversion,
    ::testing::Combine(::testing::Values(1, 6, 18, 32, 34, 64, 98, 642, 1278, 1280, 1366, 1920),
                       ::testing::Range(0, static_cast<int>(std::size(kFormats)))),
    [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
        return std::string(kFormats[std::get<1>(info.param)].name) + "_w" +
               std::to_string(std::get<0>(info.param));
    });

// Counts FFmpeg's warnings about a deprecated (full-range) pixel format, which
// swscale gives each time it builds a scaler for one, while it lives.
std::atomic<int> deprecatedFormatWarnings{0};

void CountingLogCallback(void *, int level, const char *format, va_list arguments) {
    if (level > AV_LOG_WARNING) return;
    char line[1024];
    std::vsnprintf(line, sizeof line, format, arguments);
    if (std::strstr(line, "deprecated pixel format") != nullptr) ++deprecatedFormatWarnings;
}

class CountedWarnings {
public:
    CountedWarnings() {
        deprecatedFormatWarnings = 0;
        av_log_set_callback(CountingLogCallback);
    }
    ~CountedWarnings() { av_log_set_callback(av_log_default_callback); }
    CountedWarnings(const CountedWarnings &) = delete;
    CountedWarnings &operator=(const CountedWarnings &) = delete;
};

TEST(ConversionScaler, FullRangeVideoBuildsOneScalerForTheWholeStream) {
    const int frames = 60;
    const std::string path = MakeVideo(kFormats[1], 64, 36, frames);
    ASSERT_FALSE(path.empty());
    const Frames expected = ReferenceDecode(path);
    ASSERT_EQ(expected.size(), static_cast<size_t>(frames));

    Frames actual;
    int warnings = 0;
    {
        CountedWarnings counted;
        actual = ReaderDecode(path, 64, 36);
        warnings = deprecatedFormatWarnings.load();
    }
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "frame " << i;
    // A scaler rebuilt for every frame would warn once a frame.
    EXPECT_LE(warnings, 1);

    // The counter does see a scaler built for a full-range format, so the
    // bound above is not met for want of any warning at all.
    {
        CountedWarnings counted;
        SwsContext *scaler = sws_getContext(64, 36, AV_PIX_FMT_YUVJ420P, 64, 36, AV_PIX_FMT_BGR24,
                                            SWS_BICUBIC, nullptr, nullptr, nullptr);
        ASSERT_NE(scaler, nullptr);
        sws_freeContext(scaler);
        EXPECT_EQ(deprecatedFormatWarnings.load(), 1);
    }
}

// The same full-range picture, decoded as yuvj420p and stored as yuv420p
// tagged full range, gives the same frames: the range comes from the frame,
// not from the name of its format. The second file holds exactly the planes
// that the first decodes to (raw frames, read once more as yuv420p).
TEST(ConversionRange, TaggedFullRangeConvertsAsTheFullRangeFormat) {
    const std::string asJpegFormat = ScratchPath("range_yuvj420p.avi");
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=98x36:rate=25", "-frames:v", "4",
                           "-pix_fmt", "yuvj420p", "-c:v", "mjpeg", "-q:v", "2", asJpegFormat}));
    const std::string raw = ScratchPath("range_planes.yuv");
    ASSERT_TRUE(RunFfmpeg({"-i", asJpegFormat, "-f", "rawvideo", "-pix_fmt", "yuvj420p", raw}));
    const std::string asTaggedFormat = ScratchPath("range_yuv420p_pc.mkv");
    ASSERT_TRUE(RunFfmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size", "98x36",
                           "-framerate", "25", "-color_range", "pc", "-i", raw, "-c:v", "rawvideo",
                           "-color_range", "pc", asTaggedFormat}));
    const Frames expected = ReaderDecode(asJpegFormat, 98, 36);
    ASSERT_EQ(expected.size(), 4u);
    const Frames actual = ReaderDecode(asTaggedFormat, 98, 36);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "frame " << i;
}

// A 10-bit H.264 stream tagged full range, as x264 writes it, against
// FFmpeg's own range-aware conversion.
TEST(ConversionRange, TenBitFullRangeH264MatchesFfmpegsConversion) {
    const std::string path = ScratchPath("range_x264_10bit_full.mkv");
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "6",
                           "-pix_fmt", "yuv420p10le", "-c:v", "libx264", "-color_range", "pc",
                           path}));
    const Frames expected = ReferenceDecode(path);
    ASSERT_EQ(expected.size(), 6u);
    const Frames actual = ReaderDecode(path, 64, 48);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "frame " << i;
}

}  // namespace

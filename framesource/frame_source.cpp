// The frame source on FFmpeg: stream information, and a reader that decodes
// the best video stream of a file into BGR24 frames with millisecond times.
#include "frame_source.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

static_assert(sizeof(FrameSourceInfo) == 576, "FrameSourceInfo is 576 bytes");
static_assert(offsetof(FrameSourceInfo, VideoStreamCount) == 0, "VideoStreamCount at byte 0");
static_assert(offsetof(FrameSourceInfo, Width) == 8, "Width at byte 8");
static_assert(offsetof(FrameSourceInfo, Height) == 12, "Height at byte 12");
static_assert(offsetof(FrameSourceInfo, FrameRate) == 16, "FrameRate at byte 16");
static_assert(offsetof(FrameSourceInfo, Duration) == 568, "Duration at byte 568");

namespace {

// Status for a name that is NULL or not valid UTF-16; FFmpeg's own errors
// are negative AVERROR codes, so this one cannot be mistaken for them.
constexpr int32_t kBadName = 1;
// Status of a query on a NULL reader.
constexpr int32_t kNoReader = 1;

constexpr AVRational kMilliseconds = {1, 1000};

// Bicubic only matters for frames of another size; RGB sources of the
// stream's size are repacked byte for byte. The exact-rounding and
// full-chroma flags would leave swscale's fast YUV paths (five times slower
// on MPEG-4) for no gain in a fingerprint.
constexpr int kScalerFlags = SWS_BICUBIC;

// Opens a local file only: the "file:" prefix keeps a name such as
// "http://x" or "a:b.mkv" from being taken for another protocol.
int OpenContainer(const char16_t *fileName, AVFormatContext **context) {
    std::string path;
    if (!uxq::Utf16ToUtf8(fileName, path) || path.empty()) return kBadName;
    path.insert(0, "file:");
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int status = avformat_open_input(context, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0) return status;
    status = avformat_find_stream_info(*context, nullptr);
    if (status < 0) {
        avformat_close_input(context);
        return status;
    }
    return 0;
}

bool IsVideoStream(const AVStream *stream) {
    // A cover picture is a single still image, not video.
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

// The stream FFmpeg ranks best among the real video streams; -1 when the
// file has none.
int BestVideoStream(AVFormatContext *context) {
    const int best = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best >= 0 && IsVideoStream(context->streams[best])) return best;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (IsVideoStream(context->streams[i])) return static_cast<int>(i);
    }
    return -1;
}

int64_t DurationMs(const AVFormatContext *context, const AVStream *stream) {
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return av_rescale_q(stream->duration, stream->time_base, kMilliseconds);
    }
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
        return av_rescale_q(context->duration, AV_TIME_BASE_Q, kMilliseconds);
    }
    return 0;
}

double FrameRateOf(AVFormatContext *context, AVStream *stream) {
    AVRational rate = av_guess_frame_rate(context, stream, nullptr);
    if (rate.num <= 0 || rate.den <= 0) rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return 0.0;
    return av_q2d(rate);
}

}  // namespace

struct FrameReader {
    AVFormatContext *container = nullptr;
    AVCodecContext *decoder = nullptr;
    // One scaler for the reader, kept while the decoded frames keep the
    // size and format it was made for.
    SwsContext *scaler = nullptr;
    int scalerWidth = 0;
    int scalerHeight = 0;
    int scalerFormat = AV_PIX_FMT_NONE;
    int64_t scalerBuilds = 0;
    AVFrame *decoded = nullptr;
    AVFrame *converted = nullptr;  // BGR24 at the stream's size, FFmpeg-aligned rows
    AVPacket *packet = nullptr;
    int streamIndex = -1;
    int width = 0;
    int height = 0;
    int32_t stride = 0;
    AVRational timeBase = {0, 1};
    int64_t startTime = AV_NOPTS_VALUE;
    double frameRate = 0.0;
    int64_t framesDelivered = 0;
    int64_t lastTimestamp = 0;
    bool flushing = false;  // the container is exhausted; the decoder is draining
    bool finished = false;

    ~FrameReader() {
        sws_freeContext(scaler);
        av_frame_free(&converted);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);  // joins the decoder's threads
        avformat_close_input(&container);
    }
};

namespace {

// Makes reader->scaler convert frames of the given size and format into
// BGR24 at the stream's size, building a new one only when one of them
// changed. sws_getCachedContext cannot be asked instead: for a full-range
// format (yuvj420p from MJPEG and many phones) the context stores the
// plain-range twin, never matches again and would be rebuilt for every frame.
bool UseScaler(FrameReader *reader, int width, int height, int format) {
    if (reader->scaler != nullptr && reader->scalerWidth == width &&
        reader->scalerHeight == height && reader->scalerFormat == format) {
        return true;
    }
    sws_freeContext(reader->scaler);
    reader->scaler = sws_getContext(width, height, static_cast<AVPixelFormat>(format),
                                    reader->width, reader->height, AV_PIX_FMT_BGR24,
                                    kScalerFlags, nullptr, nullptr, nullptr);
    if (reader->scaler == nullptr) return false;
    reader->scalerWidth = width;
    reader->scalerHeight = height;
    reader->scalerFormat = format;
    ++reader->scalerBuilds;
    return true;
}

FrameReader *OpenReader(const char16_t *fileName) {
    std::unique_ptr<FrameReader> reader(new FrameReader);
    if (OpenContainer(fileName, &reader->container) != 0) {
        return nullptr;
    }
    const int index = BestVideoStream(reader->container);
    if (index < 0) {
        return nullptr;
    }
    AVStream *stream = reader->container->streams[index];
    const AVCodecParameters *parameters = stream->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr || parameters->width <= 0 || parameters->height <= 0 ||
        parameters->width > INT32_MAX / 3) {
        return nullptr;
    }
    // Only the chosen stream's packets are wanted; the demuxer may skip the rest.
    for (unsigned i = 0; i < reader->container->nb_streams; ++i) {
        if (static_cast<int>(i) != index) reader->container->streams[i]->discard = AVDISCARD_ALL;
    }
    reader->decoder = avcodec_alloc_context3(codec);
    if (reader->decoder == nullptr ||
        avcodec_parameters_to_context(reader->decoder, parameters) < 0) {
        return nullptr;
    }
    reader->decoder->thread_count = 0;  // FFmpeg picks the number of its own threads
    reader->decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    reader->decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(reader->decoder, codec, nullptr) < 0) {
        return nullptr;
    }
    reader->streamIndex = index;
    reader->width = parameters->width;
    reader->height = parameters->height;
    reader->stride = 3 * parameters->width;
    reader->timeBase = stream->time_base;
    reader->startTime = stream->start_time;
    reader->frameRate = FrameRateOf(reader->container, stream);

    reader->decoded = av_frame_alloc();
    reader->converted = av_frame_alloc();
    reader->packet = av_packet_alloc();
    if (reader->decoded == nullptr || reader->converted == nullptr || reader->packet == nullptr) {
        return nullptr;
    }
    reader->converted->format = AV_PIX_FMT_BGR24;
    reader->converted->width = reader->width;
    reader->converted->height = reader->height;
    if (av_frame_get_buffer(reader->converted, 0) < 0) {
        return nullptr;
    }
    // The scaler for the stream's own size and format, when the container
    // already tells the format; frames that differ get a matching one later.
    if (parameters->format >= 0 &&
        !UseScaler(reader.get(), reader->width, reader->height, parameters->format)) {
        return nullptr;
    }
    return reader.release();
}

// Next decoded frame into reader->decoded: true when one came, false at the
// end of the stream or on an error that ends it.
bool DecodeNext(FrameReader *reader) {
    while (true) {
        const int received = avcodec_receive_frame(reader->decoder, reader->decoded);
        if (received == 0) return true;
        if (received != AVERROR(EAGAIN)) return false;  // drained, or a decoder failure
        if (reader->flushing) return false;

        const int read = av_read_frame(reader->container, reader->packet);
        if (read < 0) {
            // End of file, or a read error that ends the file the same way:
            // let the decoder give up the frames it still holds.
            reader->flushing = true;
            if (avcodec_send_packet(reader->decoder, nullptr) < 0) return false;
            continue;
        }
        if (reader->packet->stream_index == reader->streamIndex) {
            const int sent = avcodec_send_packet(reader->decoder, reader->packet);
            av_packet_unref(reader->packet);
            // A damaged packet is skipped; anything else ends the stream.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) return false;
        } else {
            av_packet_unref(reader->packet);
        }
    }
}

int64_t TimestampMs(FrameReader *reader, const AVFrame *frame) {
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = frame->pts;
    if (pts == AV_NOPTS_VALUE) {
        // No time at all: count frames at the stream's rate, else repeat the last time.
        if (reader->frameRate > 0.0) {
            return static_cast<int64_t>(static_cast<double>(reader->framesDelivered) * 1000.0 /
                                        reader->frameRate);
        }
        return reader->lastTimestamp;
    }
    if (reader->startTime != AV_NOPTS_VALUE) pts -= reader->startTime;
    return av_rescale_q(pts, reader->timeBase, kMilliseconds);
}

// Converts reader->decoded into the caller's buffer, scaling it to the
// stream's size when the frame has another one.
bool ConvertFrame(FrameReader *reader, uint8_t *buffer) {
    const AVFrame *frame = reader->decoded;
    if (frame->width <= 0 || frame->height <= 0 || frame->format < 0) return false;
    if (!UseScaler(reader, frame->width, frame->height, frame->format)) return false;
    if (reader->converted->linesize[0] == reader->stride) {
        // FFmpeg's own row alignment gives rows of exactly the stream's
        // width (a width that is a multiple of 32): the scaler writes the
        // same bytes into the caller's buffer as it would into its own frame,
        // and no copy is needed.
        uint8_t *const planes[4] = {buffer, nullptr, nullptr, nullptr};
        const int linesizes[4] = {reader->stride, 0, 0, 0};
        return sws_scale(reader->scaler, frame->data, frame->linesize, 0, frame->height, planes,
                         linesizes) == reader->height;
    }
    if (av_frame_make_writable(reader->converted) < 0) return false;
    // The scaler writes into FFmpeg's own padded frame, and only whole rows
    // of the stream's width are copied out, so the caller's buffer of
    // stride x height bytes is never overrun.
    const int rows = sws_scale(reader->scaler, frame->data, frame->linesize, 0, frame->height,
                               reader->converted->data, reader->converted->linesize);
    if (rows != reader->height) return false;
    av_image_copy_plane(buffer, reader->stride, reader->converted->data[0],
                        reader->converted->linesize[0], reader->stride, reader->height);
    return true;
}

int32_t GetFrame(FrameReader *reader, uint8_t *buffer, int32_t *stride, int64_t *timestamp) {
    if (buffer == nullptr) {
        if (stride != nullptr) *stride = reader->stride;
        return 1;
    }
    if (reader->finished) return 0;
    if (!DecodeNext(reader) || !ConvertFrame(reader, buffer)) {
        av_frame_unref(reader->decoded);
        reader->finished = true;
        return 0;
    }
    const int64_t time = TimestampMs(reader, reader->decoded);
    av_frame_unref(reader->decoded);
    reader->lastTimestamp = time;
    ++reader->framesDelivered;
    if (stride != nullptr) *stride = reader->stride;
    if (timestamp != nullptr) *timestamp = time;
    return 1;
}

}  // namespace

extern "C" {

FRAME_SOURCE_API int32_t FFReadInfo(const char16_t *fileName, FrameSourceInfo *info) {
    if (info == nullptr) return kBadName;
    try {
        AVFormatContext *context = nullptr;
        const int status = OpenContainer(fileName, &context);
        if (status != 0) return status;

        FrameSourceInfo result;
        std::memset(&result, 0, sizeof result);
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            if (IsVideoStream(context->streams[i])) ++result.VideoStreamCount;
        }
        const int best = BestVideoStream(context);
        if (best >= 0) {
            AVStream *stream = context->streams[best];
            result.Width = stream->codecpar->width;
            result.Height = stream->codecpar->height;
            result.FrameRate = static_cast<float>(FrameRateOf(context, stream));
            result.Duration = DurationMs(context, stream);
        }
        avformat_close_input(&context);
        *info = result;
        return 0;
    } catch (...) {
        return AVERROR(ENOMEM);
    }
}

FRAME_SOURCE_API FrameReader *FFReaderOpenFile(const char16_t *fileName) {
    try {
        return OpenReader(fileName);
    } catch (...) {
        return nullptr;
    }
}

FRAME_SOURCE_API int32_t FFReaderGetFrame(FrameReader *reader, uint8_t *buffer, int32_t *stride,
                                          int64_t *timestamp) {
    if (reader == nullptr) return 0;
    return GetFrame(reader, buffer, stride, timestamp);
}

FRAME_SOURCE_API int32_t FFReaderGetFrameSize(FrameReader *reader, int32_t *width,
                                              int32_t *height) {
    if (reader == nullptr) return kNoReader;
    if (width != nullptr) *width = reader->width;
    if (height != nullptr) *height = reader->height;
    return 0;
}

FRAME_SOURCE_API void FFReaderClose(FrameReader *reader) { delete reader; }

}  // extern "C"

// The frame source on FFmpeg: stream information, and a reader that decodes
// the best video stream of a file into BGR24 frames with millisecond times.
#include "frame_source.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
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
// Status for a name that is not a regular file (a FIFO, a device, a socket
// or a directory), or a file that no longer gives the stream it gave.
constexpr int32_t kNotRegularFile = 2;

constexpr AVRational kMilliseconds = {1, 1000};

// FFmpeg's own buffer size for files.
constexpr int kInputBufferSize = 32768;

// Bicubic only matters for frames of another size; RGB sources of the
// stream's size are repacked byte for byte. The exact-rounding and
// full-chroma flags would leave swscale's fast YUV paths (five times slower
// on MPEG-4) for no gain in a fingerprint.
constexpr int kScalerFlags = SWS_BICUBIC;

// Opens a regular file for reading, following links: close-on-exec from
// the start, so no child process that another thread spawns meanwhile
// inherits it, and without blocking, so a FIFO without a writer or a device
// is refused at once instead of holding the call. -1 for anything else.
// `path` receives the name in UTF-8.
int OpenRegularFile(const char16_t *fileName, std::string &path, int32_t &status) {
    if (!uxq::Utf16ToUtf8(fileName, path) || path.empty()) {
        status = kBadName;
        return -1;
    }
    bool notRegular = false;
    const int fd = uxq::OpenRegularDescriptor(path.c_str(), O_RDONLY, &notRegular);
    if (fd < 0) status = notRegular ? kNotRegularFile : AVERROR(errno);
    return fd;
}

int ReadInput(void *opaque, uint8_t *buffer, int size) {
    const int fd = *static_cast<const int *>(opaque);
    while (true) {
        const ssize_t count = ::read(fd, buffer, static_cast<size_t>(size));
        if (count > 0) return static_cast<int>(count);
        if (count == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t SeekInput(void *opaque, int64_t offset, int whence) {
    const int fd = *static_cast<const int *>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

// Demuxers that name other files (playlists, references to external media)
// open nothing: the reader reads only the one file it opened itself.
int RefuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
}

// A demuxer over a descriptor that the caller owns: FFmpeg reads through
// callbacks, so it parses no URL or protocol from a name and opens nothing.
class Container {
public:
    Container() = default;
    ~Container() { Close(); }
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;

    // Reads the file from its start and probes its streams. `fd` must stay
    // open while the container is; `path` is the file's name in UTF-8. 0 or
    // an AVERROR code.
    int Open(const int *fd, const std::string &path) {
        Close();
        if (::lseek(*fd, 0, SEEK_SET) != 0) return AVERROR(errno);
        uint8_t *buffer = static_cast<uint8_t *>(av_malloc(kInputBufferSize));
        if (buffer == nullptr) return AVERROR(ENOMEM);
        io_ = avio_alloc_context(buffer, kInputBufferSize, 0, const_cast<int *>(fd), ReadInput,
                                 nullptr, SeekInput);
        if (io_ == nullptr) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
        context_ = avformat_alloc_context();
        if (context_ == nullptr) return AVERROR(ENOMEM);
        context_->pb = io_;
        context_->flags |= AVFMT_FLAG_CUSTOM_IO;
        context_->io_open = RefuseNestedOpen;
        // The name only guides the probe by its extension, as FFmpeg's
        // own file protocol would have it; no protocol serves it.
        const std::string url = "file:" + path;
        // Nested demuxers that open by protocol rather than through
        // io_open find none allowed.
        AVDictionary *options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "none", 0);
        int status = avformat_open_input(&context_, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (status < 0) return status;  // FFmpeg freed the context
        status = avformat_find_stream_info(context_, nullptr);
        return status < 0 ? status : 0;
    }

    void Close() {
        avformat_close_input(&context_);
        if (io_ != nullptr) av_freep(&io_->buffer);
        avio_context_free(&io_);
    }

    AVFormatContext *get() const { return context_; }

private:
    AVFormatContext *context_ = nullptr;
    AVIOContext *io_ = nullptr;
};

// What a scaler is made for: the decoded frames' size, format and range.
struct ScalerInput {
    int width = 0;
    int height = 0;
    int format = AV_PIX_FMT_NONE;
    bool fullRange = false;
    bool operator==(const ScalerInput &other) const {
        return width == other.width && height == other.height && format == other.format &&
               fullRange == other.fullRange;
    }
};

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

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
    Descriptor file;  // the one descriptor of the file; the container reads through it
    std::string path;  // its name in UTF-8, for the container's probe
    Container container;
    AVCodecContext *decoder = nullptr;
    // One scaler for the reader, kept while the decoded frames keep the
    // size, format and range it was made for; and the last such input that
    // swscale refused, so that every such frame is skipped without asking
    // again.
    SwsContext *scaler = nullptr;
    ScalerInput scalerInput;
    ScalerInput refusedInput;
    int64_t scalerBuilds = 0;
    AVFrame *decoded = nullptr;
    // BGR24 at the stream's size with FFmpeg's row alignment; made at the
    // first frame that needs it (widths whose rows FFmpeg would pad).
    AVFrame *converted = nullptr;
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
    bool pending = false;   // `decoded` holds a frame that is not yet delivered
    int64_t pendingTime = 0;
    bool flushing = false;  // the container is exhausted; the decoder is draining
    bool finished = false;
    bool exact = false;         // the decoder gives the same frames on every run
    bool decodeErrors = false;  // the (frame-threaded) decoder reported damage since the (re)start

    ~FrameReader() {
        sws_freeContext(scaler);
        av_frame_free(&converted);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);  // joins the decoder's threads
    }
};

namespace {

bool IsFullRangeFormat(int format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

// A frame of a YUV or grey format tagged full range, in a format that does
// not say so itself. The scaler then takes the input as full range, as
// FFmpeg's scale filter does; the conversion matrix stays the default.
// Untagged and limited-range frames, and RGB ones, convert as they always
// did.
bool TaggedFullRange(const AVFrame *frame) {
    if (frame->color_range != AVCOL_RANGE_JPEG || IsFullRangeFormat(frame->format)) return false;
    const AVPixFmtDescriptor *descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    return descriptor != nullptr &&
           (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0;
}

SwsContext *MakeScaler(const ScalerInput &input, int outWidth, int outHeight) {
    const AVPixelFormat format = static_cast<AVPixelFormat>(input.format);
    if (!input.fullRange) {
        return sws_getContext(input.width, input.height, format, outWidth, outHeight,
                              AV_PIX_FMT_BGR24, kScalerFlags, nullptr, nullptr, nullptr);
    }
    SwsContext *scaler = sws_alloc_context();
    if (scaler == nullptr) return nullptr;
    if (av_opt_set_int(scaler, "srcw", input.width, 0) < 0 ||
        av_opt_set_int(scaler, "srch", input.height, 0) < 0 ||
        av_opt_set_int(scaler, "src_format", format, 0) < 0 ||
        av_opt_set_int(scaler, "dstw", outWidth, 0) < 0 ||
        av_opt_set_int(scaler, "dsth", outHeight, 0) < 0 ||
        av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_BGR24, 0) < 0 ||
        av_opt_set_int(scaler, "sws_flags", kScalerFlags, 0) < 0 ||
        av_opt_set_int(scaler, "src_range", 1, 0) < 0 ||
        sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

// Makes reader->scaler convert frames like `frame` into BGR24 at the
// stream's size, building a new one only when the size, format or range
// changed. sws_getCachedContext cannot be asked instead: for a full-range
// format (yuvj420p from MJPEG and many phones) the context stores the
// plain-range twin, never matches again and would be rebuilt for every
// frame. False when swscale refuses the conversion.
bool UseScaler(FrameReader *reader, const AVFrame *frame) {
    const ScalerInput input = {frame->width, frame->height, frame->format, TaggedFullRange(frame)};
    if (reader->scaler != nullptr && reader->scalerInput == input) return true;
    if (reader->refusedInput == input) return false;
    sws_freeContext(reader->scaler);
    reader->scaler = MakeScaler(input, reader->width, reader->height);
    if (reader->scaler == nullptr) {
        reader->refusedInput = input;
        return false;
    }
    reader->scalerInput = input;
    ++reader->scalerBuilds;
    return true;
}

// Decoders that may run on FFmpeg's worker threads. On frame threads a
// decoder conceals damage in an order that depends on their timing, and
// even the corrupt flags of the frames it delivers depend on it; these
// decoders, asked to (AV_EF_EXPLODE), report damage in the bitstream as an
// error on every run, so that the reader can decode the file again on one
// thread. Every other decoder runs on the calling thread only: HEVC gives
// damaged frames that differ from run to run on frame threads and on its
// wavefront slice threads alike, without any error, and MPEG-4 part 2 fails
// an assertion in FFmpeg when asked to report damage on frame threads.
bool DamageSurfacesOnWorkerThreads(AVCodecID codec) {
    return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_VP8 || codec == AV_CODEC_ID_VP9;
}

// A decoder for the reader's stream. Exact, it runs on the calling thread
// only, and its frames, damaged or not, are the same on every run. Not
// exact, the decoders above run on FFmpeg's own threads with damage
// reported as an error; reader->exact tells which it became. A stream
// without damage gives the same frames either way.
bool OpenDecoder(FrameReader *reader, const AVStream *stream, bool exact) {
    avcodec_free_context(&reader->decoder);
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return false;
    reader->decoder = avcodec_alloc_context3(codec);
    if (reader->decoder == nullptr ||
        avcodec_parameters_to_context(reader->decoder, stream->codecpar) < 0) {
        return false;
    }
    if (!exact && DamageSurfacesOnWorkerThreads(codec->id)) {
        reader->decoder->thread_count = 0;  // FFmpeg picks the number of its own threads
        reader->decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        reader->decoder->err_recognition |= AV_EF_EXPLODE;
    } else {
        reader->decoder->thread_count = 1;
        exact = true;
    }
    reader->exact = exact;
    reader->decoder->pkt_timebase = stream->time_base;
    return avcodec_open2(reader->decoder, codec, nullptr) >= 0;
}

// Opens the container over the reader's descriptor, from the start of the
// file, and returns its best video stream when its frames have a usable
// size; NULL otherwise. Whether a decoder exists is OpenDecoder's to find.
AVStream *OpenStream(FrameReader *reader) {
    if (reader->container.Open(&reader->file.fd, reader->path) != 0) return nullptr;
    AVFormatContext *context = reader->container.get();
    const int index = BestVideoStream(context);
    if (index < 0) return nullptr;
    AVStream *stream = context->streams[index];
    const AVCodecParameters *parameters = stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > INT32_MAX / 3) {
        return nullptr;
    }
    // Only the chosen stream's packets are wanted; the demuxer may skip the rest.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (static_cast<int>(i) != index) context->streams[i]->discard = AVDISCARD_ALL;
    }
    reader->streamIndex = index;
    return stream;
}

FrameReader *OpenReader(const char16_t *fileName) {
    std::unique_ptr<FrameReader> reader(new FrameReader);
    int32_t status = 0;
    reader->file.fd = OpenRegularFile(fileName, reader->path, status);
    if (reader->file.fd < 0) return nullptr;
    const AVStream *stream = OpenStream(reader.get());
    if (stream == nullptr || !OpenDecoder(reader.get(), stream, false)) return nullptr;
    const AVCodecParameters *parameters = stream->codecpar;
    reader->width = parameters->width;
    reader->height = parameters->height;
    reader->stride = 3 * parameters->width;
    reader->timeBase = stream->time_base;
    reader->startTime = stream->start_time;
    reader->frameRate = FrameRateOf(reader->container.get(), const_cast<AVStream *>(stream));

    // Nothing of the frames' size is allocated before a frame decodes: a
    // file whose header claims a huge picture costs nothing until it
    // delivers one.
    reader->decoded = av_frame_alloc();
    reader->packet = av_packet_alloc();
    if (reader->decoded == nullptr || reader->packet == nullptr) return nullptr;
    return reader.release();
}

// The reader again from the start of its file, with an exact decoder. The
// stream must be the one the reader was opened on, at the same size.
bool RestartExact(FrameReader *reader) {
    av_frame_unref(reader->decoded);
    av_packet_unref(reader->packet);
    avcodec_free_context(&reader->decoder);
    reader->pending = false;
    reader->flushing = false;
    reader->finished = true;  // until the restart has succeeded
    reader->decodeErrors = false;
    reader->framesDelivered = 0;
    reader->lastTimestamp = 0;
    const int index = reader->streamIndex;
    const AVStream *stream = OpenStream(reader);
    if (stream == nullptr || reader->streamIndex != index ||
        stream->codecpar->width != reader->width || stream->codecpar->height != reader->height ||
        !OpenDecoder(reader, stream, true)) {
        return false;
    }
    reader->timeBase = stream->time_base;
    reader->startTime = stream->start_time;
    reader->finished = false;
    return true;
}

// Damage the decoder reports in a frame it delivers.
bool FrameDamaged(const AVFrame *frame) {
    return (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0;
}

// Next decoded frame into reader->decoded: true when one came, false at the
// end of the stream or on an error that ends it.
bool DecodeNext(FrameReader *reader) {
    while (true) {
        const int received = avcodec_receive_frame(reader->decoder, reader->decoded);
        if (received == 0) {
            if (!reader->exact && FrameDamaged(reader->decoded)) reader->decodeErrors = true;
            return true;
        }
        if (received != AVERROR(EAGAIN)) {
            // Drained, or a decoder failure.
            if (!reader->exact && received != AVERROR_EOF) reader->decodeErrors = true;
            return false;
        }
        if (reader->flushing) return false;

        const int read = av_read_frame(reader->container.get(), reader->packet);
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
            if (!reader->exact && sent < 0) reader->decodeErrors = true;
            // A damaged packet is skipped; anything else ends the stream.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) return false;
        } else {
            av_packet_unref(reader->packet);
        }
    }
}

// The frame's time in ms from the start of the stream; false when it cannot
// be represented (a crafted time far outside int64 once the start is taken
// off), and the frame is then skipped.
bool TimestampMs(FrameReader *reader, const AVFrame *frame, int64_t &time) {
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = frame->pts;
    if (pts == AV_NOPTS_VALUE) {
        // No time at all: count frames at the stream's rate, else repeat the last time.
        if (reader->frameRate > 0.0) {
            const double counted =
                static_cast<double>(reader->framesDelivered) * 1000.0 / reader->frameRate;
            if (!(counted < 9.2e18)) return false;
            time = static_cast<int64_t>(counted);
            return true;
        }
        time = reader->lastTimestamp;
        return true;
    }
    if (reader->startTime != AV_NOPTS_VALUE &&
        __builtin_sub_overflow(pts, reader->startTime, &pts)) {
        return false;
    }
    // INT64_MIN is FFmpeg's answer for a result that does not fit.
    time = av_rescale_q(pts, reader->timeBase, kMilliseconds);
    return time != INT64_MIN;
}

// Decodes until a frame that can be delivered is waiting in
// reader->decoded: one whose time can be represented and that the scaler
// accepts. Frames that fail either are skipped. False at the end.
bool NextDeliverable(FrameReader *reader) {
    if (reader->pending) return true;
    if (reader->finished) return false;
    while (DecodeNext(reader)) {
        const AVFrame *frame = reader->decoded;
        if (frame->width > 0 && frame->height > 0 && frame->format >= 0 &&
            TimestampMs(reader, frame, reader->pendingTime) && UseScaler(reader, frame)) {
            reader->pending = true;
            return true;
        }
        av_frame_unref(reader->decoded);
    }
    av_frame_unref(reader->decoded);
    reader->finished = true;
    return false;
}

// Converts reader->decoded into the caller's buffer, scaling it to the
// stream's size when the frame has another one. The scaler is ready.
bool ConvertFrame(FrameReader *reader, uint8_t *buffer) {
    const AVFrame *frame = reader->decoded;
    if (reader->stride % 32 == 0) {
        // FFmpeg's own row alignment (32 bytes) gives rows of exactly the
        // stream's width: the scaler writes the same bytes into the
        // caller's buffer as it would into an FFmpeg frame, and no copy is
        // needed.
        uint8_t *const planes[4] = {buffer, nullptr, nullptr, nullptr};
        const int linesizes[4] = {reader->stride, 0, 0, 0};
        return sws_scale(reader->scaler, frame->data, frame->linesize, 0, frame->height, planes,
                         linesizes) == reader->height;
    }
    if (reader->converted == nullptr) {
        reader->converted = av_frame_alloc();
        if (reader->converted == nullptr) return false;
        reader->converted->format = AV_PIX_FMT_BGR24;
        reader->converted->width = reader->width;
        reader->converted->height = reader->height;
        if (av_frame_get_buffer(reader->converted, 0) < 0) {
            av_frame_free(&reader->converted);
            return false;
        }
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
    while (NextDeliverable(reader)) {
        const bool converted = ConvertFrame(reader, buffer);
        av_frame_unref(reader->decoded);
        reader->pending = false;
        if (!converted) continue;  // skipped, as a frame the scaler refuses
        const int64_t time = reader->pendingTime;
        reader->lastTimestamp = time;
        ++reader->framesDelivered;
        if (stride != nullptr) *stride = reader->stride;
        if (timestamp != nullptr) *timestamp = time;
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" {

FRAME_SOURCE_API int32_t FFReadInfo(const char16_t *fileName, FrameSourceInfo *info) {
    if (info == nullptr) return kBadName;
    try {
        int32_t status = 0;
        std::string path;
        Descriptor file;
        file.fd = OpenRegularFile(fileName, path, status);
        if (file.fd < 0) return status;
        Container container;
        status = container.Open(&file.fd, path);
        if (status != 0) return status;
        AVFormatContext *context = container.get();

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
    try {
        return GetFrame(reader, buffer, stride, timestamp);
    } catch (...) {
        return 0;
    }
}

FRAME_SOURCE_API int32_t FFReaderGetFrameSize(FrameReader *reader, int32_t *width,
                                              int32_t *height) {
    if (reader == nullptr) return kNoReader;
    if (width != nullptr) *width = reader->width;
    if (height != nullptr) *height = reader->height;
    return 0;
}

FRAME_SOURCE_API int32_t FFReaderPeekFrame(FrameReader *reader) {
    if (reader == nullptr) return 0;
    try {
        return NextDeliverable(reader) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

FRAME_SOURCE_API int32_t FFReaderDecodeErrors(FrameReader *reader) {
    if (reader == nullptr) return 0;
    return reader->decodeErrors ? 1 : 0;
}

FRAME_SOURCE_API int32_t FFReaderRestartExact(FrameReader *reader) {
    if (reader == nullptr) return kNoReader;
    try {
        return RestartExact(reader) ? 0 : kNotRegularFile;
    } catch (...) {
        return AVERROR(ENOMEM);
    }
}

FRAME_SOURCE_API void FFReaderClose(FrameReader *reader) { delete reader; }

}  // extern "C"

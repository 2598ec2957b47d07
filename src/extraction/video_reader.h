// The adapter to the frame source: its functions as a table (so tests can
// drive an extraction with frames of their own), a reader that is always
// released, and the opening steps that both extractions share.
#ifndef UXQ_EXTRACTION_VIDEO_READER_H
#define UXQ_EXTRACTION_VIDEO_READER_H

#include <cstdint>
#include <memory>

#include "extraction/messages.h"
#include "frame_source.h"
#include "uxq.h"

namespace uxq {

struct FrameSourceFunctions {
    int32_t (*readInfo)(const char16_t *fileName, FrameSourceInfo *info);
    FrameReader *(*openFile)(const char16_t *fileName);
    int32_t (*getFrame)(FrameReader *reader, uint8_t *buffer, int32_t *stride, int64_t *timestamp);
    int32_t (*frameSize)(FrameReader *reader, int32_t *width, int32_t *height);
    void (*close)(FrameReader *reader);
    // Optional (NULL in a source without them): whether a frame has decoded
    // and waits; whether the decoder reported damage; the reader again from
    // the start with a decoder that gives the same frames on every run.
    int32_t (*peekFrame)(FrameReader *reader);
    int32_t (*decodeErrors)(FrameReader *reader);
    int32_t (*restartExact)(FrameReader *reader);
};

// The Tarnwicker_Frame_Source library's functions.
const FrameSourceFunctions &LinkedFrameSource();

// Owns one opened reader and closes it when it goes out of scope, so no
// extraction leaves a file, a decoder or its threads behind.
class VideoReader {
public:
    explicit VideoReader(const FrameSourceFunctions &functions) : functions_(functions) {}
    ~VideoReader() { Reset(); }
    VideoReader(const VideoReader &) = delete;
    VideoReader &operator=(const VideoReader &) = delete;

    bool Open(const char16_t *fileName);
    // Next frame into `buffer`; false when no frame came.
    bool NextFrame(uint8_t *buffer, int32_t *stride, int64_t *timestamp) {
        return functions_.getFrame(reader_, buffer, stride, timestamp) != 0;
    }
    // The stride query: the stride is preset to -1 and the timestamp to 0.
    int32_t QueryStride();
    // The size of the frames this reader delivers; false when the reader
    // cannot tell it or tells a size that is not positive.
    bool FrameSize(int32_t &width, int32_t &height);
    // Whether a frame has decoded and waits for the next fetch; true for a
    // source that cannot tell.
    bool PeekFrame() {
        return functions_.peekFrame == nullptr || functions_.peekFrame(reader_) != 0;
    }
    // Whether the decoder reported damage since the reader was opened or
    // restarted.
    bool DamageSeen() {
        return functions_.decodeErrors != nullptr && functions_.decodeErrors(reader_) != 0;
    }
    // The reader again from the start of its file with an exact decoder.
    bool RestartExact() {
        return functions_.restartExact != nullptr && functions_.restartExact(reader_) == 0;
    }
    void Reset();
    const FrameSourceFunctions &Functions() const { return functions_; }

private:
    const FrameSourceFunctions &functions_;
    FrameReader *reader_ = nullptr;
};

// The frames of one opened reader: their size in pixels, as the reader
// reports it, and the row stride of its query.
struct FrameLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

// Steps shared by the extractions, after the accumulator is ready: read the
// stream information, check for a video stream, open a reader, ask it for
// its frame size and query the stride. Returns NULL with `info`, `reader`
// and `layout` set, or the message of the first step that failed: a reader
// whose frame size cannot be had counts as a file that cannot be read. A
// `Filename` without a terminator inside its field is refused as unreadable.
//
// The frame size comes from the reader, not from `info`: the file may have
// changed between the two opens, and the frames are those of the reader.
const char16_t *OpenSourceVideo(const UXQFingerprintSource &source, FrameSourceInfo &info,
                                VideoReader &reader, FrameLayout &layout);

// A zeroed frame buffer of stride x height bytes for the layout's frames;
// NULL when the stride is below 3 x width, when that product does not fit
// in 32 bits, or when it cannot be allocated.
std::unique_ptr<uint8_t[]> AllocateFrameBuffer(const FrameLayout &layout);

// Pulls every frame of an opened reader into one buffer of the layout's
// size and hands it to consume(buffer, stride, timestamp); after every
// fetch but the first, afterFetch(timestamp) is called with the time that
// fetch left. A fetch that reports another stride than the buffer's ends the
// stream.
//
// The buffer is allocated once a frame has decoded: a file that decodes no
// frame costs no frame-sized memory, and its consumer sees no frame.
//
// The same file gives the same frames on every run: when the decoder
// reports damage, the frames so far may have been concealed in an order
// that depended on the timing of its threads, so startOver() is called (the
// consumer drops what it has; false when it cannot) and the reader starts
// again from the beginning of the file with an exact decoder, whose frames
// are taken instead. A sound file is decoded once.
//
// Returns NULL, kMessageOutOfMemory when the buffer cannot be had or the
// consumer cannot start over, or kMessageSourceFile when the reader cannot
// start again.
template <class Consume, class AfterFetch, class StartOver>
const char16_t *PullFrames(VideoReader &reader, const FrameLayout &layout, Consume consume,
                           AfterFetch afterFetch, StartOver startOver) {
    std::unique_ptr<uint8_t[]> buffer;
    bool exact = false;
    while (true) {
        if (reader.PeekFrame()) {
            if (buffer == nullptr) {
                buffer = AllocateFrameBuffer(layout);
                if (buffer == nullptr) return kMessageOutOfMemory;
            }
            int32_t stride = layout.stride;
            int64_t timestamp = 0;
            bool fetched =
                reader.NextFrame(buffer.get(), &stride, &timestamp) && stride == layout.stride;
            while (fetched) {
                if (!exact && reader.DamageSeen()) break;
                consume(buffer.get(), stride, timestamp);
                fetched =
                    reader.NextFrame(buffer.get(), &stride, &timestamp) && stride == layout.stride;
                afterFetch(timestamp);
            }
        }
        if (exact || !reader.DamageSeen()) return nullptr;
        exact = true;
        if (!startOver()) return kMessageOutOfMemory;
        if (!reader.RestartExact()) return kMessageSourceFile;
    }
}

}  // namespace uxq

#endif

// The adapter to the frame source: its functions as a table (so tests can
// drive an extraction with frames of their own), a reader that is always
// released, and the opening steps that both extractions share.
#ifndef UXQ_EXTRACTION_VIDEO_READER_H
#define UXQ_EXTRACTION_VIDEO_READER_H

#include <cstdint>
#include <memory>

#include "frame_source.h"
#include "uxq.h"

namespace uxq {

struct FrameSourceFunctions {
    int32_t (*readInfo)(const char16_t *fileName, FrameSourceInfo *info);
    FrameReader *(*openFile)(const char16_t *fileName);
    int32_t (*getFrame)(FrameReader *reader, uint8_t *buffer, int32_t *stride, int64_t *timestamp);
    int32_t (*frameSize)(FrameReader *reader, int32_t *width, int32_t *height);
    void (*close)(FrameReader *reader);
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

}  // namespace uxq

#endif

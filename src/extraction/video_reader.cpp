/*
 * Builds the frame-source table for the linked library and runs the opening steps an extraction
 * shares. OpenSourceVideo checks the name, reads stream information, opens a reader and asks it
 * for frame size and stride, stopping at the first failure. AllocateFrameBuffer sizes the buffer
 * that frames are pulled into.
 */
#include "extraction/video_reader.h"

#include <new>

#include "extraction/messages.h"
#include "extraction/source_record.h"

namespace uxq {

const FrameSourceFunctions &LinkedFrameSource() {
    static const FrameSourceFunctions functions = {
        FFReadInfo,    FFReaderOpenFile,  FFReaderGetFrame,     FFReaderGetFrameSize,
        FFReaderClose, FFReaderPeekFrame, FFReaderDecodeErrors, FFReaderRestartExact};
    return functions;
}

bool VideoReader::Open(const char16_t *fileName) {
    // Any reader left open by an earlier Open is closed first, so only one is ever held.
    Reset();
    reader_ = functions_.openFile(fileName);
    return reader_ != nullptr;
}

int32_t VideoReader::QueryStride() {
    int32_t stride = -1;
    int64_t timestamp = 0;
    // No buffer is passed, so only the stride written back is used; a source that writes none
    // leaves the preset -1.
    functions_.getFrame(reader_, nullptr, &stride, &timestamp);
    return stride;
}

bool VideoReader::FrameSize(int32_t &width, int32_t &height) {
    width = 0;
    height = 0;
    if (functions_.frameSize(reader_, &width, &height) != 0) return false;
    return width > 0 && height > 0;
}

void VideoReader::Reset() {
    if (reader_ != nullptr) functions_.close(reader_);
    reader_ = nullptr;
}

const char16_t *OpenSourceVideo(const UXQFingerprintSource &source, FrameSourceInfo &info,
                                VideoReader &reader, FrameLayout &layout) {
    if (!SourceNameTerminated(source)) return kMessageSourceInfo;
    if (reader.Functions().readInfo(source.Filename, &info) != 0) return kMessageSourceInfo;
    if (info.VideoStreamCount == 0) return kMessageNoVideoStream;
    if (!reader.Open(source.Filename)) return kMessageSourceFile;
    if (!reader.FrameSize(layout.width, layout.height)) return kMessageSourceFile;
    layout.stride = reader.QueryStride();
    // A negative stride passes here and is turned away later by AllocateFrameBuffer.
    if (layout.stride == 0) return kMessageStrideZero;
    return nullptr;
}

std::unique_ptr<uint8_t[]> AllocateFrameBuffer(const FrameLayout &layout) {
    if (layout.width <= 0 || layout.height <= 0 || layout.stride <= 0) return nullptr;
    // Every row must hold the frame's width of three-byte pixels.
    if (layout.stride / 3 < layout.width) return nullptr;
    // For a row of 5760 bytes (1920 pixels) and 1080 rows this is 6220800; the product is taken in
    // 64 bits so it cannot wrap before the 32-bit check.
    const uint64_t size = static_cast<uint64_t>(layout.stride) * static_cast<uint64_t>(layout.height);
    if (size > UINT32_MAX) return nullptr;
    // The nothrow form gives NULL instead of throwing, and the trailing () zeroes every byte.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]());
}

}  // namespace uxq

#include "extraction/video_reader.h"

#include <new>

#include "extraction/messages.h"
#include "extraction/source_record.h"

namespace uxq {

const FrameSourceFunctions &LinkedFrameSource() {
    static const FrameSourceFunctions functions = {FFReadInfo, FFReaderOpenFile, FFReaderGetFrame,
                                                   FFReaderClose};
    return functions;
}

bool VideoReader::Open(const char16_t *fileName) {
    Reset();
    reader_ = functions_.openFile(fileName);
    return reader_ != nullptr;
}

int32_t VideoReader::QueryStride() {
    int32_t stride = -1;
    int64_t timestamp = 0;
    functions_.getFrame(reader_, nullptr, &stride, &timestamp);
    return stride;
}

void VideoReader::Reset() {
    if (reader_ != nullptr) functions_.close(reader_);
    reader_ = nullptr;
}

const char16_t *OpenSourceVideo(const UXQFingerprintSource &source, FrameSourceInfo &info,
                                VideoReader &reader, int32_t &stride) {
    if (!SourceNameTerminated(source)) return kMessageSourceInfo;
    if (reader.Functions().readInfo(source.Filename, &info) != 0) return kMessageSourceInfo;
    if (info.VideoStreamCount == 0) return kMessageNoVideoStream;
    if (!reader.Open(source.Filename)) return kMessageSourceFile;
    stride = reader.QueryStride();
    if (stride == 0) return kMessageStrideZero;
    return nullptr;
}

std::unique_ptr<uint8_t[]> AllocateFrameBuffer(int32_t stride, int32_t height) {
    const uint64_t size = static_cast<uint64_t>(static_cast<uint32_t>(stride)) *
                          static_cast<uint32_t>(height);
    if (stride <= 0 || height <= 0 || size > UINT32_MAX) return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]());
}

}  // namespace uxq

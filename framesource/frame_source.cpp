// Placeholder until the FFmpeg reader lands.
#include "frame_source.h"

#include <cstddef>

extern "C" {
int32_t FFReadInfo(const char16_t *, FrameSourceInfo *) { return -1; }
FrameReader *FFReaderOpenFile(const char16_t *) { return nullptr; }
int32_t FFReaderGetFrame(FrameReader *, uint8_t *, int32_t *, int64_t *) { return 0; }
void FFReaderClose(FrameReader *) {}
}

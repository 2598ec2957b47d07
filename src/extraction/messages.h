// The fixed messages that the file-based extractions return in place of
// NULL; their texts are in messages.cpp. Callers compare and print them;
// they are never freed.
#ifndef UXQ_EXTRACTION_MESSAGES_H
#define UXQ_EXTRACTION_MESSAGES_H

namespace uxq {

// Tested in this order by every extraction.
extern const char16_t kMessageFingerprintNull[];   // no record to fill
extern const char16_t kMessageDurationZero[];      // the video stream lasts 0 ms
extern const char16_t kMessageSourceInfo[];        // no facts of the file (or no terminated name)
extern const char16_t kMessageNoVideoStream[];     // the file has no video stream
extern const char16_t kMessageSourceFile[];        // the video cannot be opened for frames
extern const char16_t kMessageStrideZero[];        // the frame source reports a stride of 0

// A negative duration, or one longer than an accumulator can cover; tested
// right after the zero duration.
extern const char16_t kMessageDurationRange[];
// The frame buffer or the payload copy could not be allocated.
extern const char16_t kMessageOutOfMemory[];

}  // namespace uxq

#endif

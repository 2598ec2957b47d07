// The fixed messages that the file-based extractions return in place of
// NULL. Callers compare and print them; they are never freed.
#ifndef UXQ_EXTRACTION_MESSAGES_H
#define UXQ_EXTRACTION_MESSAGES_H

namespace uxq {

// Tested in this order by every extraction.
extern const char16_t kMessageFingerprintNull[];   // "UXQFingerPrint is NULL."
extern const char16_t kMessageDurationZero[];      // "Video stream duration is 0."
extern const char16_t kMessageSourceInfo[];        // "Unable to read source file info."
extern const char16_t kMessageNoVideoStream[];     // "Video streams count is 0."
extern const char16_t kMessageSourceFile[];        // "Unable to read source file."
extern const char16_t kMessageStrideZero[];        // "Stride is 0."

// A negative duration, or one longer than an accumulator can cover; tested
// right after the zero duration.
extern const char16_t kMessageDurationRange[];     // "Video stream duration is out of range."
// The frame buffer or the payload copy could not be allocated.
extern const char16_t kMessageOutOfMemory[];       // "Unable to allocate memory."

}  // namespace uxq

#endif

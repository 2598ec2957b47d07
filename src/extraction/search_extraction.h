// Search fingerprint of a video file, through the frame source.
#ifndef UXQ_SEARCH_EXTRACTION_H
#define UXQ_SEARCH_EXTRACTION_H

#include "extraction/video_reader.h"
#include "uxq.h"

namespace uxq {

// NULL on success, otherwise one of the fixed UTF-16 messages.
const char16_t *ExtractSearchFingerprint(const UXQFingerprintSource &source,
                                         UXQFingerPrint *fingerprint);

// The same, with frames from the given frame source functions.
const char16_t *ExtractSearchFingerprint(const FrameSourceFunctions &frames,
                                         const UXQFingerprintSource &source,
                                         UXQFingerPrint *fingerprint);

}  // namespace uxq

#endif

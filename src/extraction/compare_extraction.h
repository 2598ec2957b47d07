// Compare fingerprint of a video file, through the frame source.
#ifndef UXQ_COMPARE_EXTRACTION_H
#define UXQ_COMPARE_EXTRACTION_H

#include "extraction/video_reader.h"
#include "uxq.h"

namespace uxq {

// NULL on success, otherwise one of the fixed UTF-16 messages of the search
// extraction, tested in the same order. Ignore areas are not read and
// nothing is printed.
const char16_t *ExtractCompareFingerprint(const UXQFingerprintSource &source,
                                          UXQFingerPrint *fingerprint);

// The same, with frames from the given frame source functions.
const char16_t *ExtractCompareFingerprint(const FrameSourceFunctions &frames,
                                          const UXQFingerprintSource &source,
                                          UXQFingerPrint *fingerprint);

}  // namespace uxq

#endif

// Search fingerprint of a video file, through the frame source.
#ifndef UXQ_SEARCH_EXTRACTION_H
#define UXQ_SEARCH_EXTRACTION_H

#include "uxq.h"

namespace uxq {

// NULL on success, otherwise one of the fixed UTF-16 messages.
const char16_t *ExtractSearchFingerprint(const UXQFingerprintSource &source,
                                         UXQFingerPrint *fingerprint);

}  // namespace uxq

#endif

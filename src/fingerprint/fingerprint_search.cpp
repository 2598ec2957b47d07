/*
 * Hands both records' payloads and sizes straight to SearchFingerprints and returns its slot; both
 * records must be non-NULL, since their fields are read directly.
 */
#include "uxq.h"

#include "search/search_scoring.h"

extern "C" UXQ_API int32_t UXQSearch_Search2(const UXQFingerPrint *fragment, int32_t startSlot,
                                             const UXQFingerPrint *video, int32_t startSecond,
                                             double *outDiff, int32_t maxDiff) {
    return uxq::SearchFingerprints(fragment->Data, fragment->DataSize, startSlot, video->Data,
                                   video->DataSize, startSecond, outDiff, maxDiff);
}

// Exports of the one-call operations on file names. Converting names and
// copying messages allocate, so every export keeps exceptions from crossing
// the C interface.
#include <cstdint>

#include "extraction/composite_operations.h"
#include "extraction/messages.h"

namespace {

// Writes the position through outPos when one is given and also returns it, so each search export
// hands back one value both ways; a NULL outPos only loses the copy.
int32_t StorePosition(int32_t position, int32_t *outPos) {
    if (outPos != nullptr) *outPos = position;
    return position;
}

}  // namespace

extern "C" UXQ_API const char16_t *UXQSearch_GetFingerprintForVideoFileAndSave(
    const char16_t *videoFile, const char16_t *fingerprintFile) {
    // Any exception becomes the fixed out-of-memory message, which the caller must not free.
    try {
        return uxq::FingerprintVideoFileAndSave(videoFile, fingerprintFile);
    } catch (...) {
        return uxq::kMessageOutOfMemory;
    }
}

extern "C" UXQ_API char *UXQSearch_GetFingerprintForVideoFileAndSaveA(const char *videoFile,
                                                                     const char *fingerprintFile) {
    try {
        return uxq::FingerprintVideoFileAndSaveNarrow(videoFile, fingerprintFile);
    } catch (...) {
        // Building the narrow message allocates and may throw again; a second throw gives NULL,
        // the same value that otherwise means success.
        try {
            return uxq::NarrowMessageBlock(uxq::kMessageOutOfMemory);
        } catch (...) {
            return nullptr;
        }
    }
}

extern "C" UXQ_API int32_t UXQSearch_SearchOneFileInAnother(const char16_t *fragmentFile,
                                                            const char16_t *videoFile,
                                                            int32_t maxDiff, int32_t *outPos) {
    try {
        return StorePosition(uxq::SearchVideoFileInAnother(fragmentFile, videoFile, maxDiff),
                             outPos);
    } catch (...) {
        // INT32_MAX is the not-found position, so a failed call reads as no match, and outPos gets
        // it too.
        return StorePosition(INT32_MAX, outPos);
    }
}

extern "C" UXQ_API int32_t UXQSearch_SearchOneSignatureFileInAnother(
    const char16_t *fragmentFingerprintFile, const char16_t *videoFingerprintFile, int32_t maxDiff,
    int32_t *outPos) {
    try {
        return StorePosition(uxq::SearchFingerprintFileInAnother(fragmentFingerprintFile,
                                                                 videoFingerprintFile, maxDiff),
                             outPos);
    } catch (...) {
        // An exception from reading or searching gives the same not-found answer.
        return StorePosition(INT32_MAX, outPos);
    }
}

extern "C" UXQ_API int32_t UXQSearch_SearchOneSignatureFileInAnotherA(
    const char *fragmentFingerprintFile, const char *videoFingerprintFile, int32_t maxDiff,
    int32_t *outPos) {
    try {
        return StorePosition(uxq::SearchFingerprintFileInAnotherNarrow(
                                 fragmentFingerprintFile, videoFingerprintFile, maxDiff),
                             outPos);
    } catch (...) {
        // Names the conversion rejects already give INT32_MAX without throwing; an exception ends
        // on the same value.
        return StorePosition(INT32_MAX, outPos);
    }
}

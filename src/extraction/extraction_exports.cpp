// Exports of the video-file extraction.
#include "extraction/compare_extraction.h"
#include "extraction/messages.h"
#include "extraction/search_extraction.h"
#include "extraction/source_record.h"

extern "C" UXQ_API int32_t UXQFillSource(const char16_t *fileName, UXQFingerprintSource *source) {
    try {
        return uxq::FillSource(fileName, source);
    } catch (...) {
        return uxq::kFillSourceRefused;
    }
}

extern "C" UXQ_API const char16_t *UXQSearch_GetFingerprintForVideoFile(
    UXQFingerprintSource source, UXQFingerPrint *fingerprint) {
    try {
        return uxq::ExtractSearchFingerprint(source, fingerprint);
    } catch (...) {
        // Only a failed allocation can throw on the way; the record is
        // written last, so it is still untouched here.
        return uxq::kMessageOutOfMemory;
    }
}

extern "C" UXQ_API const char16_t *UXQCompare_GetFingerprintForVideoFile(
    UXQFingerprintSource source, UXQFingerPrint *fingerprint) {
    try {
        return uxq::ExtractCompareFingerprint(source, fingerprint);
    } catch (...) {
        // The record is written last, so it is still untouched here.
        return uxq::kMessageOutOfMemory;
    }
}

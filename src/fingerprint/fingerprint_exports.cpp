// The exported fingerprint-record functions: the files and the search over
// two records. Opening a file by name may allocate, so each file export keeps
// exceptions from crossing the C interface; the search allocates nothing.
#include <cfloat>
#include <climits>

#include "uxq.h"

#include "fingerprint/fingerprint_file.h"
#include "fingerprint/legacy_file.h"
#include "search/search_scoring.h"

extern "C" UXQ_API int UXQFingerprintSave(const UXQFingerPrint *fingerprint,
                                          const char16_t *fingerprintFile) {
    // A NULL record is refused before the file name is used, so no file is created or emptied.
    if (fingerprint == nullptr) return -1;
    try {
        // An exception from opening becomes the same -1 the writer gives for its own failures.
        return uxq::WriteFingerprintFile(fingerprint, fingerprintFile);
    } catch (...) {
        return -1;
    }
}

extern "C" UXQ_API int UXQFingerprintLoad(UXQFingerPrint *fingerprint,
                                          const char16_t *fingerprintFile) {
    if (fingerprint == nullptr) return -1;
    try {
        // A -1 from the reader and one from a caught exception are not told apart by the caller.
        return uxq::ReadFingerprintFile(fingerprint, fingerprintFile);
    } catch (...) {
        return -1;
    }
}

extern "C" UXQ_API int UXQFingerprintSaveLegacy(const UXQFingerPrint *fingerprint,
                                                const char16_t *fingerprintFile) {
    // Same guard as UXQFingerprintSave: no file is touched for a NULL record.
    if (fingerprint == nullptr) return -1;
    try {
        return uxq::WriteLegacyFingerprintFile(fingerprint, fingerprintFile);
    } catch (...) {
        return -1;
    }
}

extern "C" UXQ_API int UXQFingerprintLoadLegacy(UXQFingerPrint *fingerprint,
                                                const char16_t *fingerprintFile) {
    if (fingerprint == nullptr) return -1;
    try {
        // The legacy reader sets only Data and DataSize; every other field keeps its value.
        return uxq::ReadLegacyFingerprintFile(fingerprint, fingerprintFile);
    } catch (...) {
        return -1;
    }
}

extern "C" UXQ_API int32_t UXQSearch_Search2(const UXQFingerPrint *fragment, int32_t startSlot,
                                             const UXQFingerPrint *video, int32_t startSecond,
                                             double *outDiff, int32_t maxDiff) {
    // A missing record is answered without searching, with the largest slot and, where a place was
    // given, the largest difference.
    if (fragment == nullptr || video == nullptr) {
        if (outDiff != nullptr) *outDiff = DBL_MAX;
        return INT32_MAX;
    }
    // SearchFingerprints always gets a place to write; when the caller passed NULL the difference
    // lands here and is dropped.
    double ignored;
    return uxq::SearchFingerprints(fragment->Data, fragment->DataSize, startSlot, video->Data,
                                   video->DataSize, startSecond,
                                   outDiff != nullptr ? outDiff : &ignored, maxDiff);
}

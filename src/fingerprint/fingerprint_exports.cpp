// The exported fingerprint file functions. Opening a file by name may
// allocate, so each export keeps exceptions from crossing the C interface.
#include "uxq.h"

#include "fingerprint/fingerprint_file.h"
#include "fingerprint/legacy_file.h"

extern "C" UXQ_API int UXQFingerprintSave(const UXQFingerPrint *fingerprint,
                                          const char16_t *fingerprintFile) {
    try {
        return uxq::WriteFingerprintFile(fingerprint, fingerprintFile);
    } catch (...) {
        return -1;
    }
}

extern "C" UXQ_API int UXQFingerprintLoad(UXQFingerPrint *fingerprint,
                                          const char16_t *fingerprintFile) {
    try {
        return uxq::ReadFingerprintFile(fingerprint, fingerprintFile);
    } catch (...) {
        return -1;
    }
}

extern "C" UXQ_API int UXQFingerprintSaveLegacy(const UXQFingerPrint *fingerprint,
                                                const char16_t *fingerprintFile) {
    try {
        return uxq::WriteLegacyFingerprintFile(fingerprint, fingerprintFile);
    } catch (...) {
        return -1;
    }
}

extern "C" UXQ_API int UXQFingerprintLoadLegacy(UXQFingerPrint *fingerprint,
                                                const char16_t *fingerprintFile) {
    try {
        return uxq::ReadLegacyFingerprintFile(fingerprint, fingerprintFile);
    } catch (...) {
        return -1;
    }
}

// The fingerprint file: DataSize, payload, then the record's fields from
// Duration to FrameRate, little-endian (764 + DataSize bytes).
#ifndef UXQ_FINGERPRINT_FILE_H
#define UXQ_FINGERPRINT_FILE_H

#include "uxq.h"

namespace uxq {

constexpr int kFingerprintFileFixedBytes = 764;

// 0 on success, -1 on any failure.
int WriteFingerprintFile(const UXQFingerPrint *fingerprint, const char16_t *fingerprintFile);

// 0 on success; -1 on failure with the record left exactly as it was.
int ReadFingerprintFile(UXQFingerPrint *fingerprint, const char16_t *fingerprintFile);

}  // namespace uxq

#endif

// The legacy fingerprint file: the payload bytes alone, nothing else.
#ifndef UXQ_FINGERPRINT_LEGACY_FILE_H
#define UXQ_FINGERPRINT_LEGACY_FILE_H

#include "uxq.h"

namespace uxq {

// Writes Data (DataSize bytes). 0 on success, -1 on any failure; a record
// with a negative DataSize, or NULL Data and DataSize above 0, is refused
// before the file is opened.
int WriteLegacyFingerprintFile(const UXQFingerPrint *fingerprint, const char16_t *fingerprintFile);

// Makes the whole file (below 2 GiB) the payload: sets Data to a new block
// from malloc and DataSize, nothing else. 0 on success; -1 with the record
// untouched when the file cannot be opened, is 2 GiB or more, or cannot be
// read in full.
int ReadLegacyFingerprintFile(UXQFingerPrint *fingerprint, const char16_t *fingerprintFile);

}  // namespace uxq

#endif

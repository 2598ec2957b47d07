// Moving payload blocks between a record and an open file; shared by the
// fingerprint file and the legacy payload-only file.
#ifndef UXQ_FINGERPRINT_PAYLOAD_IO_H
#define UXQ_FINGERPRINT_PAYLOAD_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "uxq.h"

namespace uxq {

// The writers need DataSize >= 0 and Data covering DataSize bytes (Data may
// be NULL only when DataSize is 0).
bool PayloadIsWritable(const UXQFingerPrint *fingerprint);

// Writes the payload in file order. False when any write fails.
bool WritePayload(std::FILE *file, const int32_t *payload, int32_t size);

// Reads exactly `size` payload bytes into a new block from malloc (at least
// one byte, so an empty payload still gets a block) and returns it in host
// order. NULL when the file ends first, a read fails or memory is short. The
// block grows as bytes arrive, so a size field far larger than the file
// never allocates more than the file holds.
int32_t *ReadPayload(std::FILE *file, size_t size);

// Closes the file; 0 when `ok` and the close succeeded, else -1.
int CloseFile(std::FILE *file, bool ok);

}  // namespace uxq

#endif

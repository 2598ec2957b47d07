// The video source record: the duration the extractions derive from it, the
// rules for moving a name into and out of its 256-unit field, and filling it
// from a file's stream information.
#ifndef UXQ_EXTRACTION_SOURCE_RECORD_H
#define UXQ_EXTRACTION_SOURCE_RECORD_H

#include <cstddef>
#include <cstdint>

#include "extraction/video_reader.h"
#include "uxq.h"

namespace uxq {

// Units in Filename and SourceFilename; a name has at most 255 before its
// terminator.
constexpr size_t kNameFieldUnits = 256;

// Status of FillSource for a NULL argument or a name of 256 units or more.
constexpr int32_t kFillSourceRefused = -1;

// StopTime - StartTime cut to its low 32 bits, as a signed count of ms.
int32_t SourceDuration(const UXQFingerprintSource &source);

// The checks both extractions make before anything is allocated, in this
// order: the record pointer, a duration of 0, then a duration that is
// negative or whose whole seconds exceed `maxSeconds`. Returns NULL with
// `duration` (ms) and `seconds` set, or the message of the first that fails.
const char16_t *CheckExtractionRequest(const UXQFingerprintSource &source,
                                       const UXQFingerPrint *fingerprint, int32_t maxSeconds,
                                       int32_t &duration, int32_t &seconds);

// True when Filename has a zero unit inside its 256 units.
bool SourceNameTerminated(const UXQFingerprintSource &source);

// Copies `name` and its terminator to the start of Filename; the units
// behind the terminator keep their contents. Returns false, writing
// nothing, for a name of 256 units or more (read no further than that).
bool CopyNameToSource(const char16_t *name, UXQFingerprintSource &source);

// Copies the whole Filename field, all 256 units, into SourceFilename.
void CopyNameToFingerprint(const UXQFingerprintSource &source, UXQFingerPrint &fingerprint);

// Ends a successful extraction: fills the record with a copy of the payload
// in a new block from malloc (at least one byte, so that an empty payload is
// still a block of its own; a block held before is not released), DataSize,
// the duration, a new GUID, the whole name field, the source's FileDuration
// and the stream's frame size and rate. Reserved is left alone. Returns
// false, with the record untouched, when the block cannot be allocated.
bool FillFingerprint(const int32_t *payload, int32_t size, int32_t duration,
                     const UXQFingerprintSource &source, const FrameSourceInfo &info,
                     UXQFingerPrint &fingerprint);

// Fills StopTime, FileDuration (both the file's duration) and Filename from
// the stream information of `fileName`. Returns the frame source's non-zero
// status when the information cannot be read, kFillSourceRefused for a NULL
// argument or a name of 256 units or more, and 0 otherwise; the record is
// written only when the file has a video stream.
int32_t FillSource(const char16_t *fileName, UXQFingerprintSource *source);
int32_t FillSource(const FrameSourceFunctions &frames, const char16_t *fileName,
                   UXQFingerprintSource *source);

}  // namespace uxq

#endif

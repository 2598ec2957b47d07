// One-call operations on file names: fingerprint a video file and save the
// fingerprint file, and find one video (or one fingerprint file) in another.
#ifndef UXQ_COMPOSITE_OPERATIONS_H
#define UXQ_COMPOSITE_OPERATIONS_H

#include <cstdint>

#include "extraction/video_reader.h"
#include "uxq.h"

namespace uxq {

// Bytes of the narrow message block that the narrow save returns.
constexpr int kNarrowMessageBytes = 255;

// Fills a zeroed source from `videoFile` (a name that cannot be filled in
// leaves it zeroed), runs the search extraction into a zeroed record, writes
// that record to `fingerprintFile` whatever the extraction answered, and
// returns the extraction's message (NULL on success). NULL names are refused
// with "Unable to read source file info." before any file is touched.
const char16_t *FingerprintVideoFileAndSave(const char16_t *videoFile,
                                            const char16_t *fingerprintFile);
const char16_t *FingerprintVideoFileAndSave(const FrameSourceFunctions &frames,
                                            const char16_t *videoFile,
                                            const char16_t *fingerprintFile);

// The same for names in the current locale's multibyte encoding. NULL on
// success; otherwise a new block of kNarrowMessageBytes from malloc holding
// the message as narrow text. NULL names and names the conversion rejects
// get "Unable to read source file info." and touch no file.
char *FingerprintVideoFileAndSaveNarrow(const char *videoFile, const char *fingerprintFile);

// A new zeroed block of kNarrowMessageBytes from malloc holding `message` in
// the current locale's multibyte encoding; NULL when it cannot be allocated.
char *NarrowMessageBlock(const char16_t *message);

// Fingerprints both video files for search, the fragment first, and returns
// the second of the video at which the fragment begins, or INT32_MAX when it
// is not found (also when a file cannot be fingerprinted). NULL names give
// INT32_MAX at once.
int32_t SearchVideoFileInAnother(const char16_t *fragmentFile, const char16_t *videoFile,
                                 int32_t maxDiff);
int32_t SearchVideoFileInAnother(const FrameSourceFunctions &frames, const char16_t *fragmentFile,
                                 const char16_t *videoFile, int32_t maxDiff);

// The same from two fingerprint files; a file that cannot be read counts as
// an empty fingerprint.
int32_t SearchFingerprintFileInAnother(const char16_t *fragmentFingerprintFile,
                                       const char16_t *videoFingerprintFile, int32_t maxDiff);

// The same for names in the current locale's multibyte encoding; NULL names
// and names the conversion rejects give INT32_MAX.
int32_t SearchFingerprintFileInAnotherNarrow(const char *fragmentFingerprintFile,
                                             const char *videoFingerprintFile, int32_t maxDiff);

}  // namespace uxq

#endif

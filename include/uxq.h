/*
 * uxq.h - video fingerprinting: search and compare fingerprints of video,
 * fingerprint files, and still-image comparison.
 *
 * A search fingerprint has ten slots per second of video and locates a short
 * clip inside a longer video (the answer is a position in whole seconds). A
 * compare fingerprint has one slot per second and scores two whole videos
 * against each other (lower is more alike). Both are arrays of 32-bit
 * integers ("payloads").
 *
 * Example: find where a clip lies inside a longer video, frames pushed by the
 * host (BGR, 3 bytes per pixel, rows `stride` bytes apart):
 *
 *     UXQSearch longVideo, clip;
 *     UXQSearch_Init(60, &longVideo);            // covers 60 s
 *     UXQSearch_Init(10, &clip);                 // covers 10 s
 *     for (each frame of the long video)
 *         UXQSearch_Process(pixels, width, height, stride, ms, &longVideo);
 *     for (each frame of the clip)
 *         UXQSearch_Process(pixels, width, height, stride, ms, &clip);
 *     int32_t videoSize, clipSize;
 *     int32_t *videoData = UXQSearch_Build(&videoSize, &longVideo);
 *     int32_t *clipData = UXQSearch_Build(&clipSize, &clip);
 *     double score;
 *     int32_t second = UXQSearch_Search(clipData, clipSize, 0,
 *                                       videoData, videoSize, 0, &score, 1000);
 *     // second == INT32_MAX when nothing scored below 1000
 *     UXQSearch_Clear(&clip);
 *     UXQSearch_Clear(&longVideo);
 *
 * Rules that hold for every function:
 * - The library keeps no global state and its own code starts no threads.
 *   Calls on different records may run at the same time; one record must not
 *   be used by two calls at once. The one thing it remembers is a constant of
 *   the machine: the processor's instruction-set extensions (AVX2, AVX-512),
 *   detected once, in a thread-safe way, on first use, to choose the fastest
 *   exact code for accumulation and scoring. Every choice gives the same
 *   results bit for bit.
 * - Wide strings are NUL-terminated UTF-16 (char16_t). File names reach the
 *   file system as UTF-8. The `A` variants take text in the multibyte encoding
 *   of the current C locale.
 * - Files (video files, fingerprint files, the debug bitmap) are read and
 *   written only when they are regular files; symbolic links are followed.
 *   A FIFO, device, socket or directory is refused at once, without waiting
 *   for a peer and without reading or writing it, and the function gives its
 *   documented failure for a file that cannot be opened. Their descriptors
 *   are close-on-exec from the moment they exist. A video is read through
 *   the one descriptor the frame source opened: no protocol or URL is taken
 *   from its name, and no other file that a container names is opened.
 * - A video file gives the same fingerprint on every run, damaged or not.
 *   H.264, VP8 and VP9 are decoded on FFmpeg's worker threads; when the
 *   decoder reports damage, the extraction starts again from the beginning
 *   of the file with a decoder on the calling thread only, whose concealment
 *   of damaged frames does not depend on thread timing. Every other codec is
 *   decoded on the calling thread only. A sound file gives the same frames
 *   either way.
 * - An extraction allocates its frame buffer (stride x height bytes) only
 *   once a frame has decoded: a file whose header claims a huge picture but
 *   decodes no frame costs no frame-sized memory.
 * - No C++ exception leaves the library; failures are reported by the
 *   documented return values.
 * - NULL arguments: a NULL pointer where a function needs a record, a name,
 *   a payload, a picture or an out-pointer gives that function's failure
 *   value (stated with the function) and touches nothing else: no record,
 *   file or stream changes. A function without a result then does nothing.
 *   Where the failure value has a part that goes through an out-pointer (a
 *   size, a score, a position), that part is stored through each such
 *   pointer that is not NULL. Where a function's comment says a pointer may
 *   be NULL (an optional out-pointer, the pixels of an empty picture, the
 *   payload block of an empty record), NULL is no failure.
 */
#ifndef UXQ_H
#define UXQ_H

#include <stdint.h>

#ifdef __cplusplus
/* char16_t is a built-in type in C++. */
#else
#include <uchar.h>
#endif

#define UXQ_VERSION_MAJOR 1
#define UXQ_VERSION_MINOR 0
#define UXQ_VERSION_PATCH 0

#if defined(_WIN32)
#  if defined(UXQ_BUILDING)
#    define UXQ_API __declspec(dllexport)
#  else
#    define UXQ_API __declspec(dllimport)
#  endif
#elif defined(UXQ_BUILDING)
#  define UXQ_API __attribute__((visibility("default")))
#else
#  define UXQ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Records                                                                   */
/* ------------------------------------------------------------------------ */

/* Search accumulator. Fill it with UXQSearch_Init (or get one from
 * UXQSearch_Init2); all members are managed by the library. After
 * UXQSearch_Build, `Data` is the search payload: 28 x SlotCount int32 values
 * (SlotCount x 112 bytes) in seven blocks. */
typedef struct UXQSearch {
    int32_t *Data;               /* the accumulator array; the payload after Build */
    int32_t *RedShares;          /* block 0: [slot][quadrant] */
    int32_t *GreenShares;        /* block 1 */
    int32_t *BlueShares;         /* block 2 */
    int32_t *Counts;             /* block 3: frames per slot, then reserved zeros */
    int32_t *RedRunningTotals;   /* block 4 */
    int32_t *GreenRunningTotals; /* block 5 */
    int32_t *BlueRunningTotals;  /* block 6 */
    int32_t SlotCount;           /* 100-ms slots: 10 x seconds */
    double FirstTimestamp;       /* origin of slot 0 in ms; below 0.0 while unset */
} UXQSearch;

/* Compare accumulator. Managed by UXQCompare_Init / UXQCompare_Init2. After
 * UXQCompare_Build, `Data` is the compare payload: 385 x SecondCount int32
 * values (SecondCount x 1540 bytes). The working members after SecondCount
 * carry nothing between calls; `Spare` is never touched. */
typedef struct UXQCompare {
    int32_t *Data;             /* the accumulator array; the payload after Build */
    int32_t *RedCellShares;    /* [second][cell], cell shares in 1/1024 */
    int32_t *GreenCellShares;
    int32_t *BlueCellShares;
    int32_t *RedCellMeans;     /* [second][cell], mean cell brightness */
    int32_t *GreenCellMeans;
    int32_t *BlueCellMeans;
    int32_t *Counts;           /* [second]: frames per second */
    int32_t SecondCount;       /* one-second slots */
    double FirstTimestamp;     /* anchor of second 0 in ms; below 0.0 while unset */
    uint64_t ChannelSums[3][5];
    uint64_t CellSums[3][64];
    uint64_t CellMeans[3][64];
    uint8_t Spare[1024];
} UXQCompare;

/* A GUID in its Windows memory layout. */
typedef struct UXQGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} UXQGuid;

/* A fingerprint (search or compare payload) with facts about its video.
 * `Data` is a block from malloc when the library filled the record: the
 * holder of the record releases it with free(). */
typedef struct UXQFingerPrint {
    int32_t *Data;                /* payload block */
    int32_t DataSize;             /* payload size in bytes */
    int64_t Duration;             /* ms covered by the fingerprint */
    UXQGuid ID;                   /* new random GUID per extraction */
    char16_t SourceFilename[256]; /* UTF-16 name of the source video */
    int64_t FileDuration;         /* ms, duration of the whole file */
    uint8_t Reserved[200];        /* the caller's; stored and loaded unchanged */
    int32_t Width;                /* frame width in pixels */
    int32_t Height;               /* frame height in rows */
    double FrameRate;             /* frames per second */
} UXQFingerPrint;

/* An area of the picture to blank: columns Left .. Right-1, rows Top .. Bottom-1. */
typedef struct UXQRect {
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
} UXQRect;

/* Describes a video file to the extraction functions (passed by value).
 * The fingerprint covers StopTime - StartTime milliseconds (low 32 bits). */
typedef struct UXQFingerprintSource {
    char16_t Filename[256];   /* UTF-16 name, terminated inside the field */
    int64_t StartTime;        /* ms */
    int64_t StopTime;         /* ms */
    uint8_t Reserved[24];     /* never read or written by the library */
    UXQRect IgnoredAreas[10]; /* all-zero entries are unused */
    int64_t FileDuration;     /* ms, copied into the fingerprint */
} UXQFingerprintSource;

/* ------------------------------------------------------------------------ */
/* Search fingerprints from frames pushed by the host                        */
/* ------------------------------------------------------------------------ */

/* Prepares the caller's record to cover `seconds` (0 .. 1,917,396) whole
 * seconds. Does nothing when `search` is NULL. Does not release an array the
 * record already holds: clear a record before initialising it again. When
 * `seconds` is out of range or memory is short, the record holds no array and
 * SlotCount 0, so every frame is rejected. Not thread-safe per record. */
UXQ_API void UXQSearch_Init(int32_t seconds, UXQSearch *search);

/* Allocates a record and initialises it as UXQSearch_Init does. Returns NULL
 * when `seconds` is out of range or memory is short. The record itself is
 * never released by the library (UXQSearch_Clear releases only its array). */
UXQ_API UXQSearch *UXQSearch_Init2(int32_t seconds);

/* Releases the record's array (not the record) and leaves it without one:
 * pointers NULL, SlotCount 0, so a later Process rejects every frame. Safe to
 * call on a record without an array or with a NULL `search`. */
UXQ_API void UXQSearch_Clear(UXQSearch *search);

/* Adds one BGR frame (`height` rows of `width` x 3 bytes, row r at
 * buffer + r x stride; stride may be negative) with its time in ms. Returns 1
 * when added, 0 for a NULL buffer, a zero width, height or stride, or a frame
 * whose 100-ms slot lies outside the record, and 0 for a NULL `search`. */
UXQ_API int32_t UXQSearch_Process(const uint8_t *buffer, int32_t width,
                                  int32_t height, int32_t stride,
                                  double timestamp, UXQSearch *search);

/* Averages the slots and returns the search payload, which is the record's
 * own array (valid until UXQSearch_Clear; do not free it). Stores its size in
 * bytes through `outSize`. Building again divides the averages again. A NULL
 * `search` gives NULL and size 0; a NULL `outSize` gives NULL and leaves the
 * record as it was. */
UXQ_API int32_t *UXQSearch_Build(int32_t *outSize, UXQSearch *search);

/* Slides the fragment payload over the video payload in 100-ms steps and
 * returns the whole second of the video at which the best placement begins
 * (0 when it begins before the video), or INT32_MAX when no placement scored
 * below `maxDiff`. Stores the best score through `outDiff` (DBL_MAX when
 * nothing was found). Sizes are in bytes; `startSlot` is the first fragment
 * slot that counts; the sweep starts with the fragment's middle slot on video
 * second `startSecond`. Payloads are only read; a NULL payload counts as an
 * empty one (never read), so nothing is found. `outDiff` may be NULL: the
 * position is returned all the same. */
UXQ_API int32_t UXQSearch_Search(const int32_t *fragmentData, int32_t fragmentSize,
                                 int32_t startSlot, const int32_t *videoData,
                                 int32_t videoSize, int32_t startSecond,
                                 double *outDiff, int32_t maxDiff);

/* Diagnostic: shows the caption "lalala" and the text "lala" (on standard
 * error on this platform) and returns 1 (the OK button). */
UXQ_API int32_t Test(void);

/* ------------------------------------------------------------------------ */
/* Fingerprint records and files                                             */
/* ------------------------------------------------------------------------ */

/* Fingerprint files are regular files only (see the rules at the top): a
 * name that leads to anything else counts as a file that cannot be opened. */

/* Writes the record to a fingerprint file (764 + DataSize bytes,
 * little-endian). Returns 0 on success, -1 when the file cannot be opened or
 * written, the name is NULL or not valid UTF-16, the record is NULL, or the
 * record is inconsistent (DataSize negative, or Data NULL with DataSize above
 * 0); a NULL or inconsistent record leaves the file as it was. */
UXQ_API int UXQFingerprintSave(const UXQFingerPrint *fingerprint,
                               const char16_t *fingerprintFile);

/* Reads a fingerprint file into the record. On success `Data` is a new block
 * from malloc (at least one byte; release it with free()); a block the record
 * held before is left to the caller. Returns 0 on success; -1 when the
 * record or the name is NULL, or the file cannot be opened or is not a whole,
 * consistent fingerprint file, and then the record is left exactly as it
 * was. */
UXQ_API int UXQFingerprintLoad(UXQFingerPrint *fingerprint,
                               const char16_t *fingerprintFile);

/* Writes the payload bytes alone. Result as for UXQFingerprintSave. */
UXQ_API int UXQFingerprintSaveLegacy(const UXQFingerPrint *fingerprint,
                                     const char16_t *fingerprintFile);

/* Reads a whole file (below 2 GiB) as the payload: sets Data (a new block
 * from malloc, release with free()) and DataSize only. Returns 0 on success,
 * -1 with the record untouched otherwise (also for a NULL record or name). */
UXQ_API int UXQFingerprintLoadLegacy(UXQFingerPrint *fingerprint,
                                     const char16_t *fingerprintFile);

/* UXQSearch_Search on the payloads of two records (Data and DataSize). A
 * NULL record gives INT32_MAX and DBL_MAX through `outDiff`; `outDiff` may be
 * NULL, as for UXQSearch_Search. */
UXQ_API int32_t UXQSearch_Search2(const UXQFingerPrint *fragment, int32_t startSlot,
                                  const UXQFingerPrint *video, int32_t startSecond,
                                  double *outDiff, int32_t maxDiff);

/* ------------------------------------------------------------------------ */
/* Compare fingerprints from frames pushed by the host                       */
/* ------------------------------------------------------------------------ */

/* Prepares the caller's record to cover `seconds` (0 .. 1,394,469) whole
 * seconds. Does nothing when `compare` is NULL. When `seconds` is out of
 * range or memory is short, the record holds no array and SecondCount 0. */
UXQ_API void UXQCompare_Init(int32_t seconds, UXQCompare *compare);

/* Allocates and initialises a record; NULL when `seconds` is out of range or
 * memory is short. The record comes from malloc and is never released by the
 * library: call UXQCompare_Clear, then free() it. */
UXQ_API UXQCompare *UXQCompare_Init2(int32_t seconds);

/* Releases the record's array (not the record) and leaves it without one:
 * pointers NULL, SecondCount 0. Does nothing more on a record without one,
 * and nothing with a NULL `compare`. */
UXQ_API void UXQCompare_Clear(UXQCompare *compare);

/* Adds one BGR frame. Returns 0 for a NULL buffer or `compare`, a zero width,
 * height or stride, or a frame of fewer than 64 pixels or too large a size; 1
 * otherwise, also when the frame was dropped because its second lies outside
 * the record. */
UXQ_API int32_t UXQCompare_Process(const uint8_t *buffer, int32_t width,
                                   int32_t height, int32_t stride,
                                   double timestamp, UXQCompare *compare);

/* Averages the seconds and returns the compare payload, the record's own
 * array (valid until UXQCompare_Clear). Stores its size in bytes through
 * `outSize`. A NULL `compare` gives NULL and size 0; a NULL `outSize` gives
 * NULL and leaves the record as it was. */
UXQ_API int32_t *UXQCompare_Build(int32_t *outSize, UXQCompare *compare);

/* Scores two compare payloads over shifts -maxShift .. +maxShift seconds and
 * returns the lowest score, at most 10000.0 (also when nothing could be
 * compared). Payloads are only read; a NULL payload gives 10000.0 unread. */
UXQ_API double UXQCompare_Compare(const int32_t *firstData, uint32_t firstSize,
                                  const int32_t *secondData, uint32_t secondSize,
                                  int32_t maxShift);

/* ------------------------------------------------------------------------ */
/* Video files                                                               */
/* ------------------------------------------------------------------------ */

/* Fills StopTime and FileDuration with the file's duration and copies the
 * name into Filename. Returns the frame source's non-zero status when the
 * stream information cannot be read (record untouched), 0 otherwise (also for
 * a file without a video stream, record untouched). Returns non-zero without
 * writing for a NULL argument or a name of 256 units or more. */
UXQ_API int32_t UXQFillSource(const char16_t *fileName, UXQFingerprintSource *source);

/* Makes the search fingerprint of the video file that `source` describes and
 * fills the caller's record (Data: a new block from malloc; release it with
 * free()). Covers (StopTime - StartTime) / 1000 whole seconds from the first
 * frame. Blanks the ignore areas (clipped to the frame) and, while any is
 * set, rewrites "test.bmp" in the working directory with every frame. Prints
 * progress lines and "Fingerprint created." on standard output. Returns NULL
 * on success, otherwise a fixed UTF-16 message (never free it), tested in
 * this order: "UXQFingerPrint is NULL.", "Video stream duration is 0.",
 * "Video stream duration is out of range." (negative, or beyond 1,917,396
 * seconds), "Unable to read source file info.", "Video streams count is 0.",
 * "Unable to read source file.", "Stride is 0.", "Unable to allocate
 * memory." (the frame buffer or the copy of the payload). A working array
 * for the duration that cannot be allocated is answered with "Unable to
 * allocate memory." too, right after the duration checks and before the
 * file is looked at. On failure the record is left untouched and nothing is
 * printed, with one exception: a damaged file is decoded a second time (see
 * the rules at the top), and when the file no longer holds the same stream
 * by then (rewritten in place meanwhile), the call answers "Unable to read
 * source file." after the progress lines of the first pass. The file is
 * closed before the call returns. */
UXQ_API const char16_t *UXQSearch_GetFingerprintForVideoFile(UXQFingerprintSource source,
                                                             UXQFingerPrint *fingerprint);

/* Makes the compare fingerprint of the video file that `source` describes
 * and fills the caller's record (Data: a new block from malloc of 1540 bytes
 * per whole second of StopTime - StartTime; release it with free()). Decodes
 * the whole file, ignores IgnoredAreas and prints nothing. Returns NULL or
 * one of the messages above, in the same order ("Video stream duration is
 * out of range." for a negative duration or one beyond 1,394,469 seconds);
 * on failure the record is left untouched. The file is closed before the
 * call returns. */
UXQ_API const char16_t *UXQCompare_GetFingerprintForVideoFile(UXQFingerprintSource source,
                                                              UXQFingerPrint *fingerprint);

/* Fingerprints a video file for search, as UXQFillSource followed by
 * UXQSearch_GetFingerprintForVideoFile would on a zeroed source, and writes
 * the fingerprint file, created or replaced: also on failure, then from an
 * all-zero record (764 bytes). Returns NULL or the extraction's fixed
 * message; a file that cannot be read, has no video stream, or whose name
 * has 256 units or more gives "Video stream duration is 0.". A failure to
 * write the file is not reported. A NULL name gives "Unable to read source
 * file info." and touches no file. Prints as the search extraction does. */
UXQ_API const char16_t *UXQSearch_GetFingerprintForVideoFileAndSave(const char16_t *videoFile,
                                                                    const char16_t *fingerprintFile);

/* Narrow-name form of the above. Returns NULL on success, otherwise a new
 * 255-byte block from malloc holding the message: release it with free().
 * A NULL name, or one that the current locale's multibyte conversion
 * rejects, gives "Unable to read source file info." and touches no file. */
UXQ_API char *UXQSearch_GetFingerprintForVideoFileAndSaveA(const char *videoFile,
                                                           const char *fingerprintFile);

/* Fingerprints both video files for search, the fragment first, each as the
 * save above does, and returns the second of the video at which the
 * fragment begins, or INT32_MAX when no placement scored below `maxDiff`
 * (also when a file cannot be fingerprinted or a name is NULL). The same
 * value is stored through `outPos` when it is not NULL. Prints as the
 * search extraction does, for each file. */
UXQ_API int32_t UXQSearch_SearchOneFileInAnother(const char16_t *fragmentFile,
                                                 const char16_t *videoFile,
                                                 int32_t maxDiff, int32_t *outPos);

/* As above, from two fingerprint files; a file that cannot be read counts
 * as an empty fingerprint, which is never found. */
UXQ_API int32_t UXQSearch_SearchOneSignatureFileInAnother(const char16_t *fragmentFingerprintFile,
                                                          const char16_t *videoFingerprintFile,
                                                          int32_t maxDiff, int32_t *outPos);

/* Narrow-name form of the above; a NULL name, or one that the current
 * locale's multibyte conversion rejects, gives INT32_MAX. */
UXQ_API int32_t UXQSearch_SearchOneSignatureFileInAnotherA(const char *fragmentFingerprintFile,
                                                           const char *videoFingerprintFile,
                                                           int32_t maxDiff, int32_t *outPos);

/* ------------------------------------------------------------------------ */
/* Still images                                                              */
/* ------------------------------------------------------------------------ */

/* Compares two packed 3-channel 8-bit pictures (rows x cols pixels, rows
 * cols x 3 bytes apart; both buffers are only read, during the call). Writes
 * the PSNR to std::cout as "%.3fdB" (no line end, no flush, one write in the
 * stream's locale; its format is never changed) and returns 1.0 for identical
 * pictures, the mean SSIM of the three channels when the PSNR is below 35 dB,
 * and 0.0 for a PSNR of 35 dB or more or pictures of different sizes (then
 * nothing is written and the pointers may be NULL). Returns 0.0 without
 * reading or writing for a negative size or a NULL picture with pixels, and
 * NaN when OpenCV fails (memory exhausted). Calls may run at the same time;
 * they share only std::cout. */
UXQ_API double UXQImageCompare_Compare(const uint8_t *image1, int32_t rows1, int32_t cols1,
                                       const uint8_t *image2, int32_t rows2, int32_t cols2);

#ifdef __cplusplus
}
#endif

#endif /* UXQ_H */

/*
 * Tarnwicker_Frame_Source - decodes a video file into timestamped BGR24 frames.
 * A separate library from libuxq, written on FFmpeg.
 */
#ifndef TARNWICKER_FRAME_SOURCE_H
#define TARNWICKER_FRAME_SOURCE_H

#include <stdint.h>

#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(_WIN32)
#  if defined(FRAME_SOURCE_BUILDING)
#    define FRAME_SOURCE_API __declspec(dllexport)
#  else
#    define FRAME_SOURCE_API __declspec(dllimport)
#  endif
#elif defined(FRAME_SOURCE_BUILDING)
#  define FRAME_SOURCE_API __attribute__((visibility("default")))
#else
#  define FRAME_SOURCE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Stream information: 576 bytes. */
typedef struct FrameSourceInfo {
    int32_t VideoStreamCount; /* byte 0: number of video streams */
    int32_t Reserved0;        /* byte 4 */
    int32_t Width;            /* byte 8: frame width of the best video stream */
    int32_t Height;           /* byte 12: frame height */
    float FrameRate;          /* byte 16: frames per second */
    uint8_t Reserved1[548];   /* bytes 20 .. 567 */
    int64_t Duration;         /* byte 568: duration in ms */
} FrameSourceInfo;

/* One opened video. */
typedef struct FrameReader FrameReader;

/* Fills `info` for the file. Returns 0 on success, non-zero when the file
 * cannot be opened or probed. */
FRAME_SOURCE_API int32_t FFReadInfo(const char16_t *fileName, FrameSourceInfo *info);

/* Opens the best video stream of the file. NULL on failure. Release the
 * reader with FFReaderClose. */
FRAME_SOURCE_API FrameReader *FFReaderOpenFile(const char16_t *fileName);

/* With `buffer` NULL: stores the row stride (constant for the reader, at
 * least 3 x the width that FFReaderGetFrameSize reports) and returns. With a
 * buffer of stride x that height bytes: decodes the next frame as BGR24 (row
 * 0 is the top row of the picture), stores the stride and the frame's time
 * in ms from the start of the stream and returns non-zero; returns 0 at the
 * end of the stream or on an error that ends it. */
FRAME_SOURCE_API int32_t FFReaderGetFrame(FrameReader *reader, uint8_t *buffer,
                                          int32_t *stride, int64_t *timestamp);

/* Stores the size in pixels of every frame that the reader delivers: frames
 * are scaled to the size its stream had when the reader was opened, which
 * may differ from what an earlier FFReadInfo on the same name reported if
 * the file changed in between. A buffer for FFReaderGetFrame must hold
 * stride x this height bytes. Returns 0 on success; non-zero for a NULL
 * reader, storing nothing. Either out-pointer may be NULL. */
FRAME_SOURCE_API int32_t FFReaderGetFrameSize(FrameReader *reader, int32_t *width,
                                              int32_t *height);

/* Releases the reader (file, decoder and its threads). NULL is ignored. */
FRAME_SOURCE_API void FFReaderClose(FrameReader *reader);

#ifdef __cplusplus
}
#endif

#endif

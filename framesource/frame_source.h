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

/* Files: the frame source reads regular files only, following symbolic
 * links. A FIFO, a device, a socket or a directory is refused at once,
 * without blocking. The file is opened close-on-exec (no child process
 * started meanwhile inherits it) and read through that one descriptor:
 * FFmpeg parses no protocol or URL from the name, and a container that
 * names other files (a playlist, external references) opens none of them. */

/* Fills `info` for the file. Returns 0 on success, non-zero when the file
 * cannot be opened or probed: 1 for a NULL or invalid name, 2 for a name
 * that is not a regular file, FFmpeg's negative AVERROR codes otherwise. */
FRAME_SOURCE_API int32_t FFReadInfo(const char16_t *fileName, FrameSourceInfo *info);

/* Opens the best video stream of the file. NULL on failure. Release the
 * reader with FFReaderClose. Nothing of the frames' size is allocated
 * before a frame has decoded. */
FRAME_SOURCE_API FrameReader *FFReaderOpenFile(const char16_t *fileName);

/* With `buffer` NULL: stores the row stride (constant for the reader, at
 * least 3 x the width that FFReaderGetFrameSize reports) and returns. With a
 * buffer of stride x that height bytes: decodes the next frame as BGR24 (row
 * 0 is the top row of the picture), stores the stride and the frame's time
 * in ms from the start of the stream and returns non-zero; returns 0 at the
 * end of the stream or on an error that ends it. Frames that cannot be
 * delivered are skipped: a frame whose conversion swscale refuses, and a
 * frame whose time cannot be represented in ms. A frame tagged full range
 * is converted as full range whatever its pixel format. */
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

/* Decodes the next frame that can be delivered, unless one is already
 * waiting, and keeps it for the next FFReaderGetFrame. Returns non-zero when
 * a frame is waiting, 0 at the end of the stream (or for a NULL reader).
 * A caller can so allocate its frame buffer only once a frame exists. */
FRAME_SOURCE_API int32_t FFReaderPeekFrame(FrameReader *reader);

/* Non-zero once the decoder has reported damage since the reader was opened
 * or restarted, where its frames could then differ from run to run: H.264,
 * VP8 and VP9 are decoded on FFmpeg's frame threads, which conceal damage in
 * an order that depends on their timing. Such a decoder reports damage as an
 * error (a packet or frame it could not decode) or a frame flagged corrupt
 * or concealed. Every other codec is decoded on the calling thread only,
 * whose frames are the same on every run, and never reports it. 0 for a
 * NULL reader. */
FRAME_SOURCE_API int32_t FFReaderDecodeErrors(FrameReader *reader);

/* Starts the reader again at the beginning of the same file (the descriptor
 * it opened), with a decoder that runs on the calling thread only: its
 * frames, damaged or not, are the same on every run, and those of a sound
 * file are the same as before the restart. Clears the damage flag. Returns
 * 0 on success; non-zero when the file no longer holds the stream the reader
 * was opened on (the reader then delivers no more frames), or for a NULL
 * reader. */
FRAME_SOURCE_API int32_t FFReaderRestartExact(FrameReader *reader);

/* Releases the reader (file, decoder and its threads). NULL is ignored. */
FRAME_SOURCE_API void FFReaderClose(FrameReader *reader);

#ifdef __cplusplus
}
#endif

#endif

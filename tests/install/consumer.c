/*
 * A program built against an installed uxq, as a user of the library builds
 * one: it reads a video file's length through the frame source that libuxq.so
 * loads, and finds a synthetic clip in a synthetic video.
 *
 *     consumer VIDEO-FILE EXPECTED-DURATION-MS
 *
 * Exits 0 when both answers are right.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

#include <uxq/frame_source.h>

#include "uxq.h"

/* The installed frame-source header describes the same stream record that
 * the library uses. */
_Static_assert(sizeof(FrameSourceInfo) == 576, "frame source record size");

enum { WIDTH = 64, HEIGHT = 48, FPS = 10, SECONDS = 20, CLIP_START = 7, CLIP_SECONDS = 5 };

/* One bright square whose place changes every 300 ms and never repeats. */
static void DrawFrame(uint8_t *pixels, int frame) {
    unsigned seed = (unsigned)(frame / 3) * 2654435761u + 12345u;
    seed = seed * 1103515245u + 12345u;
    int cx = (int)((seed >> 8) % (WIDTH - 16));
    seed = seed * 1103515245u + 12345u;
    int cy = (int)((seed >> 8) % (HEIGHT - 16));
    memset(pixels, 16, (size_t)WIDTH * HEIGHT * 3);
    for (int y = cy; y < cy + 16; ++y) {
        memset(pixels + ((size_t)y * WIDTH + (size_t)cx) * 3, 240, 16 * 3);
    }
}

static int FindClip(void) {
    static uint8_t pixels[WIDTH * HEIGHT * 3];
    UXQSearch video, clip;
    UXQSearch_Init(SECONDS, &video);
    UXQSearch_Init(CLIP_SECONDS, &clip);
    for (int frame = 0; frame < SECONDS * FPS; ++frame) {
        double ms = frame * 1000.0 / FPS;
        DrawFrame(pixels, frame);
        UXQSearch_Process(pixels, WIDTH, HEIGHT, WIDTH * 3, ms, &video);
        if (frame >= CLIP_START * FPS && frame < (CLIP_START + CLIP_SECONDS) * FPS) {
            UXQSearch_Process(pixels, WIDTH, HEIGHT, WIDTH * 3, ms - CLIP_START * 1000.0, &clip);
        }
    }
    int32_t videoSize = 0, clipSize = 0;
    int32_t *videoData = UXQSearch_Build(&videoSize, &video);
    int32_t *clipData = UXQSearch_Build(&clipSize, &clip);
    double score = 0.0;
    int32_t found = UXQSearch_Search(clipData, clipSize, 0, videoData, videoSize, 0, &score, 1000);
    UXQSearch_Clear(&clip);
    UXQSearch_Clear(&video);
    printf("clip found at second %d (expected %d)\n", (int)found, CLIP_START);
    return found == CLIP_START;
}

static int ReadDuration(const char *path, long long expected) {
    char16_t name[256];
    size_t n = strlen(path);
    if (n >= 256) return 0;
    for (size_t i = 0; i <= n; ++i) name[i] = (unsigned char)path[i]; /* ASCII paths */
    UXQFingerprintSource source;
    memset(&source, 0, sizeof source);
    int32_t status = UXQFillSource(name, &source);
    printf("duration of %s: %lld ms (status %d, expected %lld ms)\n", path,
           (long long)source.FileDuration, (int)status, expected);
    return status == 0 && source.FileDuration == expected;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: consumer VIDEO-FILE EXPECTED-DURATION-MS\n");
        return 2;
    }
    int ok = ReadDuration(argv[1], atoll(argv[2]));
    ok = FindClip() && ok;
    return ok ? 0 : 1;
}

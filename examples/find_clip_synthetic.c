/*
 * Pushes synthetic frames of a two-minute "long video" and of a ten-second
 * cut from it into two search accumulators, then finds where the cut lies.
 *
 *     find_clip_synthetic [cut-start-second]
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "uxq.h"

enum { WIDTH = 160, HEIGHT = 90, FPS = 25, LONG_SECONDS = 120, CUT_SECONDS = 10 };

/* A frame whose brightness moves around the picture in a way that does not
 * repeat: a few soft blobs on a pseudo-random path. */
static void DrawFrame(uint8_t *pixels, int frame) {
    unsigned seed = (unsigned)frame / 3u * 2654435761u;
    int cx[3], cy[3];
    for (int k = 0; k < 3; ++k) {
        seed = seed * 1103515245u + 12345u;
        cx[k] = (int)((seed >> 8) % WIDTH);
        seed = seed * 1103515245u + 12345u;
        cy[k] = (int)((seed >> 8) % HEIGHT);
    }
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            uint8_t *p = pixels + (y * WIDTH + x) * 3;
            int v[3];
            for (int k = 0; k < 3; ++k) {
                int dx = x - cx[k], dy = y - cy[k];
                int d2 = dx * dx + dy * dy;
                v[k] = d2 < 900 ? 255 - d2 / 4 : 20;
            }
            p[0] = (uint8_t)v[0]; /* blue */
            p[1] = (uint8_t)v[1]; /* green */
            p[2] = (uint8_t)v[2]; /* red */
        }
    }
}

int main(int argc, char **argv) {
    int cutStart = argc > 1 ? atoi(argv[1]) : 47;
    if (cutStart < 0 || cutStart > LONG_SECONDS - CUT_SECONDS) {
        fprintf(stderr, "cut start must lie between 0 and %d\n", LONG_SECONDS - CUT_SECONDS);
        return 2;
    }
    uint8_t *pixels = malloc((size_t)WIDTH * HEIGHT * 3);
    if (pixels == NULL) return 1;

    UXQSearch longVideo, cut;
    UXQSearch_Init(LONG_SECONDS, &longVideo);
    UXQSearch_Init(CUT_SECONDS, &cut);
    for (int frame = 0; frame < LONG_SECONDS * FPS; ++frame) {
        double ms = frame * 1000.0 / FPS;
        DrawFrame(pixels, frame);
        UXQSearch_Process(pixels, WIDTH, HEIGHT, WIDTH * 3, ms, &longVideo);
        if (frame >= cutStart * FPS && frame < (cutStart + CUT_SECONDS) * FPS) {
            /* The cut has its own time axis, starting at 0. */
            UXQSearch_Process(pixels, WIDTH, HEIGHT, WIDTH * 3, ms - cutStart * 1000.0, &cut);
        }
    }
    free(pixels);

    int32_t longSize = 0, cutSize = 0;
    int32_t *longData = UXQSearch_Build(&longSize, &longVideo);
    int32_t *cutData = UXQSearch_Build(&cutSize, &cut);
    double score = 0.0;
    int32_t found = UXQSearch_Search(cutData, cutSize, 0, longData, longSize, 0, &score, 1000);

    printf("long video: %d s, %d payload bytes\n", LONG_SECONDS, longSize);
    printf("cut:        %d s, %d payload bytes\n", CUT_SECONDS, cutSize);
    if (found == INT32_MAX) {
        printf("cut not found (true start %d s)\n", cutStart);
    } else {
        printf("cut found at second %d (true start %d s), score %.3f\n", found, cutStart, score);
    }
    UXQSearch_Clear(&cut);
    UXQSearch_Clear(&longVideo);
    return found == cutStart ? 0 : 1;
}

/*
 * Finds a clip inside a longer video file, four ways:
 *   1. fingerprints both files and saves the fingerprint files,
 *   2. UXQSearch_SearchOneFileInAnother on the two video files,
 *   3. UXQSearch_SearchOneSignatureFileInAnother on the two fingerprint files,
 *   4. scores the two videos as a whole with the compare fingerprints.
 *
 *     find_clip_in_video LONG_VIDEO CLIP TRUE_SECOND [OUTPUT_DIR]
 *
 * Exits with 0 when both searches find the clip at TRUE_SECOND.
 */
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <wchar.h>

#include "uxq.h"

/* Converts a name from the current locale's encoding to UTF-16 into `out`
 * (at most 256 units with the terminator). Returns 0 on success. */
static int ToUtf16(const char *text, char16_t *out, size_t capacity) {
    /* left includes the terminator, so the loop converts it too; rc==0 means the terminator was
       written and the conversion succeeded. rc==-3 emits the second unit of a surrogate pair
       without consuming bytes, so text does not advance. Filling capacity before the terminator,
       as a 300-character name would with 256, returns -1. */
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t used = 0, left = strlen(text) + 1;
    while (used < capacity) {
        char16_t unit;
        size_t rc = mbrtoc16(&unit, text, left, &state);
        if (rc == (size_t)-1 || rc == (size_t)-2) return -1;
        if (rc == (size_t)-3) {
            out[used++] = unit;
            continue;
        }
        out[used++] = unit;
        if (rc == 0) return 0;
        text += rc;
        left -= rc;
    }
    return -1;
}

/* A NULL message means success. Units of 128 or above print as '?'. */
static void PrintMessage(const char *what, const char16_t *message) {
    printf("%s: ", what);
    if (message == NULL) {
        printf("ok\n");
        return;
    }
    for (; *message; ++message) putchar(*message < 128 ? (int)*message : '?');
    putchar('\n');
}

/* The outcome depends only on the fingerprint call's message; UXQFillSource's result is not
   checked. On success, the caller frees fingerprint->Data. */
static int CompareFingerprint(const char16_t *file, UXQFingerPrint *fingerprint) {
    UXQFingerprintSource source;
    memset(&source, 0, sizeof source);
    memset(fingerprint, 0, sizeof *fingerprint);
    UXQFillSource(file, &source);
    const char16_t *message = UXQCompare_GetFingerprintForVideoFile(source, fingerprint);
    PrintMessage("compare fingerprint", message);
    return message == NULL ? 0 : -1;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s LONG_VIDEO CLIP TRUE_SECOND [OUTPUT_DIR]\n", argv[0]);
        return 2;
    }
    setlocale(LC_ALL, "");
    /* atoi gives 0 for text that is not a number. */
    const int trueSecond = atoi(argv[3]);
    const char *outDir = argc > 4 ? argv[4] : ".";

    char longPrint[4096], clipPrint[4096];
    snprintf(longPrint, sizeof longPrint, "%s/long.fingerprint", outDir);
    snprintf(clipPrint, sizeof clipPrint, "%s/clip.fingerprint", outDir);

    char16_t longVideo[256], clip[256], longPrintW[4096], clipPrintW[4096];
    if (ToUtf16(argv[1], longVideo, 256) || ToUtf16(argv[2], clip, 256) ||
        ToUtf16(longPrint, longPrintW, 4096) || ToUtf16(clipPrint, clipPrintW, 4096)) {
        fprintf(stderr, "a name is not valid text or is too long\n");
        return 2;
    }

    printf("== 1. fingerprinting and saving ==\n");
    /* Failures here are only printed, and the later steps run regardless. free accepts the NULL
       that a success returns. */
    char *failure = UXQSearch_GetFingerprintForVideoFileAndSaveA(argv[1], longPrint);
    printf("%s -> %s: %s\n", argv[1], longPrint, failure ? failure : "ok");
    free(failure);
    failure = UXQSearch_GetFingerprintForVideoFileAndSaveA(argv[2], clipPrint);
    printf("%s -> %s: %s\n", argv[2], clipPrint, failure ? failure : "ok");
    free(failure);

    UXQFingerPrint loaded;
    memset(&loaded, 0, sizeof loaded);
    /* The long fingerprint file is loaded back only to print its header, and its data is freed at
       once. */
    if (UXQFingerprintLoad(&loaded, longPrintW) == 0) {
        printf("long video fingerprint: %d bytes, %lld ms, %dx%d at %.2f fps\n", loaded.DataSize,
               (long long)loaded.Duration, loaded.Width, loaded.Height, loaded.FrameRate);
        free(loaded.Data);
    }

    printf("== 2. search on the video files ==\n");
    /* INT32_MAX starts as the not-found value, and the results section prints it as "(not found)". */
    int32_t fromVideos = INT32_MAX;
    UXQSearch_SearchOneFileInAnother(clip, longVideo, 1000, &fromVideos);

    printf("== 3. search on the fingerprint files ==\n");
    int32_t fromPrints = INT32_MAX;
    UXQSearch_SearchOneSignatureFileInAnother(clipPrintW, longPrintW, 1000, &fromPrints);

    printf("== 4. comparing the videos as a whole ==\n");
    UXQFingerPrint longCompare, clipCompare;
    double againstItself = -1.0, againstClip = -1.0;
    /* The clip is fingerprinted only if the long video was; otherwise both scores stay at -1.0. */
    if (CompareFingerprint(longVideo, &longCompare) == 0 &&
        CompareFingerprint(clip, &clipCompare) == 0) {
        /* The long video is scored against itself with 5 as the last argument. The clip's
           comparison passes a value that grows with the size of the long fingerprint. */
        againstItself = UXQCompare_Compare(longCompare.Data, (uint32_t)longCompare.DataSize,
                                           longCompare.Data, (uint32_t)longCompare.DataSize, 5);
        againstClip = UXQCompare_Compare(clipCompare.Data, (uint32_t)clipCompare.DataSize,
                                         longCompare.Data, (uint32_t)longCompare.DataSize,
                                         (int32_t)(longCompare.DataSize / 1540));
        free(longCompare.Data);
        free(clipCompare.Data);
    }

    printf("\n== results ==\n");
    printf("true position of the clip:            second %d\n", trueSecond);
    printf("found from the video files:           second %d%s\n", fromVideos,
           fromVideos == INT32_MAX ? " (not found)" : "");
    printf("found from the fingerprint files:     second %d%s\n", fromPrints,
           fromPrints == INT32_MAX ? " (not found)" : "");
    printf("compare score, long video vs itself:  %.3f\n", againstItself);
    printf("compare score, clip vs long video:    %.3f (lower is more alike; 10000 = nothing compared)\n",
           againstClip);
    /* Only the two search positions decide the exit status; the compare scores are printed but not
       checked. */
    return fromVideos == trueSecond && fromPrints == trueSecond ? 0 : 1;
}

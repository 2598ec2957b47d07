/*
 * Measures what the scores say on real video: fingerprints one video and a
 * list of fragments from their files, then prints one row per fragment with
 * the position the search names, its score, and the compare score.
 *
 *     score_table VIDEO MAX_SHIFT TRUE_SECOND FRAGMENT [TRUE_SECOND FRAGMENT ...]
 *
 * TRUE_SECOND is the second of VIDEO at which FRAGMENT begins, or "-" for a
 * fragment that is not in VIDEO. The search runs with the largest threshold,
 * so it always names its best position; the compare score is taken over
 * shifts -MAX_SHIFT .. +MAX_SHIFT seconds. Rows go to standard output:
 *
 *     video fragment true found search_score compare_score
 *
 * ("-" for a missing value). The library's own progress lines are dropped.
 * Exits with 0 when every file could be fingerprinted.
 */
#define _POSIX_C_SOURCE 200809L /* dup, fdopen */

#include <fcntl.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <unistd.h>
#include <wchar.h>

#include "uxq.h"

/* Converts a name from the current locale's encoding to UTF-16 into `out`
 * (at most `capacity` units with the terminator). Returns 0 on success. */
static int ToUtf16(const char *text, char16_t *out, size_t capacity) {
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t used = 0, left = strlen(text) + 1;
    while (used < capacity) {
        char16_t unit;
        size_t rc = mbrtoc16(&unit, text, left, &state);
        if (rc == (size_t)-1 || rc == (size_t)-2) return -1;
        out[used++] = unit;
        if (rc == (size_t)-3) continue;
        if (rc == 0) return 0;
        text += rc;
        left -= rc;
    }
    return -1;
}

/* The file name without folder and extension. */
static const char *Label(const char *path, char *out, size_t capacity) {
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    snprintf(out, capacity, "%s", base);
    char *dot = strrchr(out, '.');
    if (dot != NULL && dot != out) *dot = '\0';
    return out;
}

static void PrintMessage(FILE *to, const char *path, const char16_t *message) {
    fprintf(to, "%s: ", path);
    for (; *message; ++message) fputc(*message < 128 ? (int)*message : '?', to);
    fputc('\n', to);
}

/* Both fingerprints of one video file. */
typedef struct Prints {
    UXQFingerPrint search;
    UXQFingerPrint compare;
} Prints;

static int Fingerprint(const char *path, Prints *prints) {
    memset(prints, 0, sizeof *prints);
    char16_t name[256];
    if (ToUtf16(path, name, 256) != 0) {
        fprintf(stderr, "%s: not valid text or too long\n", path);
        return -1;
    }
    UXQFingerprintSource source;
    memset(&source, 0, sizeof source);
    UXQFillSource(name, &source);
    const char16_t *message = UXQSearch_GetFingerprintForVideoFile(source, &prints->search);
    if (message == NULL) {
        message = UXQCompare_GetFingerprintForVideoFile(source, &prints->compare);
        if (message != NULL) {
            free(prints->search.Data);
            prints->search.Data = NULL;
        }
    }
    if (message != NULL) {
        PrintMessage(stderr, path, message);
        return -1;
    }
    return 0;
}

static void Release(Prints *prints) {
    free(prints->search.Data);
    free(prints->compare.Data);
}

int main(int argc, char **argv) {
    if (argc < 5 || (argc - 3) % 2 != 0) {
        fprintf(stderr,
                "usage: %s VIDEO MAX_SHIFT TRUE_SECOND FRAGMENT [TRUE_SECOND FRAGMENT ...]\n",
                argv[0]);
        return 2;
    }
    setlocale(LC_ALL, "");
    const int32_t maxShift = (int32_t)atoi(argv[2]);

    /* The rows go to the original standard output; the library's progress
     * lines go to /dev/null. */
    fflush(stdout);
    int tableFd = dup(STDOUT_FILENO);
    int nullFd = open("/dev/null", O_WRONLY);
    FILE *table = tableFd >= 0 ? fdopen(tableFd, "w") : NULL;
    if (table == NULL || nullFd < 0 || dup2(nullFd, STDOUT_FILENO) < 0) {
        perror("redirecting standard output");
        return 2;
    }
    close(nullFd);

    Prints video;
    if (Fingerprint(argv[1], &video) != 0) return 1;
    char videoLabel[256];
    Label(argv[1], videoLabel, sizeof videoLabel);

    int status = 0;
    for (int arg = 3; arg + 1 < argc; arg += 2) {
        const char *trueSecond = argv[arg];
        const char *path = argv[arg + 1];
        char label[256];
        Label(path, label, sizeof label);
        Prints fragment;
        if (Fingerprint(path, &fragment) != 0) {
            status = 1;
            continue;
        }
        double searchScore = 0.0;
        int32_t found = UXQSearch_Search(fragment.search.Data, fragment.search.DataSize, 0,
                                         video.search.Data, video.search.DataSize, 0,
                                         &searchScore, INT32_MAX);
        double compareScore =
            UXQCompare_Compare(fragment.compare.Data, (uint32_t)fragment.compare.DataSize,
                               video.compare.Data, (uint32_t)video.compare.DataSize, maxShift);
        char foundText[16] = "-", searchText[32] = "-";
        if (found != INT32_MAX) {
            snprintf(foundText, sizeof foundText, "%d", found);
            snprintf(searchText, sizeof searchText, "%.1f", searchScore);
        }
        fprintf(table, "%s %s %s %s %s %.2f\n", videoLabel, label, trueSecond, foundText,
                searchText, compareScore);
        fflush(table);
        Release(&fragment);
    }
    Release(&video);
    fclose(table);
    return status;
}

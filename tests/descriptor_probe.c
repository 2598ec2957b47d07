/* A child that a test starts: counts its open descriptors (3 and up) that
 * refer to one of the files named on its command line (the same device and
 * inode) and exits with that count (at most 100), or 255 when it cannot look
 * at its descriptors. Names that cannot be looked up are skipped. */
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

int main(int argc, char **argv) {
    struct stat files[64];
    int fileCount = 0;
    for (int i = 1; i < argc && fileCount < 64; ++i) {
        if (stat(argv[i], &files[fileCount]) == 0) ++fileCount;
    }
    DIR *dir = opendir("/proc/self/fd");
    if (dir == NULL) return 255;
    const int own = dirfd(dir);
    int held = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        char *end = NULL;
        const long fd = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd < 3 || fd == own) continue;
        struct stat st;
        if (fstat((int)fd, &st) != 0) continue;
        for (int k = 0; k < fileCount; ++k) {
            if (st.st_dev == files[k].st_dev && st.st_ino == files[k].st_ino) {
                ++held;
                break;
            }
        }
    }
    closedir(dir);
    return held > 100 ? 100 : held;
}

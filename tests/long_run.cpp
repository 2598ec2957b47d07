// A long run through libuxq.so: the search and the compare extraction of
// one small video, ROUNDS times each (default 1000) in one process. Checks
// that every round gives the first round's payloads, and that after the
// last round the open descriptors and the threads are what they were after
// the first few rounds and the resident memory has grown by no more than
// the tolerance (default 4 MiB; the allocator and FFmpeg keep a little).
//
// usage: long_run VIDEO [ROUNDS [RSS_TOLERANCE_KIB]]
// Prints its measurements on standard error; the extraction's progress
// lines on standard output are discarded. Exits 0 when all checks hold.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "uxq.h"

namespace {

struct Usage {
    long descriptors = 0;
    long threads = 0;
    long rssKib = 0;
};

long CountDescriptors() {
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    long count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count - 1;  // the directory's own descriptor
}

// A field of /proc/self/status ("Threads", "VmRSS"), its first number.
long StatusField(const std::string &name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

Usage Measure() { return {CountDescriptors(), StatusField("Threads"), StatusField("VmRSS")}; }

// The decoder's threads are joined before an extraction returns, but the
// kernel may list a finished thread for a moment longer: wait briefly for
// the counts to settle before judging them.
Usage Settled(const Usage &expected) {
    Usage now = Measure();
    for (int i = 0; i < 100 && (now.threads != expected.threads ||
                                now.descriptors != expected.descriptors); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = Measure();
    }
    return now;
}

std::u16string Utf16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Narrow(const char16_t *text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

// One round: both extractions; their payloads, or empty on failure.
bool Round(const UXQFingerprintSource &source, std::vector<int32_t> &search,
           std::vector<int32_t> &compare) {
    UXQFingerPrint fp;
    std::memset(&fp, 0, sizeof fp);
    if (const char16_t *message = UXQSearch_GetFingerprintForVideoFile(source, &fp)) {
        std::fprintf(stderr, "search extraction failed: %s\n", Narrow(message).c_str());
        return false;
    }
    search.assign(fp.Data, fp.Data + fp.DataSize / 4);
    std::free(fp.Data);
    std::memset(&fp, 0, sizeof fp);
    if (const char16_t *message = UXQCompare_GetFingerprintForVideoFile(source, &fp)) {
        std::fprintf(stderr, "compare extraction failed: %s\n", Narrow(message).c_str());
        return false;
    }
    compare.assign(fp.Data, fp.Data + fp.DataSize / 4);
    std::free(fp.Data);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s VIDEO [ROUNDS [RSS_TOLERANCE_KIB]]\n", argv[0]);
        return 2;
    }
    const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000;
    const long toleranceKib = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 4096;
    const long warmUp = 5;
    if (rounds <= warmUp || toleranceKib < 0) {
        std::fprintf(stderr, "long_run: ROUNDS must exceed %ld\n", warmUp);
        return 2;
    }
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) return 1;
    ::close(null);

    const std::u16string name = Utf16(argv[1]);
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    if (UXQFillSource(name.c_str(), &source) != 0 || source.StopTime <= 0) {
        std::fprintf(stderr, "long_run: cannot describe %s\n", argv[1]);
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    std::vector<int32_t> firstSearch, firstCompare, search, compare;
    Usage baseline;
    for (long round = 1; round <= rounds; ++round) {
        if (!Round(source, round == 1 ? firstSearch : search, round == 1 ? firstCompare : compare)) {
            return 1;
        }
        if (round > 1 && (search != firstSearch || compare != firstCompare)) {
            std::fprintf(stderr, "long_run: round %ld gave other payloads than round 1\n", round);
            return 1;
        }
        if (round == warmUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            baseline = Measure();
        }
        if (round % 100 == 0) {
            const Usage u = Measure();
            std::fprintf(stderr, "round %4ld: %ld descriptors, %ld threads, VmRSS %ld KiB\n", round,
                         u.descriptors, u.threads, u.rssKib);
        }
    }
    const Usage last = Settled(baseline);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr,
                 "after round %ld: %ld descriptors, %ld threads, VmRSS %ld KiB\n"
                 "after round %ld: %ld descriptors, %ld threads, VmRSS %ld KiB (%.1f s)\n",
                 warmUp, baseline.descriptors, baseline.threads, baseline.rssKib, rounds,
                 last.descriptors, last.threads, last.rssKib, seconds);
    bool ok = firstSearch.size() > 0 && firstCompare.size() > 0;
    if (!ok) std::fprintf(stderr, "long_run: empty payloads\n");
    if (last.descriptors != baseline.descriptors) {
        std::fprintf(stderr, "long_run: descriptors changed\n");
        ok = false;
    }
    if (last.threads != baseline.threads) {
        std::fprintf(stderr, "long_run: threads changed\n");
        ok = false;
    }
    if (last.rssKib > baseline.rssKib + toleranceKib) {
        std::fprintf(stderr, "long_run: VmRSS grew by more than %ld KiB\n", toleranceKib);
        ok = false;
    }
    std::fprintf(stderr, ok ? "long run passed\n" : "long run FAILED\n");
    return ok ? 0 : 1;
}

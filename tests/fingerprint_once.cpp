// Fingerprints one video file through libuxq.so and prints a line that stands
// for each extraction's outcome, so that runs in separate processes can be
// compared:
//
//   fingerprint_once search|compare|both VIDEO [memory]
//
// For each extraction asked for (both: search, then compare), prints
// "KIND message: TEXT" when it failed, otherwise "KIND payload: SIZE bytes,
// FNV-1a HASH, DURATION ms, WIDTHxHEIGHT", on standard output; what the
// library prints goes to /dev/null. With "memory", each outcome is followed
// by "grew: KB", how much the peak resident set of the process grew during
// that extraction. Exit status 0 whenever the extractions returned, 2 for a
// usage or setup error.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/files.h"
#include "support/hash.h"
#include "uxq.h"

namespace {

std::string Narrow(const char16_t *text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

long PeakKb() {
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KB on Linux
}

// One extraction: its outcome line, prefixed with the kind.
std::string Extract(const std::string &kind, const UXQFingerprintSource &source, long *grewKb) {
    UXQFingerPrint record;
    std::memset(&record, 0, sizeof record);
    const long before = PeakKb();
    const char16_t *message = kind == "search" ? UXQSearch_GetFingerprintForVideoFile(source, &record)
                                               : UXQCompare_GetFingerprintForVideoFile(source, &record);
    *grewKb = PeakKb() - before;
    char line[256];
    if (message != nullptr) {
        std::snprintf(line, sizeof line, "%s message: %s", kind.c_str(), Narrow(message).c_str());
    } else {
        const size_t size = record.DataSize > 0 ? static_cast<size_t>(record.DataSize) : 0;
        std::snprintf(line, sizeof line, "%s payload: %d bytes, FNV-1a %016llx, %lld ms, %dx%d",
                      kind.c_str(), record.DataSize,
                      static_cast<unsigned long long>(uxqtest::Fnv1a(record.Data, size)),
                      static_cast<long long>(record.Duration), record.Width, record.Height);
        std::free(record.Data);
    }
    return line;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s search|compare|both VIDEO [memory]\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    if (kind != "search" && kind != "compare" && kind != "both") return 2;
    const bool memory = argc == 4 && std::strcmp(argv[3], "memory") == 0;
    const std::u16string name = uxqtest::ToUtf16(argv[2]);
    if (name.empty()) return 2;

    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    if (UXQFillSource(name.c_str(), &source) != 0) {
        std::printf("no source\n");
        return 0;
    }
    // The search extraction prints progress on standard output: the outcome
    // goes to the original standard output, everything else to /dev/null.
    std::fflush(stdout);
    const int outcome = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    if (outcome < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) return 2;
    ::close(null);

    std::string text;
    for (const char *k : {"search", "compare"}) {
        if (kind != "both" && kind != k) continue;
        long grewKb = 0;
        text += Extract(k, source, &grewKb) + "\n";
        if (memory) text += "grew: " + std::to_string(grewKb) + "\n";
    }
    if (::write(outcome, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 2;
    return 0;
}

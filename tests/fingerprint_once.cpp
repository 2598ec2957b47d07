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

#include "uxq.h"

namespace {

std::u16string Utf16(const char *text) {
    // ASCII and UTF-8 names of the BMP: the tests pass their own paths.
    std::u16string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        if (*p < 0x80) {
            out.push_back(*p++);
        } else if ((*p & 0xE0) == 0xC0 && p[1] != 0) {
            out.push_back(static_cast<char16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        } else if ((*p & 0xF0) == 0xE0 && p[1] != 0 && p[2] != 0) {
            out.push_back(
                static_cast<char16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
            p += 3;
        } else {
            return std::u16string();
        }
    }
    return out;
}

std::string Narrow(const char16_t *text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

uint64_t Fnv1a(const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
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
                      static_cast<unsigned long long>(Fnv1a(record.Data, size)),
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
    const std::u16string name = Utf16(argv[2]);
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

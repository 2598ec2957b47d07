// Writes the input to a file, loads it with both loaders and searches what
// was loaded. Beyond the sanitizers it checks what the loaders promise: a
// legacy load takes the whole file; the full loader succeeds exactly for a
// sound file, and writing its record again gives the file's bytes back.
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "uxq.h"

namespace {

using fuzzinput::Check;
using fuzzinput::Utf16;

// The process id in the name gives each fuzzing process its own file, and the static string is
// built once per process and reused on every run.
const std::string &InputPath() {
    static const std::string path = "fuzz-input-" + std::to_string(::getpid()) + ".bin";
    return path;
}

const std::string &OutputPath() {
    static const std::string path = "fuzz-output-" + std::to_string(::getpid()) + ".bin";
    return path;
}

// The file is read in 4096-byte chunks, and each chunk must both fit inside `size` and match
// `bytes` at the same offset, so a longer file fails inside the loop. The final `at == size` check
// rejects a shorter one.
bool SameFile(const std::string &path, const uint8_t *bytes, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bool same = true;
    uint8_t buf[4096];
    size_t at = 0, n;
    while (same && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        same = at + n <= size && std::memcmp(buf, bytes + at, n) == 0;
        at += n;
    }
    std::fclose(f);
    return same && at == size;
}

void SearchBoth(const UXQFingerPrint &fragment, const UXQFingerPrint &video, const uint8_t *data, size_t size) {
    // The start second is a signed byte taken modulo 8, so it keeps its sign and stays within
    // -7..7; for example, byte 0xF3 (-13) gives -5. An odd third byte lifts the limit to
    // INT32_MAX; an even one is scaled, so 0x0A gives 400.
    const int32_t startSlot = size > 0 ? data[0] % 16 : 0;
    const int32_t startSecond = size > 1 ? static_cast<int8_t>(data[1]) % 8 : 0;
    const int32_t maxDiff = size > 2 ? (data[2] & 1 ? INT32_MAX : data[2] * 40) : 1000;
    double diff = 0.0;
    const int32_t pos = UXQSearch_Search2(&fragment, startSlot, &video, startSecond, &diff, maxDiff);
    // INT32_MAX is the search's no-match answer, and it must come with a difference of DBL_MAX.
    if (pos == INT32_MAX) {
        Check(diff == DBL_MAX);
    } else {
        // For example, a payload of 11200 bytes allows positions from 0 to 10.
        Check(pos >= 0 && pos <= video.DataSize / 112 / 10);
        Check(diff < static_cast<double>(maxDiff));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzzinput::WriteInputFile(InputPath(), data, size)) return 0;
    const std::u16string name = Utf16(InputPath());

    UXQFingerPrint legacy;
    std::memset(&legacy, 0, sizeof legacy);
    // The legacy loader must accept any bytes, empty input included, and return them verbatim in a
    // non-null buffer.
    Check(UXQFingerprintLoadLegacy(&legacy, name.c_str()) == 0);
    Check(legacy.Data != nullptr && static_cast<size_t>(legacy.DataSize) == size);
    Check(size == 0 || std::memcmp(legacy.Data, data, size) == 0);

    UXQFingerPrint full;
    std::memset(&full, 0xA5, sizeof full);
    const UXQFingerPrint untouched = full;
    const int loaded = UXQFingerprintLoad(&full, name.c_str());
    int32_t storedSize = 0;
    if (size >= 4) std::memcpy(&storedSize, data, 4);  // little-endian host
    // A stored size counts as sound when it is non-negative and fits in what follows the first 764
    // bytes, and extra bytes after it are allowed. For example, an 800-byte file accepts stored
    // sizes from 0 to 36.
    const bool sound = size >= 764 && storedSize >= 0 && static_cast<size_t>(storedSize) <= size - 764;
    Check((loaded == 0) == sound);
    if (loaded != 0) {
        // A failed load must leave every byte of the 0xA5 pattern in place.
        Check(std::memcmp(&full, &untouched, sizeof full) == 0);
        SearchBoth(legacy, legacy, data, size);
    } else {
        Check(full.Data != nullptr && full.DataSize == storedSize);
        const std::u16string out = Utf16(OutputPath());
        Check(UXQFingerprintSave(&full, out.c_str()) == 0);
        // Saving drops any trailing bytes, so only the first 764 + storedSize bytes must come
        // back.
        Check(SameFile(OutputPath(), data, 764 + static_cast<size_t>(storedSize)));
        SearchBoth(legacy, full, data, size);
        SearchBoth(full, legacy, data, size);
        std::free(full.Data);
    }
    std::free(legacy.Data);
    return 0;
}

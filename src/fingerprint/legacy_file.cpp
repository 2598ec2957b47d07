#include "fingerprint/legacy_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fingerprint/payload_io.h"
#include "platform/platform.h"

namespace uxq {

int WriteLegacyFingerprintFile(const UXQFingerPrint *fingerprint, const char16_t *fingerprintFile) {
    if (!PayloadIsWritable(fingerprint)) return -1;
    std::FILE *file = OpenFileUtf16(fingerprintFile, "wb");
    if (file == nullptr) return -1;
    const bool ok = WritePayload(file, fingerprint->Data, fingerprint->DataSize);
    return CloseFile(file, ok);
}

int ReadLegacyFingerprintFile(UXQFingerPrint *fingerprint, const char16_t *fingerprintFile) {
    std::FILE *file = OpenFileUtf16(fingerprintFile, "rb");
    if (file == nullptr) return -1;
    // The size must fit DataSize: a 64-bit position is taken whole, so a
    // file of 4 GiB + n bytes is not mistaken for one of n bytes.
    if (std::fseek(file, 0, SEEK_END) != 0) return CloseFile(file, false);
    const long end = std::ftell(file);
    if (end < 0 || static_cast<unsigned long>(end) > static_cast<unsigned long>(INT32_MAX))
        return CloseFile(file, false);
    std::rewind(file);
    int32_t *data = ReadPayload(file, static_cast<size_t>(end));
    if (data == nullptr) return CloseFile(file, false);
    if (CloseFile(file, true) != 0) {
        std::free(data);
        return -1;
    }
    fingerprint->Data = data;
    fingerprint->DataSize = static_cast<int32_t>(end);
    return 0;
}

}  // namespace uxq

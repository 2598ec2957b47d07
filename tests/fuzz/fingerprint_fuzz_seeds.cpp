// Writes the fuzz target's seed corpus into the directory given: fingerprint
// files and legacy files made by the library's own writers from real search
// payloads, plus truncated copies, copies with trailing bytes and copies
// whose size field lies.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "uxq.h"

namespace {

// Set once in `main` before any file is written, and every seed name is joined to it.
std::string g_dir;

std::u16string Utf16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::vector<uint8_t> ReadAll(const std::string &path) {
    std::vector<uint8_t> bytes;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

// The result of `fclose` counts as well as `fwrite`, so a write that fails only when the buffer is
// flushed still reports false. An empty vector skips `fwrite` and leaves an empty file.
bool WriteAll(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::FILE *f = std::fopen((g_dir + "/" + name).c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A search payload of `seconds` seconds from synthetic frames.
std::vector<int32_t> SearchPayload(int32_t seconds, int seed) {
    // The payload is built from seconds x 25 frames spaced 40 ms apart; for example, 3 seconds
    // give 75 frames, the last at 2960 ms. Pixel values are taken modulo 251 and depend on both
    // the seed and the frame index, so the two payloads differ.
    UXQSearch search;
    UXQSearch_Init(seconds, &search);
    const int width = 32, height = 18;
    std::vector<uint8_t> frame(width * height * 3);
    for (int i = 0; i < seconds * 25; ++i) {
        for (size_t p = 0; p < frame.size(); ++p) frame[p] = static_cast<uint8_t>((p * (seed + 3) + i * 7) % 251);
        UXQSearch_Process(frame.data(), width, height, width * 3, i * 40.0, &search);
    }
    int32_t size = 0;
    const int32_t *data = UXQSearch_Build(&size, &search);
    // `size` is in bytes, so dividing by 4 gives the int32 count, and the copy is made before
    // `Clear` runs.
    std::vector<int32_t> payload(data, data + size / 4);
    UXQSearch_Clear(&search);
    return payload;
}

// Every header field gets a non-zero value, so the seeds carry a full record. The source name
// holds a non-ASCII character and a surrogate pair, and `memcpy` copies its terminator too.
bool Save(const std::string &name, std::vector<int32_t> &payload, bool legacy) {
    UXQFingerPrint fp;
    std::memset(&fp, 0, sizeof fp);
    // An empty payload is saved with a null pointer and a size of zero.
    fp.Data = payload.empty() ? nullptr : payload.data();
    fp.DataSize = static_cast<int32_t>(payload.size() * 4);
    fp.Duration = static_cast<int64_t>(payload.size()) * 25;
    fp.ID = {0x01234567u, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    const char16_t source[] = u"seed \u00e9\U0001F600.mp4";
    std::memcpy(fp.SourceFilename, source, sizeof source);
    fp.FileDuration = 60000;
    fp.Reserved[0] = 0xFF;
    fp.Width = 32;
    fp.Height = 18;
    fp.FrameRate = 25.0;
    const std::u16string path = Utf16(g_dir + "/" + name);
    return (legacy ? UXQFingerprintSaveLegacy(&fp, path.c_str()) : UXQFingerprintSave(&fp, path.c_str())) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    g_dir = argv[1];
    // A one-second fragment and a three-second video, built from different seeds.
    std::vector<int32_t> empty, fragment = SearchPayload(1, 1), video = SearchPayload(3, 2);
    bool ok = Save("empty.fp", empty, false) && Save("fragment.fp", fragment, false) &&
              Save("video.fp", video, false) && Save("fragment.legacy", fragment, true) &&
              Save("empty.legacy", empty, true);
    if (!ok) {
        std::fprintf(stderr, "cannot write seeds into %s\n", argv[1]);
        return 1;
    }
    // All of the mutated seeds below are derived from `fragment.fp`.
    const std::vector<uint8_t> good = ReadAll(g_dir + "/fragment.fp");
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    std::vector<uint8_t> negative = good, tooLarge = good;
    // Setting the high byte of the little-endian size field makes the stored size negative.
    negative[3] = 0x80;
    // Adding one to the low byte makes the stored size one byte larger than the bytes that follow
    // the 764-byte prefix, which the fuzz target treats as unsound.
    tooLarge[0] = static_cast<uint8_t>(tooLarge[0] + 1);
    // The cuts end inside the four-byte size field, at byte 50, and one byte before the end.
    ok = WriteAll("cut-in-size.fp", cut(3)) && WriteAll("cut-in-payload.fp", cut(50)) &&
         WriteAll("cut-before-end.fp", cut(good.size() - 1)) && WriteAll("trailing.fp", trailing) &&
         WriteAll("negative-size.fp", negative) && WriteAll("size-too-large.fp", tooLarge);
    return ok ? 0 : 1;
}

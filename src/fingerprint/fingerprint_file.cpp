/*
 * Writes and reads the fingerprint file: a little-endian DataSize, the payload through payload_io,
 * then a 760-byte trailer holding the record's remaining fields at the offsets below.
 * EncodeTrailer and DecodeTrailer mirror each other field by field, so an offset change must be
 * made in both and in kFingerprintFileFixedBytes. Writing checks the record before the file is
 * truncated. Reading gathers size, payload and trailer into local storage and touches the record
 * only after the close succeeds.
 */
#include "fingerprint/fingerprint_file.h"

#include <cstdlib>
#include <cstring>

#include "fingerprint/byte_order.h"
#include "fingerprint/payload_io.h"
#include "platform/platform.h"

namespace uxq {

namespace {

// The fields after the payload, from Duration to FrameRate.
constexpr size_t kTrailerBytes = kFingerprintFileFixedBytes - 4;
constexpr size_t kDurationAt = 0;
// The GUID takes 16 bytes: Data1 (4), Data2 (2), Data3 (2) and Data4 (8), ending at 24.
constexpr size_t kIdAt = 8;
// 256 units of 2 bytes each: 24 + 512 = 536.
constexpr size_t kSourceFilenameAt = 24;
constexpr size_t kFileDurationAt = 536;
// Reserved runs from 544 up to kWidthAt, 200 bytes.
constexpr size_t kReservedAt = 544;
constexpr size_t kWidthAt = 744;
constexpr size_t kHeightAt = 748;
constexpr size_t kFrameRateAt = 752;
static_assert(kFrameRateAt + 8 == kTrailerBytes, "the trailer ends with FrameRate");

void EncodeTrailer(const UXQFingerPrint &fp, uint8_t *out) {
    // The signed value is cast to unsigned so the shifts carry all 64 bits; DecodeTrailer casts
    // back to the same value.
    StoreLe64(out + kDurationAt, static_cast<uint64_t>(fp.Duration));
    StoreLe32(out + kIdAt, fp.ID.Data1);
    StoreLe16(out + kIdAt + 4, fp.ID.Data2);
    StoreLe16(out + kIdAt + 6, fp.ID.Data3);
    // Data4 is a byte array, so it is copied as it stands with no reordering.
    std::memcpy(out + kIdAt + 8, fp.ID.Data4, 8);
    // Every unit is written, including those after the terminator, so a read gives back the whole
    // field.
    for (size_t i = 0; i < 256; ++i)
        StoreLe16(out + kSourceFilenameAt + 2 * i, static_cast<uint16_t>(fp.SourceFilename[i]));
    StoreLe64(out + kFileDurationAt, static_cast<uint64_t>(fp.FileDuration));
    std::memcpy(out + kReservedAt, fp.Reserved, sizeof fp.Reserved);
    StoreLe32(out + kWidthAt, static_cast<uint32_t>(fp.Width));
    StoreLe32(out + kHeightAt, static_cast<uint32_t>(fp.Height));
    uint64_t rateBits;
    // The double's bits are moved unchanged into an integer and stored little-endian, so the rate
    // is reproduced exactly, not rounded.
    std::memcpy(&rateBits, &fp.FrameRate, 8);
    StoreLe64(out + kFrameRateAt, rateBits);
}

void DecodeTrailer(const uint8_t *in, UXQFingerPrint &fp) {
    fp.Duration = static_cast<int64_t>(LoadLe64(in + kDurationAt));
    fp.ID.Data1 = LoadLe32(in + kIdAt);
    fp.ID.Data2 = LoadLe16(in + kIdAt + 4);
    fp.ID.Data3 = LoadLe16(in + kIdAt + 6);
    std::memcpy(fp.ID.Data4, in + kIdAt + 8, 8);
    for (size_t i = 0; i < 256; ++i)
        fp.SourceFilename[i] = static_cast<char16_t>(LoadLe16(in + kSourceFilenameAt + 2 * i));
    fp.FileDuration = static_cast<int64_t>(LoadLe64(in + kFileDurationAt));
    std::memcpy(fp.Reserved, in + kReservedAt, sizeof fp.Reserved);
    fp.Width = static_cast<int32_t>(LoadLe32(in + kWidthAt));
    fp.Height = static_cast<int32_t>(LoadLe32(in + kHeightAt));
    const uint64_t rateBits = LoadLe64(in + kFrameRateAt);
    std::memcpy(&fp.FrameRate, &rateBits, 8);
}

}  // namespace

int WriteFingerprintFile(const UXQFingerPrint *fingerprint, const char16_t *fingerprintFile) {
    // Refuse before opening: "wb" would empty an existing file for nothing.
    if (!PayloadIsWritable(fingerprint)) return -1;
    std::FILE *file = OpenFileUtf16(fingerprintFile, "wb");
    if (file == nullptr) return -1;

    uint8_t size[4];
    StoreLe32(size, static_cast<uint32_t>(fingerprint->DataSize));
    uint8_t trailer[kTrailerBytes];
    EncodeTrailer(*fingerprint, trailer);
    // The chain stops at the first failed write, and CloseFile still closes the file and reports a
    // failure at either point as -1.
    const bool ok = std::fwrite(size, 1, sizeof size, file) == sizeof size &&
                    WritePayload(file, fingerprint->Data, fingerprint->DataSize) &&
                    std::fwrite(trailer, 1, sizeof trailer, file) == sizeof trailer;
    return CloseFile(file, ok);
}

int ReadFingerprintFile(UXQFingerPrint *fingerprint, const char16_t *fingerprintFile) {
    std::FILE *file = OpenFileUtf16(fingerprintFile, "rb");
    if (file == nullptr) return -1;

    // Everything is read and checked before the record is touched.
    uint8_t sizeBytes[4];
    if (std::fread(sizeBytes, 1, sizeof sizeBytes, file) != sizeof sizeBytes)
        return CloseFile(file, false);
    // A stored size of 0x80000000 or more reads as negative here and is refused, so the value
    // always fits DataSize.
    const int32_t dataSize = static_cast<int32_t>(LoadLe32(sizeBytes));
    if (dataSize < 0) return CloseFile(file, false);
    // ReadPayload grows its block as bytes arrive, so a huge size field in a short file fails on
    // the short read, not on allocation.
    int32_t *data = ReadPayload(file, static_cast<size_t>(dataSize));
    if (data == nullptr) return CloseFile(file, false);
    uint8_t trailer[kTrailerBytes];
    const bool ok = std::fread(trailer, 1, sizeof trailer, file) == sizeof trailer;
    // A close that fails after a good read still counts as failure; the new block is freed, so the
    // record stays as it was.
    if (CloseFile(file, ok) != 0) {
        std::free(data);
        return -1;
    }

    // A block the record held before stays the caller's.
    fingerprint->Data = data;
    fingerprint->DataSize = dataSize;
    DecodeTrailer(trailer, *fingerprint);
    return 0;
}

}  // namespace uxq

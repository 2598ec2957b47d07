/*
 * Turns a caller's source record into an extraction request and then into the finished fingerprint
 * record. FillSource fills the source from the frame source's file facts. CheckExtractionRequest
 * derives the millisecond duration and whole seconds before anything is decoded. FillFingerprint
 * copies the built payload, the source's name and the stream facts into the caller's record. The
 * static asserts pin the source record's byte layout, because it crosses the C interface by value.
 */
#include "extraction/source_record.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "extraction/messages.h"
#include "platform/platform.h"

// The record crosses the interface by value: its layout is part of it.
static_assert(sizeof(UXQRect) == 16, "UXQRect is four int32");
static_assert(offsetof(UXQFingerprintSource, Filename) == 0, "Filename first");
static_assert(offsetof(UXQFingerprintSource, StartTime) == 512, "StartTime after the name");
static_assert(offsetof(UXQFingerprintSource, StopTime) == 520, "StopTime");
static_assert(offsetof(UXQFingerprintSource, Reserved) == 528, "24 reserved bytes");
static_assert(offsetof(UXQFingerprintSource, IgnoredAreas) == 552, "ten areas");
static_assert(offsetof(UXQFingerprintSource, FileDuration) == 712, "FileDuration last");
static_assert(sizeof(UXQFingerprintSource) == 720, "no tail padding");

namespace uxq {

int32_t SourceDuration(const UXQFingerprintSource &source) {
    // Unsigned arithmetic: the difference of any two int64 values wraps
    // instead of overflowing, and only its low 32 bits count.
    const uint64_t difference =
        static_cast<uint64_t>(source.StopTime) - static_cast<uint64_t>(source.StartTime);
    // StartTime 0 and StopTime 5000000000 give 705032704: only the low 32 bits survive, and they
    // are read as signed.
    return static_cast<int32_t>(static_cast<uint32_t>(difference));
}

const char16_t *CheckExtractionRequest(const UXQFingerprintSource &source,
                                       const UXQFingerPrint *fingerprint, int32_t maxSeconds,
                                       int32_t &duration, int32_t &seconds) {
    if (fingerprint == nullptr) return kMessageFingerprintNull;
    duration = SourceDuration(source);
    if (duration == 0) return kMessageDurationZero;
    // Truncated toward zero, so 2500 ms gives 2 seconds; the sign test comes next, so a negative
    // duration still reaches kMessageDurationRange.
    seconds = static_cast<int32_t>(duration / 1000.0);
    if (duration < 0 || seconds > maxSeconds) return kMessageDurationRange;
    return nullptr;
}

bool SourceNameTerminated(const UXQFingerprintSource &source) {
    for (size_t i = 0; i < kNameFieldUnits; ++i) {
        if (source.Filename[i] == 0) return true;
    }
    return false;
}

// Units before the terminator, or kNameFieldUnits when there are that many
// or more (the name is not read past that point).
static size_t NameLength(const char16_t *name) {
    size_t length = 0;
    while (length < kNameFieldUnits && name[length] != 0) ++length;
    return length;
}

bool CopyNameToSource(const char16_t *name, UXQFingerprintSource &source) {
    const size_t length = NameLength(name);
    // A name that fills the whole field leaves no room for the terminator, so it is refused and
    // the source is left unchanged.
    if (length >= kNameFieldUnits) return false;
    std::memcpy(source.Filename, name, (length + 1) * sizeof(char16_t));
    return true;
}

void CopyNameToFingerprint(const UXQFingerprintSource &source, UXQFingerPrint &fingerprint) {
    static_assert(sizeof fingerprint.SourceFilename == sizeof source.Filename,
                  "name fields of the same size");
    std::memcpy(fingerprint.SourceFilename, source.Filename, sizeof source.Filename);
}

bool FillFingerprint(const int32_t *payload, int32_t size, int32_t duration,
                     const UXQFingerprintSource &source, const FrameSourceInfo &info,
                     UXQFingerPrint &fingerprint) {
    // Size counts bytes; a zero or negative size copies nothing but still allocates one byte, so
    // success always leaves a non-NULL Data.
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;
    auto *copy = static_cast<int32_t *>(std::malloc(bytes > 0 ? bytes : 1));
    if (copy == nullptr) return false;
    if (bytes > 0) std::memcpy(copy, payload, bytes);
    UXQGuid id;
    CreateRandomGuid(&id);

    // Nothing below can fail: the record is written whole or not at all.
    fingerprint.Data = copy;
    fingerprint.DataSize = size;
    fingerprint.Duration = duration;
    fingerprint.ID = id;
    CopyNameToFingerprint(source, fingerprint);
    fingerprint.FileDuration = source.FileDuration;
    fingerprint.Width = info.Width;
    fingerprint.Height = info.Height;
    fingerprint.FrameRate = static_cast<double>(info.FrameRate);
    return true;
}

int32_t FillSource(const char16_t *fileName, UXQFingerprintSource *source) {
    return FillSource(LinkedFrameSource(), fileName, source);
}

int32_t FillSource(const FrameSourceFunctions &frames, const char16_t *fileName,
                   UXQFingerprintSource *source) {
    if (fileName == nullptr || source == nullptr || NameLength(fileName) >= kNameFieldUnits) {
        return kFillSourceRefused;
    }
    FrameSourceInfo info;
    const int32_t status = frames.readInfo(fileName, &info);
    // A non-zero status from the frame source is returned as it is, with the source untouched.
    if (status != 0) return status;
    // A file with no video stream still reports success but leaves the source as it was, so a
    // zeroed source later fails the duration check.
    if (info.VideoStreamCount == 0) return 0;
    source->StopTime = info.Duration;
    source->FileDuration = info.Duration;
    // This copy cannot fail, because the name's length was checked on entry.
    CopyNameToSource(fileName, *source);
    return 0;
}

}  // namespace uxq

// Fingerprint records for the tests: records that show what a call wrote,
// payloads as values and as file bytes, and records whose every member
// holds a distinct value.
#ifndef UXQ_TESTS_SUPPORT_RECORDS_H
#define UXQ_TESTS_SUPPORT_RECORDS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "uxq.h"

namespace uxqtest {

// A record whose every byte, padding included, is 0xA5: it shows what a
// call wrote and what it left (a failed call must leave all of them).
inline UXQFingerPrint MarkedFingerprint() {
    UXQFingerPrint fingerprint;
    std::memset(&fingerprint, 0xA5, sizeof fingerprint);
    return fingerprint;
}

inline bool SameBytes(const UXQFingerPrint &a, const UXQFingerPrint &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline std::vector<int32_t> PayloadOf(const UXQFingerPrint &fingerprint) {
    if (fingerprint.DataSize <= 0) return {};
    return std::vector<int32_t>(fingerprint.Data, fingerprint.Data + fingerprint.DataSize / 4);
}

// The payload's int32 values as little-endian bytes, then any tail bytes.
inline std::vector<uint8_t> PayloadBytes(const int32_t *data, int32_t size) {
    std::vector<uint8_t> out;
    for (int32_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t v = static_cast<uint32_t>(data[i / 4]);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(data);
    for (int32_t i = size - size % 4; i < size; ++i) out.push_back(raw[i]);
    return out;
}

// A record with a payload block from malloc and every other member filled
// from the seed, including the name's units after its terminator, the
// reserved block and an unusual frame rate.
struct Record {
    UXQFingerPrint fp;
    explicit Record(int32_t dataSize, uint32_t seed = 1) {
        std::mt19937 rng(seed);
        std::memset(&fp, 0, sizeof fp);
        fp.DataSize = dataSize;
        fp.Data = dataSize > 0 ? static_cast<int32_t *>(std::malloc(static_cast<size_t>(dataSize)))
                               : nullptr;
        uint8_t *bytes = reinterpret_cast<uint8_t *>(fp.Data);
        for (int32_t i = 0; i < dataSize; ++i) bytes[i] = static_cast<uint8_t>(rng());
        fp.Duration = static_cast<int64_t>(0x8123456789ABCDEFull ^ rng());
        fp.ID.Data1 = static_cast<uint32_t>(rng());
        fp.ID.Data2 = static_cast<uint16_t>(rng());
        fp.ID.Data3 = static_cast<uint16_t>(rng());
        for (auto &b : fp.ID.Data4) b = static_cast<uint8_t>(rng());
        const char16_t name[] = u"clip \u00e9\U0001F600.mp4";
        std::memcpy(fp.SourceFilename, name, sizeof name);
        for (size_t i = sizeof name / 2; i < 256; ++i) fp.SourceFilename[i] = static_cast<char16_t>(rng());
        fp.FileDuration = -static_cast<int64_t>(rng()) * 1000;
        for (auto &b : fp.Reserved) b = static_cast<uint8_t>(rng());
        fp.Width = static_cast<int32_t>(rng());
        fp.Height = -static_cast<int32_t>(rng() % 100000);
        fp.FrameRate = 29.97 + static_cast<double>(rng() % 1000) / 7.0;
    }
    ~Record() { std::free(fp.Data); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
};

// Every member but Data equal, the payload bytes equal, the frame rate
// compared bit for bit.
inline void ExpectSameRecord(const UXQFingerPrint &expected, const UXQFingerPrint &actual) {
    ASSERT_EQ(expected.DataSize, actual.DataSize);
    if (expected.DataSize > 0)
        EXPECT_EQ(0, std::memcmp(expected.Data, actual.Data, static_cast<size_t>(expected.DataSize)));
    EXPECT_EQ(expected.Duration, actual.Duration);
    EXPECT_EQ(0, std::memcmp(&expected.ID, &actual.ID, sizeof expected.ID));
    EXPECT_EQ(0, std::memcmp(expected.SourceFilename, actual.SourceFilename, sizeof expected.SourceFilename));
    EXPECT_EQ(expected.FileDuration, actual.FileDuration);
    EXPECT_EQ(0, std::memcmp(expected.Reserved, actual.Reserved, sizeof expected.Reserved));
    EXPECT_EQ(expected.Width, actual.Width);
    EXPECT_EQ(expected.Height, actual.Height);
    EXPECT_EQ(0, std::memcmp(&expected.FrameRate, &actual.FrameRate, sizeof(double)));
}

}  // namespace uxqtest

#endif

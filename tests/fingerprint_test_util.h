// Helpers shared by the fingerprint tests: per-test file names in the test
// work directory, whole-file reads and writes, and records whose every
// member holds a distinct value.
#ifndef UXQ_TESTS_FINGERPRINT_TEST_UTIL_H
#define UXQ_TESTS_FINGERPRINT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "uxq.h"

namespace fptest {

// A file name unique to the running test (ctest runs tests in parallel).
inline std::string TestPath(const std::string &suffix) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("fingerprint_") + info->test_suite_name() + "_" + info->name();
    for (char &c : name)
        if (c == '/') c = '_';
    return std::string(UXQ_TEST_WORKDIR) + "/" + name + suffix;
}

// ASCII text to UTF-16 (the work directory's path is ASCII).
inline std::u16string U16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::vector<uint8_t> bytes;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

inline bool FileExists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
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

// A record whose every byte, padding included, is 0xA5: a failed load must
// leave all of them as they are.
inline UXQFingerPrint Sentinel() {
    UXQFingerPrint fp;
    std::memset(&fp, 0xA5, sizeof fp);
    return fp;
}

}  // namespace fptest

#endif

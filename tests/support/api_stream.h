// Helpers of the tests that use libuxq.so through its public interface only:
// a deterministic stream of frames, the records it fills, a payload hash,
// and the payloads and scores that the stream is pinned to.
#ifndef UXQ_TESTS_SUPPORT_API_STREAM_H
#define UXQ_TESTS_SUPPORT_API_STREAM_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/hash.h"
#include "uxq.h"

namespace uxqtest {
namespace api {

using uxqtest::Fnv1a;

constexpr int32_t kWidth = 48, kHeight = 36, kStride = kWidth * 3 + 4;

// Frame k of a deterministic video whose content moves from frame to frame:
// kHeight rows of kWidth BGR pixels, kStride bytes apart.
inline std::vector<uint8_t> MakeFrame(int k) {
    std::vector<uint8_t> f(static_cast<size_t>(kStride) * kHeight, 0xEE);
    uint32_t s = 0x9E3779B9u * static_cast<uint32_t>(k / 2 + 1);
    const int cx = static_cast<int>((s >> 7) % kWidth), cy = static_cast<int>((s >> 17) % kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t *p = &f[static_cast<size_t>(y) * kStride + 3 * x];
            const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            p[0] = static_cast<uint8_t>(d < 200 ? 250 - d : 10 + (x + k) % 30);
            p[1] = static_cast<uint8_t>((y * 7 + k * 3) & 0xFF);
            p[2] = static_cast<uint8_t>(d < 400 ? 200 : (x * y + k) & 0x3F);
        }
    return f;
}

// The rows of MakeFrame(k) without the gap after each row.
inline std::vector<uint8_t> PackedFrame(int k) {
    const std::vector<uint8_t> frame = MakeFrame(k);
    std::vector<uint8_t> packed;
    packed.reserve(static_cast<size_t>(kWidth) * 3 * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const auto row = frame.begin() + static_cast<std::ptrdiff_t>(y) * kStride;
        packed.insert(packed.end(), row, row + kWidth * 3);
    }
    return packed;
}

// Pinned results of that stream, 25 frames per second with times from 0:
// the video is frames 0 .. 299 in a 12-second record, the clip frames
// 125 .. 224 (seconds 5 to 8 of the video) in a 4-second record.
constexpr int kVideoSeconds = 12, kVideoFirstFrame = 0, kVideoFrames = 12 * 25;
constexpr int kClipSeconds = 4, kClipFirstFrame = 5 * 25, kClipFrames = 4 * 25;
constexpr uint64_t kVideoSearchPayloadHash = 16902404339055497356ull;
constexpr uint64_t kVideoComparePayloadHash = 1309286081472105080ull;
constexpr int32_t kClipSecond = 5;  // where the search finds the clip, with a score of 0
// From second 8 on, the sweep starts past the true placement.
constexpr int32_t kLateStartSecond = 8;
constexpr double kLateScore = 3921.9221588758105;
// Within two seconds of shift the clip's seconds never meet their own; with
// ten they do and score 0.
constexpr double kCompareScoreWithinTwoSeconds = 64.956249999999997;

struct Built {
    UXQSearch search;
    UXQCompare *compare;
    int32_t searchSize = 0, compareSize = 0;
    int32_t *searchData = nullptr, *compareData = nullptr;
};

// Pushes frames first .. first + count - 1 (25 per second), timestamps from 0.
inline void Push(Built &b, int seconds, int first, int count) {
    UXQSearch_Init(seconds, &b.search);
    b.compare = UXQCompare_Init2(seconds);
    ASSERT_NE(b.compare, nullptr);
    for (int k = 0; k < count; ++k) {
        const auto frame = MakeFrame(first + k);
        const double ms = k * 40.0;
        UXQSearch_Process(frame.data(), kWidth, kHeight, kStride, ms, &b.search);
        UXQCompare_Process(frame.data(), kWidth, kHeight, kStride, ms, b.compare);
    }
    b.searchData = UXQSearch_Build(&b.searchSize, &b.search);
    b.compareData = UXQCompare_Build(&b.compareSize, b.compare);
}

inline void Release(Built &b) {
    UXQSearch_Clear(&b.search);
    UXQCompare_Clear(b.compare);
    std::free(b.compare);
}

}  // namespace api
}  // namespace uxqtest

#endif

// The exported search functions, driven as a host drives them.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <vector>

#include "uxq.h"

namespace {

// Builds a packed RGB frame with three bytes per pixel and a row stride of w*3. Its channels ramp
// with x, y and x+y and shift with seed, each wrapping at 256, so different seeds give different
// colour content.
std::vector<uint8_t> GradientFrame(int32_t w, int32_t h, int seed) {
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t *p = &f[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>((x * 7 + seed * 13) & 0xFF);
            p[1] = static_cast<uint8_t>((y * 5 + seed * 29) & 0xFF);
            p[2] = static_cast<uint8_t>(((x + y) * 3 + seed * 53) & 0xFF);
        }
    return f;
}

TEST(SearchExports, Init2ThreeSecondsAcceptsNinetyFrames) {
    UXQSearch *search = UXQSearch_Init2(3);
    ASSERT_NE(search, nullptr);
    // Ten slots per second, so 3 seconds give 30.
    EXPECT_EQ(search->SlotCount, 30);
    // At 33.3 ms apart, the last of 90 frames lands at 2963.7 ms after the first, still inside 30
    // slots of 100 ms each, so every push is accepted.
    for (int k = 0; k < 90; ++k) {
        auto frame = GradientFrame(16, 12, k);
        ASSERT_EQ(UXQSearch_Process(frame.data(), 16, 12, 48, k * 33.3, search), 1) << k;
    }
    int32_t size = 0;
    int32_t *payload = UXQSearch_Build(&size, search);
    // 30 slots at 112 bytes each.
    EXPECT_EQ(size, 3360);
    EXPECT_EQ(payload, search->Data);
    double diff = -1.0;
    // A payload searched against itself matches at second 0 with a zero distance.
    EXPECT_EQ(UXQSearch_Search(payload, size, 0, payload, size, 0, &diff, 1), 0);
    EXPECT_EQ(diff, 0.0);
    UXQSearch_Clear(search);
    EXPECT_EQ(search->Data, nullptr);
    UXQSearch_Clear(search);  // a second clear does nothing
    std::free(search);
}

TEST(SearchExports, Init2RefusesSecondsOutOfRange) {
    EXPECT_EQ(UXQSearch_Init2(-1), nullptr);
    // 1917397 seconds would need 19173970 slots, which is 2147484640 bytes at 112 per slot, just
    // past INT32_MAX.
    EXPECT_EQ(UXQSearch_Init2(1917397), nullptr);
    UXQSearch *zero = UXQSearch_Init2(0);
    ASSERT_NE(zero, nullptr);
    UXQSearch_Clear(zero);
    std::free(zero);
}

TEST(SearchExports, InitWithNullRecordDoesNothing) { UXQSearch_Init(5, nullptr); }

TEST(SearchExports, ZeroSecondsRejectsFramesAndBuildsNothing) {
    UXQSearch search;
    UXQSearch_Init(0, &search);
    auto frame = GradientFrame(4, 4, 1);
    // With no slots, even the first frame's slot 0 is out of range.
    EXPECT_EQ(UXQSearch_Process(frame.data(), 4, 4, 12, 0.0, &search), 0);
    int32_t size = -1;
    UXQSearch_Build(&size, &search);
    EXPECT_EQ(size, 0);
    UXQSearch_Clear(&search);
}

TEST(SearchExports, NullBufferLeavesRecordUnchanged) {
    UXQSearch search;
    UXQSearch_Init(1, &search);
    EXPECT_EQ(UXQSearch_Process(nullptr, 4, 4, 12, 0.0, &search), 0);
    // The first timestamp is kept only after the buffer passes its checks.
    EXPECT_EQ(search.FirstTimestamp, -1.0);
    UXQSearch_Clear(&search);
}

TEST(SearchExports, ClipFromLongVideoIsFound) {
    // A "long video" of 20 s at 25 fps whose content changes every frame,
    // and a cut of 5 s starting at second 8, pushed with its own timestamps.
    UXQSearch video, clip;
    UXQSearch_Init(20, &video);
    UXQSearch_Init(5, &clip);
    // Video frame k sits at k*40 ms, and the clip's frames restart at 1000 ms, which becomes the
    // clip's own origin. Clip slot 0 then lines up with video slot 80 at 8000 ms, reported as
    // second 8.
    for (int k = 0; k < 20 * 25; ++k) {
        auto frame = GradientFrame(32, 24, k * 7 + (k * k) % 11);
        UXQSearch_Process(frame.data(), 32, 24, 96, k * 40.0, &video);
        if (k >= 8 * 25 && k < 13 * 25)
            UXQSearch_Process(frame.data(), 32, 24, 96, (k - 8 * 25) * 40.0 + 1000.0, &clip);
    }
    int32_t videoSize, clipSize;
    int32_t *videoData = UXQSearch_Build(&videoSize, &video);
    int32_t *clipData = UXQSearch_Build(&clipSize, &clip);
    double diff;
    EXPECT_EQ(UXQSearch_Search(clipData, clipSize, 0, videoData, videoSize, 0, &diff, 1), 8);
    EXPECT_EQ(diff, 0.0);
    UXQSearch_Clear(&clip);
    UXQSearch_Clear(&video);
}

TEST(SearchExports, TestShowsItsMessageAndReturnsOk) {
    ::testing::internal::CaptureStderr();
    // Test returns 1, and its message goes to stderr, which is being captured from the line above.
    EXPECT_EQ(::Test(), 1);
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("lalala"), std::string::npos);
    EXPECT_NE(text.find("lala"), std::string::npos);
}

}  // namespace

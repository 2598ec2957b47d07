// Compare extraction alone: its payloads scored by the compare family, and
// frames past the covered seconds. What it shares with the search
// extraction is in extraction_shared_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/extractions.h"
#include "support/fake_frame_source.h"
#include "support/records.h"
#include "support/test_video.h"
#include "uxq.h"

using namespace uxqtest;

namespace {

constexpr int kWidth = kClipWidth;
constexpr int kHeight = kClipHeight;
constexpr int32_t kSecondBytes = 1540;

Clip CompareClip(const std::string &name, int count) {
    return MakeClip(name, count, kCompareExtraction.seedStep, kCompareExtraction.seedFirst);
}

using CompareExtraction = InOwnDirectory;

TEST_F(CompareExtraction, ResultEqualsThePushedFramesFingerprintForUXQCompare) {
    // The same file scored against itself through the compare family is a
    // perfect match; against a different file it is not.
    const Clip a = CompareClip("a", 75);
    Clip b;
    b.path = ScratchPath("b");
    for (int i = 0; i < 75; ++i) {
        b.frames.push_back(PatternImage(kWidth, kHeight, 7 * i + 1000));
        b.times.push_back(40 * i);
    }
    ASSERT_TRUE(WriteVideo(b.path, b.frames));
    UXQFingerPrint fa = {}, fa2 = {}, fb = {};
    ASSERT_EQ(Extract(kCompareExtraction, SourceFor(a.path, 0, 3000), &fa).message, nullptr);
    ASSERT_EQ(Extract(kCompareExtraction, SourceFor(a.path, 0, 3000), &fa2).message, nullptr);
    ASSERT_EQ(Extract(kCompareExtraction, SourceFor(b.path, 0, 3000), &fb).message, nullptr);
    const double same = UXQCompare_Compare(fa.Data, static_cast<uint32_t>(fa.DataSize), fa2.Data,
                                           static_cast<uint32_t>(fa2.DataSize), 2);
    const double different = UXQCompare_Compare(fa.Data, static_cast<uint32_t>(fa.DataSize), fb.Data,
                                                static_cast<uint32_t>(fb.DataSize), 2);
    EXPECT_EQ(same, 0.0);
    EXPECT_GT(different, 0.0);
    std::free(fa.Data);
    std::free(fa2.Data);
    std::free(fb.Data);
}

// Steps with a scripted frame source: conditions a real file does not give.
class CompareExtractionScripted : public ScriptedExtraction {
protected:
    CompareExtractionScripted() : ScriptedExtraction(kCompareExtraction.scriptedSide) {}
};

TEST_F(CompareExtractionScripted, EveryFrameIsFetchedAndTheReaderReleased) {
    // Frames after the covered second are decoded too, and dropped.
    Fake().frames[1].timestamp = 600;
    Fake().frames[2].timestamp = 1200;
    UXQFingerPrint fingerprint = {};
    const Result result = ExtractFake(kCompareExtraction, source_, &fingerprint);
    ASSERT_EQ(result.message, nullptr);
    EXPECT_EQ(result.output, "");
    ExpectOneReaderReleased(u"scripted.mkv", 4);  // three frames and the one that ends the stream
    ASSERT_EQ(fingerprint.DataSize, kSecondBytes);
    EXPECT_EQ(fingerprint.Data[384], 2);  // frames in second 0
    // A uniform frame: every cell holds 1/64 of each channel and the value 100.
    for (int k = 0; k < 3 * 64; ++k) ASSERT_EQ(fingerprint.Data[k], 16) << k;
    for (int k = 3 * 64; k < 6 * 64; ++k) ASSERT_EQ(fingerprint.Data[k], 100) << k;
    std::free(fingerprint.Data);
}

}  // namespace

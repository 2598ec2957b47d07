// End-to-end test of libuxq.so through its public interface only: pins the
// exact payloads and scores that a fixed stream of frames produces, so that
// any change of the fingerprint arithmetic or the file format shows up here.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/api_stream.h"
#include "support/files.h"
#include "support/records.h"
#include "search_reference.h"
#include "uxq.h"

namespace {

namespace api = uxqtest::api;
using api::Built;
using api::Fnv1a;
using api::kHeight;
using api::kStride;
using api::kWidth;
using api::MakeFrame;
using api::Push;
using api::Release;

// Builds a video and a clip through the stream helper, then checks the payload sizes, agreement
// with the reference accumulator, the payload hashes, two searches and two compares against pinned
// constants.
TEST(PublicInterface, PinsPayloadsAndScores) {
    Built video, clip;
    Push(video, api::kVideoSeconds, api::kVideoFirstFrame, api::kVideoFrames);
    Push(clip, api::kClipSeconds, api::kClipFirstFrame, api::kClipFrames);

    ASSERT_EQ(video.searchSize, 12 * 10 * 112);
    // The compare payload is 1540 bytes per second, the 385 int32 values per second that the
    // compare accumulator keeps: 12 seconds give 18480 bytes.
    ASSERT_EQ(video.compareSize, 12 * 1540);

    // The search payload agrees with the plain reference accumulator...
    reference::SearchRecord ref = reference::Init(12);
    // 300 frames 40 ms apart are 25 frames per second over exactly the 12 seconds the reference
    // was given.
    for (int k = 0; k < 12 * 25; ++k) {
        const auto frame = MakeFrame(k);
        reference::AddFrame(ref, frame.data(), kWidth, kHeight, kStride, k * 40.0);
    }
    reference::Build(ref);
    // Compares ref.data.size() * 4 bytes, four bytes for each element of the reference array.
    ASSERT_EQ(0, std::memcmp(video.searchData, ref.data.data(), ref.data.size() * 4));

    // ... and both payloads are pinned byte for byte.
    EXPECT_EQ(Fnv1a(video.searchData, video.searchSize), api::kVideoSearchPayloadHash);
    EXPECT_EQ(Fnv1a(video.compareData, video.compareSize), api::kVideoComparePayloadHash);

    // Starts at -1.0, so the expected 0.0 can only come from the search writing its best score.
    double diff = -1.0;
    // With maxDiff 1 only a placement scoring below 1 counts; the clip matches exactly where it
    // was cut from, so the result is its second and the score is 0.
    EXPECT_EQ(UXQSearch_Search(clip.searchData, clip.searchSize, 0, video.searchData,
                               video.searchSize, 0, &diff, 1),
              api::kClipSecond);
    EXPECT_EQ(diff, 0.0);
    // From second 8 on, the sweep starts past the true placement.
    const int32_t late = UXQSearch_Search(clip.searchData, clip.searchSize, 0, video.searchData,
                                          video.searchSize, api::kLateStartSecond, &diff, 100000);
    EXPECT_EQ(late, api::kLateStartSecond);
    EXPECT_EQ(diff, api::kLateScore);

    // The last argument bounds the shift between the clip's and the video's seconds: with 10 the
    // clip finds its own seconds and scores 0.0.
    EXPECT_EQ(UXQCompare_Compare(clip.compareData, clip.compareSize, video.compareData,
                                 video.compareSize, 10),
              0.0);
    // Within two seconds of shift the clip's seconds never meet their own.
    EXPECT_EQ(UXQCompare_Compare(clip.compareData, clip.compareSize, video.compareData,
                                 video.compareSize, 2),
              api::kCompareScoreWithinTwoSeconds);

    // Frees the payloads that Push handed out.
    Release(clip);
    Release(video);
}

TEST(PublicInterface, FingerprintFileRoundTripThroughTheLibrary) {
    Built video;
    // Three seconds of 25 frames each, starting at frame 0.
    Push(video, 3, 0, 75);
    UXQFingerPrint fp;
    // Zeroed so that every field not set below (ID, name, reserved block) is written to the file
    // as zeros.
    std::memset(&fp, 0, sizeof fp);
    fp.Data = video.searchData;
    fp.DataSize = video.searchSize;
    fp.Duration = 3000;
    fp.Width = kWidth;
    fp.Height = kHeight;
    fp.FrameRate = 25.0;
    const char16_t name[] = u"end-to-end.fingerprint";
    ASSERT_EQ(UXQFingerprintSave(&fp, name), 0);

    // The file is a 764-byte header followed by the payload; 3360 = 3 seconds x 1120 bytes, the
    // same per-second size as 10 x 112 above.
    ASSERT_EQ(uxqtest::ReadBytes("end-to-end.fingerprint").size(), 764u + 3360u);

    UXQFingerPrint loaded;
    std::memset(&loaded, 0, sizeof loaded);
    // Load allocates loaded.Data, which is released with std::free further down.
    ASSERT_EQ(UXQFingerprintLoad(&loaded, name), 0);
    EXPECT_EQ(loaded.DataSize, 3360);
    EXPECT_EQ(0, std::memcmp(loaded.Data, video.searchData, 3360));
    double diff;
    // Searching the loaded record in the original from second 0 with maxDiff 1 must find the exact
    // match at second 0.
    EXPECT_EQ(UXQSearch_Search2(&loaded, 0, &fp, 0, &diff, 1), 0);
    int32_t pos = -1;
    // Searching a file in itself returns 0 and reports position 0.
    EXPECT_EQ(UXQSearch_SearchOneSignatureFileInAnother(name, name, 1, &pos), 0);
    EXPECT_EQ(pos, 0);
    std::free(loaded.Data);
    std::remove("end-to-end.fingerprint");
    Release(video);
}

// The record stored in tests/golden/search_1s.fingerprint, a file made once
// by this library: every field has a value of its own, the name has bytes
// after its terminator and the reserved block a pattern.
UXQFingerPrint GoldenRecord(Built &b) {
    // One second of 25 frames gives the 1120-byte payload the golden file holds.
    Push(b, 1, 0, 25);
    UXQFingerPrint fp;
    std::memset(&fp, 0, sizeof fp);
    fp.Data = b.searchData;
    fp.DataSize = b.searchSize;
    fp.Duration = 1000;
    fp.ID = UXQGuid{0x01234567u, 0x89AB, 0x4DEF, {0x80, 1, 2, 3, 4, 5, 6, 7}};
    const char16_t name[] = u"golden/clip \u00e9.mp4";
    // sizeof name counts the terminating char16_t, so the terminator is copied too.
    std::memcpy(fp.SourceFilename, name, sizeof name);
    // Puts a byte after the terminator, so a Save that stops at the terminator would not reproduce
    // the golden file.
    fp.SourceFilename[255] = u'Z';
    fp.FileDuration = 61234;
    // i * 7 is truncated to a byte: i = 40 gives 280, stored as 24.
    for (int i = 0; i < 200; ++i) fp.Reserved[i] = static_cast<uint8_t>(i * 7);
    fp.Width = kWidth;
    fp.Height = kHeight;
    fp.FrameRate = 29.97;
    return fp;
}

// Save must reproduce the golden file byte for byte, and Load of that file must give back the same
// record.
TEST(PublicInterface, GoldenFingerprintFileStaysReadableAndIdentical) {
    Built b;
    const UXQFingerPrint fp = GoldenRecord(b);
    const std::string golden = std::string(UXQ_GOLDEN_DIR) + "/search_1s.fingerprint";
    const std::vector<uint8_t> expected = uxqtest::ReadBytes(golden);
    ASSERT_EQ(expected.size(), 764u + 1120u) << golden;

    ASSERT_EQ(UXQFingerprintSave(&fp, u"golden-copy.fingerprint"), 0);
    EXPECT_EQ(uxqtest::ReadBytes("golden-copy.fingerprint"), expected);
    std::remove("golden-copy.fingerprint");

    // Widens each byte of the path to one char16_t, which reproduces the path when its characters
    // are single bytes.
    std::u16string wideGolden(golden.begin(), golden.end());
    UXQFingerPrint loaded;
    std::memset(&loaded, 0, sizeof loaded);
    ASSERT_EQ(UXQFingerprintLoad(&loaded, wideGolden.c_str()), 0);
    uxqtest::ExpectSameRecord(fp, loaded);
    std::free(loaded.Data);
    Release(b);
}

TEST(PublicInterface, ImageComparisonWritesPsnrAndScores) {
    std::vector<uint8_t> a(16 * 16 * 3), b(16 * 16 * 3);
    for (size_t i = 0; i < a.size(); ++i) {
        // The XOR with 0x0F flips the low four bits, so each byte of b differs from a by at most
        // 15.
        a[i] = static_cast<uint8_t>(i * 13);
        b[i] = static_cast<uint8_t>(a[i] ^ 0x0F);
    }
    ::testing::internal::CaptureStdout();
    const double same = UXQImageCompare_Compare(a.data(), 16, 16, a.data(), 16, 16);
    const double other = UXQImageCompare_Compare(a.data(), 16, 16, b.data(), 16, 16);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(same, 1.0);
    EXPECT_GT(other, -1.0);
    EXPECT_LT(other, 1.0);
    // The capture starts with what the first call, on two identical images, printed.
    EXPECT_EQ(out.substr(0, 7), "0.000dB");
    // Null buffers with sizes that disagree (2 x 3 against 3 x 2) give a score of 0.0.
    EXPECT_EQ(UXQImageCompare_Compare(nullptr, 2, 3, nullptr, 3, 2), 0.0);
}

TEST(PublicInterface, MissingVideoFileMessages) {
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    UXQFingerPrint fp;
    std::memset(&fp, 0, sizeof fp);
    // The video file does not exist, so filling the source fails and the zeroed source stays as it
    // was.
    EXPECT_EQ(UXQFillSource(u"no-such-video.mp4", &source) != 0, true);
    const char16_t *message = UXQSearch_GetFingerprintForVideoFile(source, &fp);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::u16string(message), u"Video stream duration is 0.");
    // A null fingerprint is reported before anything about the source is looked at.
    EXPECT_EQ(std::u16string(UXQCompare_GetFingerprintForVideoFile(source, nullptr)),
              u"UXQFingerPrint is NULL.");
    int32_t pos = 0;
    // Two missing files give INT32_MAX both as the result and as the position.
    EXPECT_EQ(UXQSearch_SearchOneFileInAnother(u"no-such-a.mp4", u"no-such-b.mp4", 1000, &pos),
              INT32_MAX);
    EXPECT_EQ(pos, INT32_MAX);
}

}  // namespace

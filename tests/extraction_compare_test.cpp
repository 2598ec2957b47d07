// Compare extraction from a video file: payloads against what the compare
// accumulator gives for the same frames and times, the record, the duration
// rules, the shared messages and the frame source calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extraction/compare_extraction.h"
#include "support/fake_frame_source.h"
#include "support/capture.h"
#include "support/records.h"
#include "support/test_video.h"
#include "frame_source.h"
#include "uxq.h"

using namespace uxqtest;

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr int32_t kSecondBytes = 1540;

// A video of frames the test knows, 40 ms apart.
struct Clip {
    std::string path;
    std::vector<BgrImage> frames;
    std::vector<int64_t> times;
};

Clip MakeClip(const std::string &name, int count, VideoFormat format = VideoFormat::Ffv1Matroska) {
    Clip clip;
    clip.path = ScratchPath(name);
    for (int i = 0; i < count; ++i) {
        clip.frames.push_back(PatternImage(kWidth, kHeight, 5 * i + 2));
        clip.times.push_back(40 * i);
    }
    VideoOptions options;
    options.format = format;
    EXPECT_TRUE(WriteVideo(clip.path, clip.frames, options));
    return clip;
}

// The payload that UXQCompare_Process gives for these frames and times.
std::vector<int32_t> ReferencePayload(const Clip &clip, int32_t seconds) {
    UXQCompare compare;
    UXQCompare_Init(seconds, &compare);
    for (size_t i = 0; i < clip.frames.size(); ++i) {
        const BgrImage &frame = clip.frames[i];
        UXQCompare_Process(frame.pixels.data(), frame.width, frame.height, frame.width * 3,
                           static_cast<double>(clip.times[i]), &compare);
    }
    int32_t size = 0;
    const int32_t *data = UXQCompare_Build(&size, &compare);
    std::vector<int32_t> payload;
    if (size > 0) payload.assign(data, data + size / 4);
    UXQCompare_Clear(&compare);
    return payload;
}

Result Extract(const UXQFingerprintSource &source, UXQFingerPrint *fingerprint) {
    return CaptureResult([&] { return UXQCompare_GetFingerprintForVideoFile(source, fingerprint); });
}

Result ExtractFake(const UXQFingerprintSource &source, UXQFingerPrint *fingerprint) {
    return CaptureResult([&] { return uxq::ExtractCompareFingerprint(FakeFunctions(), source, fingerprint); });
}

using CompareExtraction = InOwnDirectory;

class CompareExtractionFormats : public CompareExtraction,
                                 public ::testing::WithParamInterface<VideoFormat> {};

TEST_P(CompareExtractionFormats, PayloadAndRecordDescribeTheFrames) {
    const Clip clip = MakeClip("clip", 75, GetParam());  // 3 s
    UXQFingerprintSource source = SourceFor(clip.path, 0, 3000);
    for (size_t i = std::u16string(source.Filename).size() + 1; i < 256; ++i) source.Filename[i] = u'Z';
    source.FileDuration = 123456;
    std::memset(source.Reserved, 0x3C, sizeof source.Reserved);
    // Areas are the search extraction's: here they blank nothing and write
    // no bitmap.
    source.IgnoredAreas[0] = {0, 0, kWidth, kHeight};
    source.IgnoredAreas[9] = {2, 1, 4, 3};

    UXQFingerPrint fingerprint = MarkedFingerprint();
    int32_t *earlier = static_cast<int32_t *>(std::malloc(16));
    fingerprint.Data = earlier;
    const Result result = Extract(source, &fingerprint);
    ASSERT_EQ(result.message, nullptr) << Narrow(result.message);

    EXPECT_EQ(fingerprint.DataSize, 3 * kSecondBytes);
    EXPECT_EQ(PayloadOf(fingerprint), ReferencePayload(clip, 3));
    EXPECT_NE(fingerprint.Data, earlier);
    std::free(earlier);  // the block held before is still the caller's
    EXPECT_EQ(fingerprint.Duration, 3000);
    EXPECT_EQ(std::memcmp(fingerprint.SourceFilename, source.Filename, 512), 0);
    EXPECT_EQ(fingerprint.FileDuration, 123456);  // the source's, not the file's
    EXPECT_EQ(fingerprint.Width, kWidth);
    EXPECT_EQ(fingerprint.Height, kHeight);
    EXPECT_EQ(fingerprint.FrameRate, 25.0);
    for (uint8_t byte : fingerprint.Reserved) ASSERT_EQ(byte, 0xA5);
    EXPECT_EQ(fingerprint.ID.Data3 >> 12, 4);         // version 4
    EXPECT_EQ(fingerprint.ID.Data4[0] & 0xC0, 0x80);  // RFC 4122 variant
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(FileExists("test.bmp"));

    UXQFingerPrint second = {};
    ASSERT_EQ(Extract(source, &second).message, nullptr);
    EXPECT_NE(std::memcmp(&second.ID, &fingerprint.ID, sizeof second.ID), 0);
    EXPECT_EQ(PayloadOf(second), PayloadOf(fingerprint));
    std::free(second.Data);
    std::free(fingerprint.Data);
}

INSTANTIATE_TEST_SUITE_P(Lossless, CompareExtractionFormats,
                         ::testing::Values(VideoFormat::Ffv1Matroska, VideoFormat::RawNut),
                         [](const ::testing::TestParamInfo<VideoFormat> &info) {
                             return info.param == VideoFormat::Ffv1Matroska ? "ffv1" : "raw";
                         });

TEST_F(CompareExtraction, ResultEqualsThePushedFramesFingerprintForUXQCompare) {
    // The same file scored against itself through the compare family is a
    // perfect match; against a different file it is not.
    const Clip a = MakeClip("a", 75);
    Clip b;
    b.path = ScratchPath("b");
    for (int i = 0; i < 75; ++i) {
        b.frames.push_back(PatternImage(kWidth, kHeight, 7 * i + 1000));
        b.times.push_back(40 * i);
    }
    ASSERT_TRUE(WriteVideo(b.path, b.frames));
    UXQFingerPrint fa = {}, fa2 = {}, fb = {};
    ASSERT_EQ(Extract(SourceFor(a.path, 0, 3000), &fa).message, nullptr);
    ASSERT_EQ(Extract(SourceFor(a.path, 0, 3000), &fa2).message, nullptr);
    ASSERT_EQ(Extract(SourceFor(b.path, 0, 3000), &fb).message, nullptr);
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

struct DurationCase {
    const char *name;
    int64_t start;
    int64_t stop;
    const char16_t *message;  // nullptr: success
    int32_t seconds;
};

class CompareExtractionDurations : public CompareExtraction,
                                   public ::testing::WithParamInterface<DurationCase> {};

TEST_P(CompareExtractionDurations, DurationRules) {
    const DurationCase &c = GetParam();
    static const Clip clip = MakeClip("durations", 50);  // 2 s, made once
    UXQFingerPrint fingerprint = MarkedFingerprint();
    const UXQFingerPrint before = fingerprint;
    const Result result = Extract(SourceFor(clip.path, c.start, c.stop), &fingerprint);
    EXPECT_EQ(Text(result.message), Text(c.message));
    EXPECT_EQ(result.output, "");
    if (c.message != nullptr) {
        EXPECT_TRUE(SameBytes(fingerprint, before));
        return;
    }
    EXPECT_EQ(fingerprint.DataSize, c.seconds * kSecondBytes);
    EXPECT_EQ(fingerprint.Duration,
              static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(c.stop - c.start))));
    EXPECT_NE(fingerprint.Data, nullptr);  // a block of its own, also when empty
    EXPECT_EQ(PayloadOf(fingerprint), ReferencePayload(clip, c.seconds));
    if (c.seconds == 10) {
        // A file shorter than the duration: the seconds after its frames stay empty.
        const int32_t *counts = fingerprint.Data + 10 * 384;
        EXPECT_EQ(counts[0], 25);
        EXPECT_EQ(counts[1], 25);
        for (int s = 2; s < 10; ++s) EXPECT_EQ(counts[s], 0) << s;
    }
    std::free(fingerprint.Data);
}

constexpr int64_t k2To32 = 4294967296LL;

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareExtractionDurations,
    ::testing::Values(
        DurationCase{"equal", 700, 700, u"Video stream duration is 0.", 0},
        DurationCase{"difference_2_to_32", 0, k2To32, u"Video stream duration is 0.", 0},
        DurationCase{"ms_999", 0, 999, nullptr, 0},
        DurationCase{"ms_1999", 0, 1999, nullptr, 1},
        DurationCase{"start_does_not_skip_frames", 1000, 2500, nullptr, 1},
        DurationCase{"longer_than_the_file", 10000, 20000, nullptr, 10},
        DurationCase{"low_bits_only", k2To32, k2To32 + 2000, nullptr, 2},
        DurationCase{"negative", 2000, 1000, u"Video stream duration is out of range.", 0},
        DurationCase{"beyond_accumulator", 0, 1394470000LL,
                     u"Video stream duration is out of range.", 0},
        DurationCase{"largest_int32", 0, 2147483647LL, u"Video stream duration is out of range.", 0}),
    [](const ::testing::TestParamInfo<DurationCase> &info) { return std::string(info.param.name); });

struct FailureCase {
    const char *name;
    const char16_t *message;
};

class CompareExtractionFailures : public CompareExtraction,
                                  public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CompareExtractionFailures, SharedMessageRecordUntouched) {
    const FailureCase &c = GetParam();
    const std::string name = c.name;
    UXQFingerprintSource source = SourceFor(ScratchPath(name + ".mkv"), 0, 5000);
    UXQFingerPrint fingerprint = MarkedFingerprint();
    UXQFingerPrint *target = &fingerprint;

    if (name == "null_record") {
        target = nullptr;
    } else if (name == "zero_record") {
        std::memset(&source, 0, sizeof source);
    } else if (name == "unterminated_name") {
        for (char16_t &unit : source.Filename) unit = u'a';
    } else if (name == "no_video") {
        const std::string wav = ScratchPath("compare_no_video.wav");
        ASSERT_TRUE(WriteWav(wav, 1000));
        source = SourceFor(wav, 0, 1000);
    } else if (name == "no_decoder") {
        const std::string avi = ScratchPath("compare_no_decoder.avi");
        VideoOptions options;
        options.extraOutputArgs = {"-f", "avi"};
        ASSERT_TRUE(WriteVideo(avi, {PatternImage(8, 8, 1), PatternImage(8, 8, 2)}, options));
        std::vector<uint8_t> bytes = ReadBytes(avi);
        for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
            if (std::memcmp(&bytes[i], "FFV1", 4) == 0) std::memcpy(&bytes[i], "QZ9X", 4);
        }
        ASSERT_TRUE(WriteBytes(avi, bytes));
        source = SourceFor(avi, 0, 1000);
    }
    // "missing_file" keeps the name of a file that does not exist.

    const UXQFingerPrint before = fingerprint;
    const Result result = Extract(source, target);
    EXPECT_EQ(Text(result.message), Text(c.message));
    EXPECT_TRUE(SameBytes(fingerprint, before));
    EXPECT_EQ(result.output, "");
    // The very texts of the search extraction, not copies.
    ::testing::internal::CaptureStdout();
    const char16_t *search = UXQSearch_GetFingerprintForVideoFile(source, target);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.message, search);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CompareExtractionFailures,
    ::testing::Values(FailureCase{"null_record", u"UXQFingerPrint is NULL."},
                      FailureCase{"zero_record", u"Video stream duration is 0."},
                      FailureCase{"missing_file", u"Unable to read source file info."},
                      FailureCase{"unterminated_name", u"Unable to read source file info."},
                      FailureCase{"no_video", u"Video streams count is 0."},
                      FailureCase{"no_decoder", u"Unable to read source file."}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// Steps with a scripted frame source: conditions a real file does not give.
class CompareExtractionScripted : public CompareExtraction {
protected:
    void SetUp() override {
        CompareExtraction::SetUp();
        Fake() = FakeFrameSource::Uniform(8, 8, 3, 100, 40, 120);
        source_ = SourceFor("scripted.mkv", 0, 1000);
    }
    UXQFingerprintSource source_;
};

TEST_F(CompareExtractionScripted, MessagesAreTestedInOrder) {
    struct Case {
        const char *name;
        void (*script)(FakeFrameSource &, UXQFingerprintSource &, bool &nullRecord);
        const char16_t *message;
        int readInfoCalls;
        int openCalls;
    };
    // Each case breaks its own step and every later one: the earliest wins.
    const Case cases[] = {
        {"null record",
         [](FakeFrameSource &f, UXQFingerprintSource &s, bool &n) {
             n = true;
             s.StopTime = 0;
             f.infoStatus = 1;
         },
         u"UXQFingerPrint is NULL.", 0, 0},
        {"zero duration",
         [](FakeFrameSource &f, UXQFingerprintSource &s, bool &) {
             s.StopTime = 0;
             f.infoStatus = 1;
         },
         u"Video stream duration is 0.", 0, 0},
        {"duration beyond the compare accumulator",
         [](FakeFrameSource &f, UXQFingerprintSource &s, bool &) {
             s.StopTime = 1394470000LL;
             f.infoStatus = 1;
         },
         u"Video stream duration is out of range.", 0, 0},
        {"info",
         [](FakeFrameSource &f, UXQFingerprintSource &, bool &) {
             f.infoStatus = -2;
             f.info.VideoStreamCount = 0;
             f.openFails = true;
         },
         u"Unable to read source file info.", 1, 0},
        {"no video",
         [](FakeFrameSource &f, UXQFingerprintSource &, bool &) {
             f.info.VideoStreamCount = 0;
             f.openFails = true;
         },
         u"Video streams count is 0.", 1, 0},
        {"open",
         [](FakeFrameSource &f, UXQFingerprintSource &, bool &) {
             f.openFails = true;
             f.stride = 0;
         },
         u"Unable to read source file.", 1, 1},
        {"stride", [](FakeFrameSource &f, UXQFingerprintSource &, bool &) { f.stride = 0; },
         u"Stride is 0.", 1, 1},
        {"frame buffer beyond 32 bits",
         [](FakeFrameSource &f, UXQFingerprintSource &, bool &) {
             f.stride = 0x10000;
             f.info.Height = 0x10000;
         },
         u"Unable to allocate memory.", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fake() = FakeFrameSource::Uniform(8, 8, 3, 100, 40, 120);
        UXQFingerprintSource source = source_;
        bool nullRecord = false;
        c.script(Fake(), source, nullRecord);
        UXQFingerPrint fingerprint = MarkedFingerprint();
        const UXQFingerPrint before = fingerprint;
        const Result result = ExtractFake(source, nullRecord ? nullptr : &fingerprint);
        EXPECT_EQ(Text(result.message), Text(c.message));
        EXPECT_TRUE(SameBytes(fingerprint, before));
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(Fake().readInfoCalls, c.readInfoCalls);
        EXPECT_EQ(Fake().openCalls, c.openCalls);
        EXPECT_EQ(Fake().closeCalls, Fake().openFails ? 0 : c.openCalls);  // every reader closed
        EXPECT_EQ(Fake().frameFetches, 0);
    }
}

TEST_F(CompareExtractionScripted, EveryFrameIsFetchedAndTheReaderReleased) {
    // Frames after the covered second are decoded too, and dropped.
    Fake().frames[1].timestamp = 600;
    Fake().frames[2].timestamp = 1200;
    UXQFingerPrint fingerprint = {};
    const Result result = ExtractFake(source_, &fingerprint);
    ASSERT_EQ(result.message, nullptr);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(Fake().lastNameText, u"scripted.mkv");
    EXPECT_EQ(Fake().readInfoCalls, 1);
    EXPECT_EQ(Fake().openCalls, 1);
    EXPECT_EQ(Fake().closeCalls, 1);
    EXPECT_EQ(Fake().strideQueries, 1);
    EXPECT_EQ(Fake().frameFetches, 4);  // three frames and the one that ends the stream
    ASSERT_EQ(fingerprint.DataSize, kSecondBytes);
    EXPECT_EQ(fingerprint.Data[384], 2);  // frames in second 0
    // A uniform frame: every cell holds 1/64 of each channel and the value 100.
    for (int k = 0; k < 3 * 64; ++k) ASSERT_EQ(fingerprint.Data[k], 16) << k;
    for (int k = 3 * 64; k < 6 * 64; ++k) ASSERT_EQ(fingerprint.Data[k], 100) << k;
    std::free(fingerprint.Data);
}

TEST_F(CompareExtractionScripted, EmptyStreamGivesAZeroPayload) {
    Fake().frames.clear();
    source_.StopTime = 3000;
    UXQFingerPrint fingerprint = {};
    ASSERT_EQ(ExtractFake(source_, &fingerprint).message, nullptr);
    ASSERT_EQ(fingerprint.DataSize, 3 * kSecondBytes);
    EXPECT_EQ(PayloadOf(fingerprint), std::vector<int32_t>(3 * 385, 0));
    std::free(fingerprint.Data);
}

TEST_F(CompareExtractionScripted, RecordTakesTheStreamFactsAndTheWholeName) {
    Fake().info.FrameRate = 29.97f;
    Fake().info.Duration = 987654321;
    std::vector<char16_t> longest(256, u'n');
    longest[255] = 0;
    std::memcpy(source_.Filename, longest.data(), sizeof source_.Filename);
    source_.FileDuration = 0;
    source_.StartTime = 10000;
    source_.StopTime = 20000;
    UXQFingerPrint fingerprint = MarkedFingerprint();
    ASSERT_EQ(ExtractFake(source_, &fingerprint).message, nullptr);
    EXPECT_EQ(fingerprint.FrameRate, static_cast<double>(29.97f));
    EXPECT_EQ(fingerprint.FileDuration, 0);  // the source's, even for a long file
    EXPECT_EQ(fingerprint.Width, 8);
    EXPECT_EQ(fingerprint.Height, 8);
    EXPECT_EQ(fingerprint.Duration, 10000);
    EXPECT_EQ(fingerprint.DataSize, 10 * kSecondBytes);
    EXPECT_EQ(std::memcmp(fingerprint.SourceFilename, longest.data(), 512), 0);
    EXPECT_EQ(Fake().lastNameText, std::u16string(255, u'n'));
    std::free(fingerprint.Data);
}

}  // namespace

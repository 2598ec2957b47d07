// Search extraction from a video file: payloads against what the search
// accumulator gives for the same frames and times, the messages, the
// duration rules, progress lines, ignore areas and the debug bitmap.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extraction/search_extraction.h"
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

// A video of frames the test knows, 40 ms apart.
struct Clip {
    std::string path;
    std::vector<BgrImage> frames;
    std::vector<int64_t> times;
    FrameSourceInfo info = {};
};

Clip MakeClip(const std::string &name, int count, VideoFormat format = VideoFormat::Ffv1Matroska) {
    Clip clip;
    clip.path = ScratchPath(name);
    for (int i = 0; i < count; ++i) {
        clip.frames.push_back(PatternImage(kWidth, kHeight, 3 * i + 1));
        clip.times.push_back(40 * i);
    }
    VideoOptions options;
    options.format = format;
    EXPECT_TRUE(WriteVideo(clip.path, clip.frames, options));
    EXPECT_EQ(FFReadInfo(ToUtf16(clip.path).c_str(), &clip.info), 0);
    return clip;
}

// Blanks the areas pixel by pixel, the plain way: a pixel turns black when
// it lies inside an area that counts.
BgrImage Blanked(BgrImage image, const std::vector<UXQRect> &areas) {
    for (const UXQRect &a : areas) {
        if (a.Left <= 0 && a.Top <= 0 && a.Right <= 0 && a.Bottom <= 0) continue;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (y >= a.Top && y < a.Bottom && x >= a.Left && x < a.Right) {
                    std::memset(&image.pixels[(static_cast<size_t>(y) * image.width + x) * 3], 0, 3);
                }
            }
        }
    }
    return image;
}

// The payload that UXQSearch_Process gives for these frames and times.
std::vector<int32_t> ReferencePayload(const std::vector<BgrImage> &frames,
                                      const std::vector<int64_t> &times, int32_t seconds,
                                      const std::vector<UXQRect> &areas = {}) {
    UXQSearch search;
    UXQSearch_Init(seconds, &search);
    for (size_t i = 0; i < frames.size(); ++i) {
        const BgrImage frame = Blanked(frames[i], areas);
        UXQSearch_Process(frame.pixels.data(), frame.width, frame.height, frame.width * 3,
                          static_cast<double>(times[i]), &search);
    }
    int32_t size = 0;
    const int32_t *data = UXQSearch_Build(&size, &search);
    std::vector<int32_t> payload(data, data + size / 4);
    UXQSearch_Clear(&search);
    return payload;
}

// Progress lines for the times that the fetches after each frame left, the
// plain way.
std::string ExpectedProgress(const std::vector<int64_t> &fetched, int64_t duration) {
    std::string out;
    int last = 0;
    for (int64_t t : fetched) {
        if (duration <= 0) break;
        const double p = static_cast<double>(t) / static_cast<double>(duration) * 100.0;
        if (!(p > -2147483649.0 && p < 2147483648.0)) continue;
        const int value = static_cast<int>(p);
        if (value > last && value <= 100) {
            out += "Processing: " + std::to_string(value) + "% \n";
            last = value;
        }
    }
    return out;
}

// Times left by the fetches that follow each frame of a real clip: the next
// frame's, and the last frame's again after the fetch that ends the stream.
std::vector<int64_t> FetchedTimes(const std::vector<int64_t> &times) {
    std::vector<int64_t> fetched(times.begin() + 1, times.end());
    fetched.push_back(times.back());
    return fetched;
}

Result Extract(const UXQFingerprintSource &source, UXQFingerPrint *fingerprint) {
    return CaptureResult([&] { return UXQSearch_GetFingerprintForVideoFile(source, fingerprint); });
}

Result ExtractFake(const UXQFingerprintSource &source, UXQFingerPrint *fingerprint) {
    return CaptureResult([&] { return uxq::ExtractSearchFingerprint(FakeFunctions(), source, fingerprint); });
}

using SearchExtraction = InOwnDirectory;

class SearchExtractionFormats : public SearchExtraction,
                                public ::testing::WithParamInterface<VideoFormat> {};

TEST_P(SearchExtractionFormats, PayloadAndRecordDescribeTheFrames) {
    const Clip clip = MakeClip("clip", 50, GetParam());  // 2 s
    UXQFingerprintSource source = SourceFor(clip.path, 0, 2000);
    for (size_t i = std::u16string(source.Filename).size() + 1; i < 256; ++i) source.Filename[i] = u'Z';
    source.FileDuration = 123456;
    std::memset(source.Reserved, 0x3C, sizeof source.Reserved);

    UXQFingerPrint fingerprint = MarkedFingerprint();
    int32_t *earlier = static_cast<int32_t *>(std::malloc(16));
    fingerprint.Data = earlier;
    const Result result = Extract(source, &fingerprint);
    ASSERT_EQ(result.message, nullptr) << Narrow(result.message);

    EXPECT_EQ(fingerprint.DataSize, 2 * 1120);
    EXPECT_EQ(PayloadOf(fingerprint), ReferencePayload(clip.frames, clip.times, 2));
    EXPECT_NE(fingerprint.Data, earlier);
    std::free(earlier);  // the block held before is still the caller's
    EXPECT_EQ(fingerprint.Duration, 2000);
    EXPECT_EQ(std::memcmp(fingerprint.SourceFilename, source.Filename, 512), 0);
    EXPECT_EQ(fingerprint.FileDuration, 123456);  // the source's, not the file's
    EXPECT_EQ(fingerprint.Width, kWidth);
    EXPECT_EQ(fingerprint.Height, kHeight);
    EXPECT_EQ(fingerprint.FrameRate, 25.0);
    for (uint8_t byte : fingerprint.Reserved) ASSERT_EQ(byte, 0xA5);
    EXPECT_EQ(fingerprint.ID.Data3 >> 12, 4);           // version 4
    EXPECT_EQ(fingerprint.ID.Data4[0] & 0xC0, 0x80);    // RFC 4122 variant
    EXPECT_EQ(result.output, ExpectedProgress(FetchedTimes(clip.times), clip.info.Duration) +
                                 "Fingerprint created.\n");
    EXPECT_FALSE(FileExists("test.bmp"));

    UXQFingerPrint second = {};
    ASSERT_EQ(Extract(source, &second).message, nullptr);
    EXPECT_NE(std::memcmp(&second.ID, &fingerprint.ID, sizeof second.ID), 0);
    EXPECT_EQ(PayloadOf(second), PayloadOf(fingerprint));
    std::free(second.Data);
    std::free(fingerprint.Data);
}

INSTANTIATE_TEST_SUITE_P(Lossless, SearchExtractionFormats,
                         ::testing::Values(VideoFormat::Ffv1Matroska, VideoFormat::RawNut),
                         [](const ::testing::TestParamInfo<VideoFormat> &info) {
                             return info.param == VideoFormat::Ffv1Matroska ? "ffv1" : "raw";
                         });

TEST_F(SearchExtraction, ProgressLinesFollowTheFramesOfALongerClip) {
    const Clip clip = MakeClip("long", 150);  // 6 s
    const std::string expected = ExpectedProgress(FetchedTimes(clip.times), clip.info.Duration);
    // Spot checks of the rule on this clip.
    EXPECT_EQ(expected.rfind("Processing: 1% \n", 0), 0u);
    EXPECT_EQ(expected.find("Processing: 0%"), std::string::npos);
    UXQFingerPrint fingerprint = {};
    const Result result = Extract(SourceFor(clip.path, 0, 6000), &fingerprint);
    ASSERT_EQ(result.message, nullptr);
    EXPECT_EQ(result.output, expected + "Fingerprint created.\n");
    std::free(fingerprint.Data);
}

struct DurationCase {
    const char *name;
    int64_t start;
    int64_t stop;
    const char16_t *message;  // nullptr: success
    int32_t seconds;
};

class SearchExtractionDurations : public SearchExtraction,
                                  public ::testing::WithParamInterface<DurationCase> {};

TEST_P(SearchExtractionDurations, DurationRules) {
    const DurationCase &c = GetParam();
    static const Clip clip = MakeClip("durations", 50);  // 2 s, made once
    UXQFingerprintSource source = SourceFor(clip.path, c.start, c.stop);
    UXQFingerPrint fingerprint = MarkedFingerprint();
    const UXQFingerPrint before = fingerprint;
    const Result result = Extract(source, &fingerprint);
    EXPECT_EQ(Text(result.message), Text(c.message));
    if (c.message != nullptr) {
        EXPECT_TRUE(SameBytes(fingerprint, before));
        EXPECT_EQ(result.output, "");
        return;
    }
    EXPECT_EQ(fingerprint.DataSize, c.seconds * 1120);
    EXPECT_EQ(fingerprint.Duration,
              static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(c.stop - c.start))));
    EXPECT_NE(fingerprint.Data, nullptr);
    EXPECT_EQ(PayloadOf(fingerprint), ReferencePayload(clip.frames, clip.times, c.seconds));
    if (c.seconds == 1) {
        // Only the frames of the first second count: 25 of the 50.
        int counted = 0;
        for (int slot = 0; slot < 10; ++slot) counted += fingerprint.Data[12 * 10 + slot];
        EXPECT_EQ(counted, 25);
    }
    EXPECT_NE(result.output.find("Fingerprint created.\n"), std::string::npos);
    std::free(fingerprint.Data);
}

constexpr int64_t k2To32 = 4294967296LL;

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchExtractionDurations,
    ::testing::Values(
        DurationCase{"equal", 700, 700, u"Video stream duration is 0.", 0},
        DurationCase{"difference_2_to_32", 0, k2To32, u"Video stream duration is 0.", 0},
        DurationCase{"difference_2_to_33", 5, 2 * k2To32 + 5, u"Video stream duration is 0.", 0},
        DurationCase{"ms_999", 0, 999, nullptr, 0},
        DurationCase{"ms_1", 0, 1, nullptr, 0},
        DurationCase{"ms_1500", 0, 1500, nullptr, 1},
        DurationCase{"start_does_not_skip_frames", 1000, 2500, nullptr, 1},
        DurationCase{"low_bits_only", k2To32, k2To32 + 1500, nullptr, 1},
        DurationCase{"low_bits_of_larger", 0, k2To32 + 3000, nullptr, 3},
        DurationCase{"negative", 2000, 1000, u"Video stream duration is out of range.", 0},
        DurationCase{"negative_low_bits", 0, 2147483648LL, u"Video stream duration is out of range.", 0},
        DurationCase{"beyond_accumulator", 0, 1917397000LL, u"Video stream duration is out of range.", 0},
        DurationCase{"largest_int32", 0, 2147483647LL, u"Video stream duration is out of range.", 0}),
    [](const ::testing::TestParamInfo<DurationCase> &info) { return std::string(info.param.name); });

struct FailureCase {
    const char *name;
    const char16_t *message;
};

class SearchExtractionFailures : public SearchExtraction,
                                 public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SearchExtractionFailures, MessageRecordUntouchedNothingPrinted) {
    const FailureCase &c = GetParam();
    const std::string name = c.name;
    UXQFingerprintSource source = SourceFor(ScratchPath(name + ".mkv"), 0, 5000);
    // An area is set: a frame loop that ran would leave a "test.bmp".
    source.IgnoredAreas[0] = {0, 0, 4, 4};
    UXQFingerPrint fingerprint = MarkedFingerprint();
    UXQFingerPrint *target = &fingerprint;

    if (name == "null_record") {
        target = nullptr;
        std::memset(&source, 0, sizeof source);  // whatever the source holds
    } else if (name == "zero_record") {
        std::memset(&source, 0, sizeof source);
    } else if (name == "unterminated_name") {
        for (char16_t &unit : source.Filename) unit = u'a';
    } else if (name == "no_video") {
        const std::string wav = ScratchPath("no_video.wav");
        ASSERT_TRUE(WriteWav(wav, 1000));
        source = SourceFor(wav, 0, 1000);
        source.IgnoredAreas[0] = {0, 0, 4, 4};
    } else if (name == "no_decoder") {
        const std::string avi = ScratchPath("no_decoder.avi");
        VideoOptions options;
        options.extraOutputArgs = {"-f", "avi"};
        ASSERT_TRUE(WriteVideo(avi, {PatternImage(8, 8, 1), PatternImage(8, 8, 2)}, options));
        std::vector<uint8_t> bytes = ReadBytes(avi);
        for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
            if (std::memcmp(&bytes[i], "FFV1", 4) == 0) std::memcpy(&bytes[i], "QZ9X", 4);
        }
        ASSERT_TRUE(WriteBytes(avi, bytes));
        source = SourceFor(avi, 0, 1000);
        source.IgnoredAreas[0] = {0, 0, 4, 4};
    }
    // "missing_file" keeps the name of a file that does not exist.

    const UXQFingerPrint before = fingerprint;
    const Result result = Extract(source, target);
    EXPECT_EQ(Text(result.message), Text(c.message));
    EXPECT_TRUE(SameBytes(fingerprint, before));
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(FileExists("test.bmp"));
    // The messages are fixed texts: the same pointer every time.
    EXPECT_EQ(Extract(source, target).message, result.message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SearchExtractionFailures,
    ::testing::Values(FailureCase{"null_record", u"UXQFingerPrint is NULL."},
                      FailureCase{"zero_record", u"Video stream duration is 0."},
                      FailureCase{"missing_file", u"Unable to read source file info."},
                      FailureCase{"unterminated_name", u"Unable to read source file info."},
                      FailureCase{"no_video", u"Video streams count is 0."},
                      FailureCase{"no_decoder", u"Unable to read source file."}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// Steps with a scripted frame source: conditions a real file does not give.
class SearchExtractionScripted : public SearchExtraction {
protected:
    void SetUp() override {
        SearchExtraction::SetUp();
        Fake() = FakeFrameSource::Uniform(4, 4, 3, 100, 40, 120);
        source_ = SourceFor("scripted.mkv", 0, 1000);
    }
    UXQFingerprintSource source_;
};

TEST_F(SearchExtractionScripted, MessagesAreTestedInOrder) {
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
        {"duration out of range",
         [](FakeFrameSource &f, UXQFingerprintSource &s, bool &) {
             s.StopTime = -1;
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
        Fake() = FakeFrameSource::Uniform(4, 4, 3, 100, 40, 120);
        UXQFingerprintSource source = source_;
        source.IgnoredAreas[0] = {0, 0, 1, 1};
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
        EXPECT_FALSE(FileExists("test.bmp"));
    }
}

TEST_F(SearchExtractionScripted, NameAndReaderHandling) {
    UXQFingerPrint fingerprint = {};
    const Result result = ExtractFake(source_, &fingerprint);
    ASSERT_EQ(result.message, nullptr);
    // The source's own name reaches the frame source, and the reader is
    // released once the frames are read.
    EXPECT_EQ(Fake().lastNameText, u"scripted.mkv");
    EXPECT_EQ(Fake().readInfoCalls, 1);
    EXPECT_EQ(Fake().openCalls, 1);
    EXPECT_EQ(Fake().closeCalls, 1);
    EXPECT_EQ(Fake().strideQueries, 1);
    EXPECT_EQ(Fake().frameFetches, 4);  // three frames and the one that ends the stream
    std::free(fingerprint.Data);
}

TEST_F(SearchExtractionScripted, EmptyStreamGivesAZeroPayload) {
    Fake().frames.clear();
    source_.StopTime = 3000;
    UXQFingerPrint fingerprint = {};
    const Result result = ExtractFake(source_, &fingerprint);
    ASSERT_EQ(result.message, nullptr);
    EXPECT_EQ(result.output, "Fingerprint created.\n");
    ASSERT_EQ(fingerprint.DataSize, 3 * 1120);
    EXPECT_EQ(PayloadOf(fingerprint), std::vector<int32_t>(3 * 280, 0));
    std::free(fingerprint.Data);
}

TEST_F(SearchExtractionScripted, RecordTakesTheStreamFacts) {
    Fake().info.FrameRate = 29.97f;
    Fake().info.Duration = 987654321;
    source_.FileDuration = 0;
    UXQFingerPrint fingerprint = MarkedFingerprint();
    ASSERT_EQ(ExtractFake(source_, &fingerprint).message, nullptr);
    EXPECT_EQ(fingerprint.FrameRate, static_cast<double>(29.97f));
    EXPECT_EQ(fingerprint.FileDuration, 0);  // the source's, even for a long file
    EXPECT_EQ(fingerprint.Width, 4);
    EXPECT_EQ(fingerprint.Height, 4);
    EXPECT_EQ(fingerprint.Duration, 1000);
    std::free(fingerprint.Data);
}

struct ProgressCase {
    const char *name;
    int64_t duration;
    std::vector<int64_t> times;  // of the frames
    bool endSetsTimestamp;
    int64_t endTimestamp;
    std::string expected;
};

TEST_F(SearchExtractionScripted, ProgressLines) {
    std::vector<int64_t> every40ms;
    for (int64_t t = 0; t <= 400; t += 40) every40ms.push_back(t);
    const ProgressCase cases[] = {
        // The first line, 1, comes with the first fetch at 100 ms or later.
        {"every 40 ms", 10000, every40ms, false, 0,
         "Processing: 1% \nProcessing: 2% \nProcessing: 3% \nProcessing: 4% \n"},
        // The quotient is taken first: 2900 / 10000 * 100 is just below 29.
        {"quotient first", 10000, {0, 2900}, false, 0, "Processing: 28% \n"},
        {"first frame's own time never counts", 10000, {5000, 100}, true, 0, "Processing: 1% \n"},
        {"the ending fetch's time counts", 10000, {0, 2900}, true, 10000,
         "Processing: 28% \nProcessing: 100% \n"},
        {"values only rise", 10000, {0, 5000, 2000, 6000}, false, 0,
         "Processing: 50% \nProcessing: 60% \n"},
        {"beyond the duration", 10000, {0, 15000, 9990}, false, 0, "Processing: 99% \n"},
        {"outside the int32 range", 1, {0, 40000000000LL, 30}, false, 0, ""},
        {"negative times", 10000, {0, -5000}, false, 0, ""},
        {"zero duration", 0, {0, 100, 200}, false, 0, ""},
        {"negative duration", -10000, {0, -100, -200}, false, 0, ""},
    };
    for (const ProgressCase &c : cases) {
        SCOPED_TRACE(c.name);
        Fake() = FakeFrameSource::Uniform(4, 4, 0, 7, 40, c.duration);
        for (int64_t t : c.times) {
            FakeFrame frame;
            frame.bytes.assign(48, 7);
            frame.timestamp = t;
            Fake().frames.push_back(frame);
        }
        Fake().endSetsTimestamp = c.endSetsTimestamp;
        Fake().endTimestamp = c.endTimestamp;
        UXQFingerPrint fingerprint = {};
        const Result result = ExtractFake(source_, &fingerprint);
        ASSERT_EQ(result.message, nullptr);
        EXPECT_EQ(result.output, c.expected + "Fingerprint created.\n");
        std::free(fingerprint.Data);
    }
}

uint32_t Le32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Checks the header for width x height and returns the pixel bytes.
std::vector<uint8_t> BitmapPixels(const std::vector<uint8_t> &file, int width, int height) {
    EXPECT_GE(file.size(), 54u);
    if (file.size() < 54) return {};
    const uint32_t image = static_cast<uint32_t>(width * height * 3);
    EXPECT_EQ(file[0], 0x42);
    EXPECT_EQ(file[1], 0x4D);
    EXPECT_EQ(Le32(file, 2), image + 54);
    EXPECT_EQ(Le16(file, 6), 0);
    EXPECT_EQ(Le16(file, 8), 0);
    EXPECT_EQ(Le32(file, 10), 54u);
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(Le32(file, 18)), width);
    EXPECT_EQ(static_cast<int32_t>(Le32(file, 22)), height);
    EXPECT_EQ(Le16(file, 26), 1);
    EXPECT_EQ(Le16(file, 28), 24);
    EXPECT_EQ(Le32(file, 30), 0u);
    EXPECT_EQ(Le32(file, 34), image);
    for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(Le32(file, at), 0u) << at;
    return std::vector<uint8_t>(file.begin() + 54, file.end());
}

TEST_F(SearchExtractionScripted, BitmapHoldsWholeRowsOfTheStride) {
    // Rows of 4 pixels, 17 bytes apart: the header counts 12 bytes a row,
    // the pixel data holds the buffer's whole rows.
    Fake() = FakeFrameSource::Uniform(4, 3, 0, 0, 40, 1000);
    Fake().stride = 17;
    FakeFrame frame;
    for (int i = 0; i < 17 * 3; ++i) frame.bytes.push_back(static_cast<uint8_t>(i + 1));
    Fake().frames.push_back(frame);
    source_.IgnoredAreas[4] = {1, 1, 3, 2};  // row 1, columns 1 and 2
    UXQFingerPrint fingerprint = {};
    ASSERT_EQ(ExtractFake(source_, &fingerprint).message, nullptr);
    const std::vector<uint8_t> pixels = BitmapPixels(ReadBytes("test.bmp"), 4, 3);
    std::vector<uint8_t> expected = frame.bytes;
    std::fill(expected.begin() + 17 + 3, expected.begin() + 17 + 9, 0);
    EXPECT_EQ(pixels, expected);
    std::free(fingerprint.Data);
}

TEST_F(SearchExtractionScripted, AreasReachingOutsideTheFrameAreClipped) {
    // The frame buffer is exactly stride x height bytes; the address
    // sanitizer reports any write past it.
    Fake() = FakeFrameSource::Uniform(6, 5, 2, 200, 40, 1000);
    source_.IgnoredAreas[0] = {-100, -100, 2, 1000};   // left strip, all rows
    source_.IgnoredAreas[1] = {4, 3, 1000000, 1000000};  // bottom right corner
    source_.IgnoredAreas[2] = {5, 0, 2, 5};             // right below left: nothing
    source_.IgnoredAreas[3] = {0, 4, 6, 2};             // bottom above top: nothing
    source_.IgnoredAreas[4] = {7, 7, 9, 9};             // wholly outside: nothing
    UXQFingerPrint fingerprint = {};
    ASSERT_EQ(ExtractFake(source_, &fingerprint).message, nullptr);
    const std::vector<uint8_t> pixels = BitmapPixels(ReadBytes("test.bmp"), 6, 5);
    ASSERT_EQ(pixels.size(), 90u);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool black = x < 2 || (x >= 4 && y >= 3);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(pixels[y * 18 + x * 3 + k], black ? 0 : 200) << x << "," << y;
            }
        }
    }
    std::free(fingerprint.Data);
}

struct AreaCase {
    const char *name;
    std::vector<UXQRect> areas;  // the first slots of the ten; the rest zero
    bool bitmap;
};

class SearchExtractionAreas : public SearchExtraction,
                              public ::testing::WithParamInterface<AreaCase> {};

TEST_P(SearchExtractionAreas, BlankedFramesAreMeasuredAndWritten) {
    const AreaCase &c = GetParam();
    static const Clip clip = MakeClip("areas", 30);
    UXQFingerprintSource source = SourceFor(clip.path, 0, 1500);
    for (size_t i = 0; i < c.areas.size(); ++i) source.IgnoredAreas[i] = c.areas[i];
    UXQFingerPrint fingerprint = {};
    const Result result = Extract(source, &fingerprint);
    ASSERT_EQ(result.message, nullptr);
    EXPECT_EQ(PayloadOf(fingerprint), ReferencePayload(clip.frames, clip.times, 1, c.areas));
    ASSERT_EQ(FileExists("test.bmp"), c.bitmap);
    if (c.bitmap) {
        // The last frame, as it was measured, rows in buffer order.
        EXPECT_EQ(BitmapPixels(ReadBytes("test.bmp"), kWidth, kHeight),
                  Blanked(clip.frames.back(), c.areas).pixels);
    }
    std::free(fingerprint.Data);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchExtractionAreas,
    ::testing::Values(
        AreaCase{"none", {}, false},
        AreaCase{"all_negative", {{-1, -1, -1, -1}, {0, -5, 0, -2}}, false},
        AreaCase{"counts_but_blanks_nothing", {{0, 0, 0, 5}}, true},
        AreaCase{"small", {{2, 1, 4, 3}}, true},
        AreaCase{"in_a_later_slot", {{0, 0, 0, 0}, {0, 0, 0, 0}, {10, 20, 30, 24}}, true},
        AreaCase{"overlapping", {{0, 0, 16, 12}, {8, 6, 32, 24}}, true},
        AreaCase{"whole_frame", {{0, 0, kWidth, kHeight}}, true},
        AreaCase{"beyond_the_frame", {{-10, -10, 100, 5}, {30, 20, 64, 64}}, true}),
    [](const ::testing::TestParamInfo<AreaCase> &info) { return std::string(info.param.name); });

TEST_F(SearchExtraction, SmallAreaZeroesBytes6To11OfRows1And2) {
    Fake() = FakeFrameSource::Uniform(5, 4, 1, 9, 40, 1000);
    UXQFingerprintSource source = SourceFor("x.mkv", 0, 1000);
    source.IgnoredAreas[0] = {2, 1, 4, 3};
    UXQFingerPrint fingerprint = {};
    ASSERT_EQ(ExtractFake(source, &fingerprint).message, nullptr);
    const std::vector<uint8_t> pixels = BitmapPixels(ReadBytes("test.bmp"), 5, 4);
    ASSERT_EQ(pixels.size(), 60u);
    for (size_t i = 0; i < 60; ++i) {
        const size_t row = i / 15, byte = i % 15;
        const bool zero = (row == 1 || row == 2) && byte >= 6 && byte <= 11;
        EXPECT_EQ(pixels[i], zero ? 0 : 9) << "row " << row << " byte " << byte;
    }
    std::free(fingerprint.Data);
}

size_t CountEntries(const char *directory) {
    size_t count = 0;
    if (DIR *dir = opendir(directory)) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

TEST_F(SearchExtraction, ReleasesFilesAndDecoderThreads) {
    const Clip clip = MakeClip("release", 10);
    const UXQFingerprintSource source = SourceFor(clip.path, 0, 1000);
    UXQFingerPrint fingerprint = {};
    ASSERT_EQ(Extract(source, &fingerprint).message, nullptr);  // warm up
    std::free(fingerprint.Data);
    const size_t files = CountEntries("/proc/self/fd");
    const size_t threads = CountEntries("/proc/self/task");
    for (int i = 0; i < 20; ++i) {
        fingerprint = {};
        ASSERT_EQ(Extract(source, &fingerprint).message, nullptr);
        std::free(fingerprint.Data);
    }
    EXPECT_EQ(CountEntries("/proc/self/fd"), files);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
}

}  // namespace

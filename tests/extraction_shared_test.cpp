// What the search and compare extractions share, run against both: the
// payload and record of a video file, the duration rules, the messages and
// their order, and the frame source calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/capture.h"
#include "support/extractions.h"
#include "support/fake_frame_source.h"
#include "support/records.h"
#include "support/test_video.h"
#include "uxq.h"

using namespace uxqtest;

namespace {

// A clip of `count` frames in the extraction's pictures.
Clip MakeClipFor(const Extraction &e, const std::string &name, int count,
                 VideoFormat format = VideoFormat::Ffv1Matroska) {
    // Prefixing the extraction's name gives each extraction's clip its own name, and the seed step
    // and first seed give each extraction its own pictures.
    return MakeClip(std::string(e.name) + "_" + name, count, e.seedStep, e.seedFirst, format);
}

// ---------------------------------------------------------------------------
// A video file

class ExtractionFormats
    : public InOwnDirectory,
      public ::testing::WithParamInterface<std::tuple<const Extraction *, VideoFormat>> {};

// One run must fill every record field from the stream and the source. A second run on the same
// source must give an equal payload under a new ID.
TEST_P(ExtractionFormats, PayloadAndRecordDescribeTheFrames) {
    const Extraction &e = *std::get<0>(GetParam());
    const Clip clip = MakeClipFor(e, "clip", e.formatClipFrames, std::get<1>(GetParam()));
    // Only whole seconds are asked for: 75 frames at 25 fps give 3 s, and 80 frames also give 3 s
    // because the division truncates.
    const int32_t seconds = e.formatClipFrames / 25;
    UXQFingerprintSource source = SourceFor(clip.path, 0, seconds * 1000);
    // Fills every unit after the terminator up to 256 with 'Z' and keeps the terminator. The
    // 512-byte compare below then proves the whole name field is copied, not just the text up to
    // the terminator.
    for (size_t i = std::u16string(source.Filename).size() + 1; i < 256; ++i) source.Filename[i] = u'Z';
    // An odd value that no real file has, so that finding it in the record shows it came from the
    // source.
    source.FileDuration = 123456;
    // The source's reserved bytes are filled with 0x3C. The record's reserved bytes are still
    // expected to be 0xA5 afterwards, so these are not copied across.
    std::memset(source.Reserved, 0x3C, sizeof source.Reserved);
    if (!e.blanksAreas) {
        // Areas are the search extraction's: here they blank nothing and
        // write no bitmap.
        source.IgnoredAreas[0] = {0, 0, kClipWidth, kClipHeight};
        // A second area, at index 9, so that an entry past the first is also set.
        source.IgnoredAreas[9] = {2, 1, 4, 3};
    }

    // The record already holds a block from malloc. The extraction must give it a new block and
    // leave the old one alone, because the test frees the old one itself.
    UXQFingerPrint fingerprint = MarkedFingerprint();
    int32_t *earlier = static_cast<int32_t *>(std::malloc(16));
    fingerprint.Data = earlier;
    const Result result = Extract(e, source, &fingerprint);
    ASSERT_EQ(result.message, nullptr) << Narrow(result.message);

    // Each whole second adds secondBytes to the payload, so 3 s give 3 * secondBytes.
    EXPECT_EQ(fingerprint.DataSize, seconds * e.secondBytes);
    EXPECT_EQ(PayloadOf(fingerprint), e.referencePayload(clip, seconds));
    // A new block, not the earlier one reused or resized.
    EXPECT_NE(fingerprint.Data, earlier);
    std::free(earlier);  // the block held before is still the caller's
    EXPECT_EQ(fingerprint.Duration, seconds * 1000);
    // 512 bytes is the full 256-unit UTF-16 name, so the 'Z' padding must arrive too.
    EXPECT_EQ(std::memcmp(fingerprint.SourceFilename, source.Filename, 512), 0);
    EXPECT_EQ(fingerprint.FileDuration, 123456);  // the source's, not the file's
    EXPECT_EQ(fingerprint.Width, kClipWidth);
    EXPECT_EQ(fingerprint.Height, kClipHeight);
    EXPECT_EQ(fingerprint.FrameRate, 25.0);
    // ASSERT stops at the first wrong byte rather than reporting all of them.
    for (uint8_t byte : fingerprint.Reserved) ASSERT_EQ(byte, 0xA5);
    EXPECT_EQ(fingerprint.ID.Data3 >> 12, 4);         // version 4
    EXPECT_EQ(fingerprint.ID.Data4[0] & 0xC0, 0x80);  // RFC 4122 variant
    EXPECT_EQ(result.output, e.expectedOutput(clip));
    // Nothing blanked means no bitmap, and that holds for both extractions here.
    EXPECT_FALSE(FileExists("test.bmp"));

    // The run starts from an all-zero record with no earlier block.
    UXQFingerPrint second = {};
    ASSERT_EQ(Extract(e, source, &second).message, nullptr);
    // IDs are generated fresh for each run, while the payload depends only on the frames.
    EXPECT_NE(std::memcmp(&second.ID, &fingerprint.ID, sizeof second.ID), 0);
    EXPECT_EQ(PayloadOf(second), PayloadOf(fingerprint));
    std::free(second.Data);
    std::free(fingerprint.Data);
}

// Every extraction is run on both lossless containers, so the payload can be compared exactly with
// the reference.
INSTANTIATE_TEST_SUITE_P(
    Lossless, ExtractionFormats,
    ::testing::Combine(::testing::ValuesIn(kExtractions),
                       ::testing::Values(VideoFormat::Ffv1Matroska, VideoFormat::RawNut)),
    [](const ::testing::TestParamInfo<ExtractionFormats::ParamType> &info) {
        // Gives test names such as "<extraction>_ffv1" or "<extraction>_raw".
        return std::string(std::get<0>(info.param)->name) + "_" +
               (std::get<1>(info.param) == VideoFormat::Ffv1Matroska ? "ffv1" : "raw");
    });

// ---------------------------------------------------------------------------
// Durations

struct DurationCase {
    const char *name;
    int64_t start;
    int64_t stop;
    const char16_t *message;  // nullptr: success
    // The whole seconds of payload a successful case must produce.
    int32_t seconds;
};

struct DurationParam {
    const Extraction *extraction;
    DurationCase c;
};

// 2^32. A difference of exactly this much has all-zero low 32 bits.
constexpr int64_t k2To32 = 4294967296LL;

// Start and stop alike for both.
const DurationCase kSharedDurations[] = {
    {"equal", 700, 700, u"Video stream duration is 0.", 0},
    {"difference_2_to_32", 0, k2To32, u"Video stream duration is 0.", 0},
    {"ms_999", 0, 999, nullptr, 0},
    {"start_does_not_skip_frames", 1000, 2500, nullptr, 1},
    {"negative", 2000, 1000, u"Video stream duration is out of range.", 0},
    {"largest_int32", 0, 2147483647LL, u"Video stream duration is out of range.", 0},
};

// "low_bits_of_larger" is 2^32 + 3000 ms, whose low 32 bits are 3000, giving 3 s.
// "negative_low_bits" is 2^31, which reads as a negative int32. "beyond_accumulator" fits in int32
// but is still refused.
const DurationCase kSearchDurations[] = {
    {"difference_2_to_33", 5, 2 * k2To32 + 5, u"Video stream duration is 0.", 0},
    {"ms_1", 0, 1, nullptr, 0},
    {"ms_1500", 0, 1500, nullptr, 1},
    {"low_bits_only", k2To32, k2To32 + 1500, nullptr, 1},
    {"low_bits_of_larger", 0, k2To32 + 3000, nullptr, 3},
    {"negative_low_bits", 0, 2147483648LL, u"Video stream duration is out of range.", 0},
    {"beyond_accumulator", 0, 1917397000LL, u"Video stream duration is out of range.", 0},
};

// Compare rounds whole seconds the same way: 1999 ms gives 1 s. It accepts a span longer than the
// 2 s clip and yields 10 seconds of payload. Its accumulator bound is lower than search's.
const DurationCase kCompareDurations[] = {
    {"ms_1999", 0, 1999, nullptr, 1},
    {"longer_than_the_file", 10000, 20000, nullptr, 10},
    {"low_bits_only", k2To32, k2To32 + 2000, nullptr, 2},
    {"beyond_accumulator", 0, 1394470000LL, u"Video stream duration is out of range.", 0},
};

// Shared cases run against every extraction, and each extraction-specific list runs only against
// its own extraction.
std::vector<DurationParam> DurationParams() {
    std::vector<DurationParam> params;
    for (const Extraction *e : kExtractions)
        for (const DurationCase &c : kSharedDurations) params.push_back({e, c});
    for (const DurationCase &c : kSearchDurations) params.push_back({&kSearchExtraction, c});
    for (const DurationCase &c : kCompareDurations) params.push_back({&kCompareExtraction, c});
    return params;
}

// A clip of 2 s for each extraction, made once.
const Clip &DurationClip(const Extraction &e) {
    // A static cache keyed by extraction, so the 2 s clip (50 frames at 25 fps) is made once per
    // extraction rather than once per case. std::map keeps the returned references valid after
    // later inserts.
    static std::map<const Extraction *, Clip> clips;
    auto found = clips.find(&e);
    if (found == clips.end()) found = clips.emplace(&e, MakeClipFor(e, "durations", 50)).first;
    return found->second;
}

class ExtractionDurations : public InOwnDirectory, public ::testing::WithParamInterface<DurationParam> {};

TEST_P(ExtractionDurations, DurationRules) {
    const Extraction &e = *GetParam().extraction;
    const DurationCase &c = GetParam().c;
    const Clip &clip = DurationClip(e);
    UXQFingerPrint fingerprint = MarkedFingerprint();
    const UXQFingerPrint before = fingerprint;
    // Every case uses the same 2 s clip, whatever span it asks for.
    const Result result = Extract(e, SourceFor(clip.path, c.start, c.stop), &fingerprint);
    EXPECT_EQ(Text(result.message), Text(c.message));
    if (c.message != nullptr) {
        // On failure the record is byte for byte as before and nothing is printed.
        EXPECT_TRUE(SameBytes(fingerprint, before));
        EXPECT_EQ(result.output, "");
        return;
    }
    EXPECT_EQ(fingerprint.DataSize, c.seconds * e.secondBytes);
    // The expected Duration is the low 32 bits of stop minus start, read as int32. For example,
    // 2^32 + 1500 gives 1500.
    EXPECT_EQ(fingerprint.Duration,
              static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(c.stop - c.start))));
    EXPECT_NE(fingerprint.Data, nullptr);  // a block of its own, also when empty
    // The reference ignores the start time. The 1000 to 2500 case therefore still expects the
    // clip's first second.
    EXPECT_EQ(PayloadOf(fingerprint), e.referencePayload(clip, c.seconds));
    e.checkCounts(fingerprint, c.seconds);
    // An empty closing line marks an extraction that prints nothing on success.
    if (e.closingLine[0] != '\0') {
        EXPECT_NE(result.output.find(e.closingLine), std::string::npos);
    } else {
        EXPECT_EQ(result.output, "");
    }
    std::free(fingerprint.Data);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractionDurations, ::testing::ValuesIn(DurationParams()),
                         [](const ::testing::TestParamInfo<DurationParam> &info) {
                             return std::string(info.param.extraction->name) + "_" + info.param.c.name;
                         });

// ---------------------------------------------------------------------------
// Messages of a failed extraction

struct FailureCase {
    const char *name;
    const char16_t *message;
};

// Each failure maps to one fixed message. The missing file and the unterminated name share the
// same one.
const FailureCase kFailures[] = {
    {"null_record", u"UXQFingerPrint is NULL."},
    {"zero_record", u"Video stream duration is 0."},
    {"missing_file", u"Unable to read source file info."},
    {"unterminated_name", u"Unable to read source file info."},
    {"no_video", u"Video streams count is 0."},
    {"no_decoder", u"Unable to read source file."},
};

class ExtractionFailures
    : public InOwnDirectory,
      public ::testing::WithParamInterface<std::tuple<const Extraction *, FailureCase>> {};

TEST_P(ExtractionFailures, MessageRecordUntouchedNothingPrinted) {
    const Extraction &e = *std::get<0>(GetParam());
    const FailureCase &c = std::get<1>(GetParam());
    const std::string name = c.name;
    const std::string prefix = std::string(e.name) + "_";
    // A scratch path that nothing creates, which is how "missing_file" gets its missing file.
    UXQFingerprintSource source = SourceFor(ScratchPath(prefix + name + ".mkv"), 0, 5000);
    // With an area set, a frame loop that ran would leave a "test.bmp".
    const UXQRect area = {0, 0, 4, 4};
    // With an area set, a frame loop that ran would leave a "test.bmp", as the comment above
    // notes.
    if (e.blanksAreas) source.IgnoredAreas[0] = area;
    UXQFingerPrint fingerprint = MarkedFingerprint();
    UXQFingerPrint *target = &fingerprint;

    if (name == "null_record") {
        target = nullptr;
        // Zeroing the source as well shows that the NULL check comes before anything in the source
        // is read.
        if (e.blanksAreas) std::memset(&source, 0, sizeof source);  // whatever the source holds
    } else if (name == "zero_record") {
        // An all-zero source has start equal to stop, so the zero-duration message must come
        // before the file name is looked at.
        std::memset(&source, 0, sizeof source);
    } else if (name == "unterminated_name") {
        // All 256 units are 'a', so the name has no terminator at all.
        for (char16_t &unit : source.Filename) unit = u'a';
    } else if (name == "no_video") {
        const std::string wav = ScratchPath(prefix + "no_video.wav");
        ASSERT_TRUE(WriteWav(wav, 1000));
        source = SourceFor(wav, 0, 1000);
        if (e.blanksAreas) source.IgnoredAreas[0] = area;
    } else if (name == "no_decoder") {
        const std::string avi = ScratchPath(prefix + "no_decoder.avi");
        VideoOptions options;
        options.extraOutputArgs = {"-f", "avi"};
        // Writes two 8x8 frames as AVI, then overwrites every "FFV1" tag with an unknown one. The
        // file's info can still be read, but no decoder will open the stream.
        ASSERT_TRUE(WriteVideo(avi, {PatternImage(8, 8, 1), PatternImage(8, 8, 2)}, options));
        std::vector<uint8_t> bytes = ReadBytes(avi);
        for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
            if (std::memcmp(&bytes[i], "FFV1", 4) == 0) std::memcpy(&bytes[i], "QZ9X", 4);
        }
        ASSERT_TRUE(WriteBytes(avi, bytes));
        source = SourceFor(avi, 0, 1000);
        if (e.blanksAreas) source.IgnoredAreas[0] = area;
    }
    // "missing_file" keeps the name of a file that does not exist.

    const UXQFingerPrint before = fingerprint;
    const Result result = Extract(e, source, target);
    EXPECT_EQ(Text(result.message), Text(c.message));
    // The record is unchanged even when the extraction was handed NULL and only the local copy is
    // compared.
    EXPECT_TRUE(SameBytes(fingerprint, before));
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(FileExists("test.bmp"));
    // The messages are fixed texts: the same pointer every time, and the
    // very texts of the twin extraction, not copies.
    EXPECT_EQ(Extract(e, source, target).message, result.message);
    EXPECT_EQ(Extract(*e.twin, source, target).message, result.message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ExtractionFailures,
    ::testing::Combine(::testing::ValuesIn(kExtractions), ::testing::ValuesIn(kFailures)),
    [](const ::testing::TestParamInfo<ExtractionFailures::ParamType> &info) {
        return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param).name;
    });

// ---------------------------------------------------------------------------
// Steps with a scripted frame source: conditions a real file does not give.

class ExtractionScripted : public ScriptedExtraction, public ::testing::WithParamInterface<const Extraction *> {
protected:
    // The scripted frames are square, with a side chosen per extraction.
    ExtractionScripted() : ScriptedExtraction(GetParam()->scriptedSide) {}
    const Extraction &extraction() const { return *GetParam(); }
};

TEST_P(ExtractionScripted, MessagesAreTestedInOrder) {
    const Extraction &e = extraction();
    struct Case {
        const char *name;
        // A script may change the fake frame source and the source, and may ask for a NULL record.
        void (*script)(FakeFrameSource &, UXQFingerprintSource &, bool &nullRecord, const Extraction &);
        const char16_t *message;
        // How many times a case may reach the info read and the open calls.
        int readInfoCalls;
        int openCalls;
    };
    // Each case breaks its own step and every later one: the earliest wins.
    const Case cases[] = {
        {"null record",
         [](FakeFrameSource &f, UXQFingerprintSource &s, bool &n, const Extraction &) {
             n = true;
             s.StopTime = 0;
             // Each case also sets up failures for later steps: here a zero duration and a failing
             // info read. The NULL message must still win, with no calls made.
             f.infoStatus = 1;
         },
         u"UXQFingerPrint is NULL.", 0, 0},
        {"zero duration",
         [](FakeFrameSource &f, UXQFingerprintSource &s, bool &, const Extraction &) {
             s.StopTime = 0;
             f.infoStatus = 1;
         },
         u"Video stream duration is 0.", 0, 0},
        {"duration out of range",
         [](FakeFrameSource &f, UXQFingerprintSource &s, bool &, const Extraction &) {
             s.StopTime = -1;
             f.infoStatus = 1;
         },
         u"Video stream duration is out of range.", 0, 0},
        {"duration beyond the accumulator",
         [](FakeFrameSource &f, UXQFingerprintSource &s, bool &, const Extraction &x) {
             // The smallest stop at which the extraction's own accumulator bound is passed.
             s.StopTime = x.firstStopBeyondAccumulator;
             f.infoStatus = 1;
         },
         u"Video stream duration is out of range.", 0, 0},
        {"info",
         [](FakeFrameSource &f, UXQFingerprintSource &, bool &, const Extraction &) {
             // A failing info read wins over no video and a failing open. The info read is called
             // once and the open is never called.
             f.infoStatus = -2;
             f.info.VideoStreamCount = 0;
             f.openFails = true;
         },
         u"Unable to read source file info.", 1, 0},
        {"no video",
         [](FakeFrameSource &f, UXQFingerprintSource &, bool &, const Extraction &) {
             f.info.VideoStreamCount = 0;
             f.openFails = true;
         },
         u"Video streams count is 0.", 1, 0},
        {"open",
         [](FakeFrameSource &f, UXQFingerprintSource &, bool &, const Extraction &) {
             f.openFails = true;
             // A failing open wins over a zero stride, after one info read and one open.
             f.stride = 0;
         },
         u"Unable to read source file.", 1, 1},
        {"stride", [](FakeFrameSource &f, UXQFingerprintSource &, bool &, const Extraction &) { f.stride = 0; },
         u"Stride is 0.", 1, 1},
        {"frame buffer beyond 32 bits",
         [](FakeFrameSource &f, UXQFingerprintSource &, bool &, const Extraction &) {
             // 0x10000 stride times 0x10000 rows is 2^32 bytes, one past what 32 bits can size.
             // This is refused before any frame is fetched.
             f.stride = 0x10000;
             f.info.Height = 0x10000;
         },
         u"Unable to allocate memory.", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake for each case, so that call counters and scripted failures do not carry
        // over from the previous case.
        Fake() = UniformFake();
        UXQFingerprintSource source = source_;
        if (e.blanksAreas) source.IgnoredAreas[0] = {0, 0, 1, 1};
        bool nullRecord = false;
        c.script(Fake(), source, nullRecord, e);
        UXQFingerPrint fingerprint = MarkedFingerprint();
        const UXQFingerPrint before = fingerprint;
        const Result result = ExtractFake(e, source, nullRecord ? nullptr : &fingerprint);
        EXPECT_EQ(Text(result.message), Text(c.message));
        EXPECT_TRUE(SameBytes(fingerprint, before));
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(Fake().readInfoCalls, c.readInfoCalls);
        EXPECT_EQ(Fake().openCalls, c.openCalls);
        // Every open that succeeds is closed once. An open that failed leaves nothing to close.
        EXPECT_EQ(Fake().closeCalls, Fake().openFails ? 0 : c.openCalls);  // every reader closed
        EXPECT_EQ(Fake().frameFetches, 0);
        EXPECT_FALSE(FileExists("test.bmp"));
    }
}

TEST_P(ExtractionScripted, NameAndReaderHandling) {
    UXQFingerPrint fingerprint = {};
    const Result result = ExtractFake(extraction(), source_, &fingerprint);
    ASSERT_EQ(result.message, nullptr);
    // The source's own name reaches the frame source, and the reader is
    // released once the frames are read.
    ExpectOneReaderReleased(u"scripted.mkv", 4);  // three frames and the one that ends the stream
    std::free(fingerprint.Data);
}

TEST_P(ExtractionScripted, EmptyStreamGivesAZeroPayload) {
    const Extraction &e = extraction();
    Fake().frames.clear();
    source_.StopTime = 3000;
    UXQFingerPrint fingerprint = {};
    const Result result = ExtractFake(e, source_, &fingerprint);
    ASSERT_EQ(result.message, nullptr);
    // Even an empty stream prints the closing line, and prints only that.
    EXPECT_EQ(result.output, e.closingLine);
    ASSERT_EQ(fingerprint.DataSize, 3 * e.secondBytes);
    // 3 s of payload as int32 values, all of them zero.
    EXPECT_EQ(PayloadOf(fingerprint), std::vector<int32_t>(3 * e.secondBytes / 4, 0));
    std::free(fingerprint.Data);
}

TEST_P(ExtractionScripted, RecordTakesTheStreamFactsAndTheWholeName) {
    const Extraction &e = extraction();
    struct Case {
        const char *name;
        bool longestName;
        int64_t start, stop;
    };
    const Case cases[] = {
        {"the source's name", false, 0, 1000},
        {"the longest name, a later start", true, 10000, 20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fake() = UniformFake();
        // Set as a float, so the record's double must equal the widened float, not the double
        // 29.97.
        Fake().info.FrameRate = 29.97f;
        Fake().info.Duration = 987654321;
        UXQFingerprintSource source = source_;
        std::u16string name = u"scripted.mkv";
        if (c.longestName) {
            // 255 'n' units plus the terminator from c_str fill exactly the 256 units that make up
            // 512 bytes.
            name.assign(255, u'n');
            std::memcpy(source.Filename, name.c_str(), sizeof source.Filename);
        }
        source.FileDuration = 0;
        source.StartTime = c.start;
        source.StopTime = c.stop;
        UXQFingerPrint fingerprint = MarkedFingerprint();
        ASSERT_EQ(ExtractFake(e, source, &fingerprint).message, nullptr);
        EXPECT_EQ(fingerprint.FrameRate, static_cast<double>(29.97f));
        EXPECT_EQ(fingerprint.FileDuration, 0);  // the source's, even for a long file
        EXPECT_EQ(fingerprint.Width, e.scriptedSide);
        EXPECT_EQ(fingerprint.Height, e.scriptedSide);
        EXPECT_EQ(fingerprint.Duration, c.stop - c.start);
        // For example, 10000 to 20000 ms gives 10 s of payload.
        EXPECT_EQ(fingerprint.DataSize, (c.stop - c.start) / 1000 * e.secondBytes);
        EXPECT_EQ(std::memcmp(fingerprint.SourceFilename, source.Filename, 512), 0);
        // The frame source receives the whole name, including the 255-unit one.
        EXPECT_EQ(Fake().lastNameText, name);
        std::free(fingerprint.Data);
    }
}

// Frames of the scripted size, every byte `value`, 40 ms apart.
std::vector<FakeFrame> UniformFrames(int32_t side, int count, uint8_t value) {
    return FakeFrameSource::Uniform(side, side, count, value, 40, 1000).frames;
}

// A reader that reports damage must start over once and then read only the exact decoder's frames.
// The payload must then equal what those frames give on their own.
TEST_P(ExtractionScripted, DamageStartsOverWithTheExactDecodersFrames) {
    const Extraction &e = extraction();
    // What the exact frames alone give.
    Fake().frames = UniformFrames(side_, 5, 30);
    UXQFingerPrint expected = {};
    ASSERT_EQ(ExtractFake(e, source_, &expected).message, nullptr);

    // First frames of another picture, damage reported with the third; the
    // reader starts over and serves the exact frames.
    for (const size_t damageAt : {size_t{0}, size_t{2}, size_t{3}}) {
        SCOPED_TRACE(damageAt);
        Fake() = UniformFake();
        Fake().frames = UniformFrames(side_, 4, 200);
        Fake().damageAt = damageAt;
        Fake().exactFrames = UniformFrames(side_, 5, 30);
        UXQFingerPrint fingerprint = {};
        const Result result = CaptureResult(
            [&] { return e.extractFrom(FakeFunctionsWithDamage(), source_, &fingerprint); });
        ASSERT_EQ(result.message, nullptr);
        EXPECT_EQ(Fake().restarts, 1);
        EXPECT_EQ(PayloadOf(fingerprint), PayloadOf(expected));
        // The restart reuses the same reader, so it is closed only once.
        EXPECT_EQ(Fake().closeCalls, 1);
        std::free(fingerprint.Data);
    }
    std::free(expected.Data);
}

// With damage reporting available but never triggered, the stream is read in one pass.
TEST_P(ExtractionScripted, SoundStreamIsReadOnceAndARefusedRestartIsUnreadable) {
    const Extraction &e = extraction();
    UXQFingerPrint plain = {};
    ASSERT_EQ(ExtractFake(e, source_, &plain).message, nullptr);

    Fake() = UniformFake();
    UXQFingerPrint sound = {};
    ASSERT_EQ(CaptureResult([&] {
                  return e.extractFrom(FakeFunctionsWithDamage(), source_, &sound);
              }).message,
              nullptr);
    EXPECT_EQ(Fake().restarts, 0);
    // Three frames plus the end of the stream make four fetches, with no second pass.
    EXPECT_EQ(Fake().frameFetches, 4);
    EXPECT_EQ(PayloadOf(sound), PayloadOf(plain));

    Fake() = UniformFake();
    Fake().damageAt = 1;
    // Damage at the second frame, and the restart is refused with status 2.
    Fake().restartStatus = 2;
    UXQFingerPrint fingerprint = MarkedFingerprint();
    const UXQFingerPrint before = fingerprint;
    const Result result = CaptureResult(
        [&] { return e.extractFrom(FakeFunctionsWithDamage(), source_, &fingerprint); });
    EXPECT_EQ(Narrow(result.message), "Unable to read source file.");
    // The whole record is compared, raw bytes included, and must be unchanged.
    EXPECT_EQ(std::memcmp(&fingerprint, &before, sizeof fingerprint), 0);
    // The reader is still closed after the refused restart.
    EXPECT_EQ(Fake().closeCalls, 1);
    std::free(plain.Data);
    std::free(sound.Data);
}

TEST_P(ExtractionScripted, NoFrameMeansNoFrameBuffer) {
    const Extraction &e = extraction();
    // A reader that can tell no frame is coming is never handed a buffer.
    Fake().frames.clear();
    // 49152 bytes per row times 16384 rows is 805,306,368 bytes, which is 768 MiB.
    Fake().info.Width = 1 << 14;  // a frame buffer would take 768 MiB
    Fake().info.Height = 1 << 14;
    Fake().stride = 3 << 14;
    source_.StopTime = 3000;
    UXQFingerPrint fingerprint = {};
    const Result result = CaptureResult(
        [&] { return e.extractFrom(FakeFunctionsWithDamage(), source_, &fingerprint); });
    ASSERT_EQ(result.message, nullptr);
    EXPECT_EQ(Fake().frameFetches, 0);
    // The reader must be asked at least once whether a frame is coming, and must never be asked
    // for the frame itself.
    EXPECT_GE(Fake().peeks, 1);
    EXPECT_EQ(PayloadOf(fingerprint), std::vector<int32_t>(3 * e.secondBytes / 4, 0));
    std::free(fingerprint.Data);
}

// Runs every scripted case once per extraction, named after that extraction.
INSTANTIATE_TEST_SUITE_P(Both, ExtractionScripted, ::testing::ValuesIn(kExtractions),
                         [](const ::testing::TestParamInfo<const Extraction *> &info) {
                             return std::string(info.param->name);
                         });

}  // namespace

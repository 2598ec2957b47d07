// The one-call operations on file names: fingerprint a video and save it,
// find one video in another from the video files or from their fingerprint
// files, and the narrow-name forms.
#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extraction/composite_operations.h"
#include "support/fake_frame_source.h"
#include "support/capture.h"
#include "support/records.h"
#include "support/test_video.h"
#include "frame_source.h"
#include "uxq.h"

using namespace uxqtest;

namespace {

// Frame size of the lossless videos built from LongFrame and of the other video; the saved
// record's Width and Height are checked against it.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// At kFps frames per second, second s of the long video starts at frame s * kFps, so the cut's
// first frame is 5 * 25 = 125.
constexpr int kFps = 25;
constexpr int kLongSeconds = 12;
constexpr int kCutSecond = 5;   // where the cut begins inside the long video
constexpr int kCutSeconds = 4;
// Bytes of a fingerprint file besides the payload. The file opens with a four-byte little-endian
// payload size, and the payload follows it. A failed save writes exactly this many bytes, every
// one of them zero.
constexpr size_t kFileFixedBytes = 764;
// Written into outPos before each search, so a call that leaves outPos alone shows -777 instead of
// a value that looks like an answer.
constexpr int32_t kSentinel = -777;

// Counts the occurrences of part and resumes one unit after each hit, so overlapping ones count
// too: "aa" occurs 3 times in "aaaa". The tests use it to count the "Fingerprint created.\n"
// lines.
size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Frame i of the long video: a picture of its own for every frame, the
// seeds scattered so that no stretch of the video repeats another.
BgrImage LongFrame(int i) {
    // The product wraps modulo 2^32 before the remainder, so every seed stays below 1000003. Frame
    // 0 gets seed 0, and frame 1 gets 2654435761 % 1000003 = 427799.
    const uint32_t seed = static_cast<uint32_t>(i) * 2654435761u % 1000003u;
    return PatternImage(kWidth, kHeight, seed);
}

// Frames first to first + count - 1 of the long video, so a clip made from them shows exactly the
// pictures the long video shows at those indices.
std::vector<BgrImage> LongFrames(int first, int count) {
    std::vector<BgrImage> frames;
    for (int i = first; i < first + count; ++i) frames.push_back(LongFrame(i));
    return frames;
}

// The videos every test uses, made once per process.
struct Videos {
    std::string longVideo;   // kLongSeconds of lossless frames
    std::string cut;         // frames of seconds kCutSecond .. +kCutSeconds, lossless
    std::string reencoded;   // the same stretch cut by ffmpeg, smaller, H.264
    std::string other;       // lossless frames that occur nowhere in the long video
    std::string longNamed;   // the cut at a path of more than 255 units
    std::string wav;         // a file without a video stream
    std::string undecodable; // a video whose codec the frame source does not know
    std::string missing;     // no such file
};

// A function-local static built by the lambda on first use, so every test in the process shares
// one set of files, written once. A failed EXPECT inside the lambda is reported in whichever suite
// setup or test first called it.
const Videos &TestVideos() {
    static const Videos videos = [] {
        Videos v;
        v.longVideo = ScratchPath("long.mkv");
        v.cut = ScratchPath("cut.mkv");
        v.reencoded = ScratchPath("cut_reencoded.mp4");
        v.other = ScratchPath("other.mkv");
        v.wav = ScratchPath("silence.wav");
        v.undecodable = ScratchPath("undecodable.avi");
        v.missing = ScratchPath("missing.mkv");
        // The name adds 120 + 1 + 140 + 4 = 265 units after the scratch directory, so longNamed is
        // over 255 units whatever the directory's own length. The intermediate directory has to
        // exist before the write.
        const std::string deep = ScratchPath(std::string(120, 'd'));
        std::filesystem::create_directories(deep);
        v.longNamed = deep + "/" + std::string(140, 'v') + ".mkv";

        EXPECT_TRUE(WriteVideo(v.longVideo, LongFrames(0, kLongSeconds * kFps)));
        // Frames 125 to 224, the pictures of seconds 5 to 8 of the long video; this is why a
        // lossless search finds the cut at kCutSecond.
        EXPECT_TRUE(WriteVideo(v.cut, LongFrames(kCutSecond * kFps, kCutSeconds * kFps)));
        // The same frames again under the long name: a readable video that fails only because of
        // its name's length.
        EXPECT_TRUE(WriteVideo(v.longNamed, LongFrames(kCutSecond * kFps, kCutSeconds * kFps)));
        std::vector<BgrImage> other;
        // Seeds 7000001 + 13 i all lie above the largest LongFrame seed, 1000002, so none of these
        // pictures occurs in the long video.
        for (int i = 0; i < kCutSeconds * kFps; ++i) other.push_back(PatternImage(kWidth, kHeight, 7000001 + 13 * i));
        EXPECT_TRUE(WriteVideo(v.other, other));
        // ffmpeg seeks to second kCutSecond of the long video, keeps kCutSeconds, scales to 48 x
        // 36 and encodes lossy H.264 at 400 kbit/s. The result is the same stretch, but its frames
        // are no longer bit-identical.
        EXPECT_TRUE(RunFfmpeg({"-ss", std::to_string(kCutSecond), "-i", v.longVideo, "-t",
                               std::to_string(kCutSeconds), "-vf", "scale=48:36", "-c:v", "libx264",
                               "-b:v", "400k", "-pix_fmt", "yuv420p", v.reencoded}));
        EXPECT_TRUE(WriteWav(v.wav, 1000));
        VideoOptions options;
        options.extraOutputArgs = {"-f", "avi"};
        // An AVI of two 8 x 8 frames. It is patched below so that the frame source no longer knows
        // its codec.
        EXPECT_TRUE(WriteVideo(v.undecodable, {PatternImage(8, 8, 1), PatternImage(8, 8, 2)}, options));
        std::vector<uint8_t> bytes = ReadBytes(v.undecodable);
        // Every four-byte run equal to "FFV1" is overwritten in place. The bound i + 4 <= size
        // keeps memcmp inside the buffer, and a file with no such run is written back unchanged.
        for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
            if (std::memcmp(&bytes[i], "FFV1", 4) == 0) std::memcpy(&bytes[i], "QZ9X", 4);
        }
        EXPECT_TRUE(WriteBytes(v.undecodable, bytes));
        return v;
    }();
    return videos;
}

// Sets the C locale's character handling for one test.
class ScopedLocale {
public:
    // setlocale with a null name only queries. Its result is copied into a std::string because the
    // next setlocale call may overwrite the buffer it points to. ok_ stays false when the named
    // locale is not installed, and the tests then skip.
    explicit ScopedLocale(const char *name) {
        previous_ = std::setlocale(LC_ALL, nullptr);
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    // Restores the saved locale when the test returns or skips, so later tests see the earlier
    // character handling.
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

struct SaveResult {
    const char16_t *message;
    std::string output;
};

// Captures standard output around the wide save so tests can compare its progress lines; a null
// message means success.
SaveResult Save(const std::string &video, const std::string &fingerprintFile) {
    ::testing::internal::CaptureStdout();
    const char16_t *message = UXQSearch_GetFingerprintForVideoFileAndSave(
        ToUtf16(video).c_str(), ToUtf16(fingerprintFile).c_str());
    return {message, ::testing::internal::GetCapturedStdout()};
}

struct SearchResult {
    int32_t position;
    int32_t stored;
    std::string output;
};

// outPos starts at kSentinel so the test can see whether the call wrote it; output holds what
// fingerprinting the two files printed.
SearchResult SearchFiles(const std::string &fragment, const std::string &video, int32_t maxDiff) {
    int32_t stored = kSentinel;
    ::testing::internal::CaptureStdout();
    const int32_t position = UXQSearch_SearchOneFileInAnother(
        ToUtf16(fragment).c_str(), ToUtf16(video).c_str(), maxDiff, &stored);
    return {position, stored, ::testing::internal::GetCapturedStdout()};
}

// The fingerprint-file form runs without capturing standard output, so output stays empty.
SearchResult SearchSignatures(const std::string &fragment, const std::string &video,
                              int32_t maxDiff) {
    int32_t stored = kSentinel;
    const int32_t position = UXQSearch_SearchOneSignatureFileInAnother(
        ToUtf16(fragment).c_str(), ToUtf16(video).c_str(), maxDiff, &stored);
    return {position, stored, ""};
}

SearchResult SearchSignaturesNarrow(const char *fragment, const char *video, int32_t maxDiff) {
    int32_t stored = kSentinel;
    const int32_t position =
        UXQSearch_SearchOneSignatureFileInAnotherA(fragment, video, maxDiff, &stored);
    return {position, stored, ""};
}

// The search fingerprint that the search extraction makes of a file named
// the way the composites name it, and the lines it prints.
UXQFingerPrint ExtractedFingerprint(const std::string &video, std::string &output) {
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    // The source is zeroed and then filled from the file name alone, so the extraction gets a
    // source built from the name, as in the composites. The caller owns fingerprint.Data and must
    // free it.
    EXPECT_EQ(UXQFillSource(ToUtf16(video).c_str(), &source), 0);
    UXQFingerPrint fingerprint = {};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(UXQSearch_GetFingerprintForVideoFile(source, &fingerprint), nullptr);
    output = ::testing::internal::GetCapturedStdout();
    return fingerprint;
}

// Reads little-endian: the bytes 60 04 00 00 (hex) give 0x460 = 1120, the payload size of one
// second.
uint32_t LoadLe32(const std::vector<uint8_t> &bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Bytes that tell whether a call replaced a file.
const std::vector<uint8_t> kJunk(2000, 0x5A);

class Composite : public ::testing::Test {
protected:
    // Builds the videos before the first test; each fixture's v refers to that same static set.
    static void SetUpTestSuite() { TestVideos(); }
    const Videos &v = TestVideos();
};

// ---------------------------------------------------------------------------
// Fingerprint and save

TEST_F(Composite, SaveWritesTheSearchFingerprintOfTheVideo) {
    const std::string file = ScratchPath("save_long.fp");
    ASSERT_TRUE(WriteBytes(file, kJunk));  // replaced
    const SaveResult result = Save(v.longVideo, file);
    ASSERT_EQ(result.message, nullptr) << Narrow(result.message);
    // rfind with start 0 can match only at the beginning, so this checks that the output opens
    // with the first progress line.
    EXPECT_EQ(result.output.rfind("Processing: 1% \n", 0), 0u);

    FrameSourceInfo info;
    ASSERT_EQ(FFReadInfo(ToUtf16(v.longVideo).c_str(), &info), 0);
    // One 1120-byte block per whole second of duration. The scripted source's duration of 1200
    // gives 1200 / 1000 = 1 block, the 1120 bytes the scripted test below expects.
    const int32_t dataSize = static_cast<int32_t>(info.Duration / 1000) * 1120;
    const std::vector<uint8_t> bytes = ReadBytes(file);
    // The file is the fixed part plus the payload, and its first four bytes repeat the payload
    // size.
    ASSERT_EQ(bytes.size(), kFileFixedBytes + static_cast<size_t>(dataSize));
    EXPECT_EQ(LoadLe32(bytes, 0), static_cast<uint32_t>(dataSize));

    UXQFingerPrint loaded = {};
    ASSERT_EQ(UXQFingerprintLoad(&loaded, ToUtf16(file).c_str()), 0);
    std::string lines;
    UXQFingerPrint expected = ExtractedFingerprint(v.longVideo, lines);
    // The save prints exactly the lines the search extraction prints on its own.
    EXPECT_EQ(result.output, lines);
    ASSERT_EQ(loaded.DataSize, dataSize);
    ASSERT_EQ(expected.DataSize, dataSize);
    EXPECT_EQ(std::memcmp(loaded.Data, expected.Data, static_cast<size_t>(dataSize)), 0);
    EXPECT_EQ(loaded.Duration, info.Duration);
    EXPECT_EQ(loaded.FileDuration, info.Duration);
    const std::u16string name = ToUtf16(v.longVideo);
    EXPECT_EQ(std::u16string(loaded.SourceFilename), name);
    // SourceFilename holds 256 units, and every unit after the name must be zero.
    for (size_t i = name.size(); i < 256; ++i) ASSERT_EQ(loaded.SourceFilename[i], 0) << i;
    for (uint8_t byte : loaded.Reserved) ASSERT_EQ(byte, 0);
    EXPECT_EQ(loaded.Width, kWidth);
    EXPECT_EQ(loaded.Height, kHeight);
    EXPECT_EQ(loaded.FrameRate, static_cast<double>(info.FrameRate));
    // The top four bits of Data3 hold a GUID's version, which is 4 for a randomly generated one.
    EXPECT_EQ(loaded.ID.Data3 >> 12, 4);  // a new GUID, not the zeroed record's
    std::free(loaded.Data);
    std::free(expected.Data);
}

struct SaveFailureCase {
    const char *name;
    // A pointer to a member of Videos, because the case list is built before TestVideos has made
    // any file; the test resolves it with v.*c.video.
    std::string Videos::*video;
    const char16_t *message;
};

class SaveFailures : public Composite, public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SaveFailures, WriteTheEmptyRecord) {
    const SaveFailureCase &c = GetParam();
    const std::string file = ScratchPath(std::string("save_") + c.name + ".fp");
    ASSERT_TRUE(WriteBytes(file, kJunk));  // replaced also on failure
    const SaveResult result = Save(v.*c.video, file);
    EXPECT_EQ(Text(result.message), Text(c.message));
    EXPECT_EQ(result.output, "");
    // On each of these failures the file becomes the fixed part with every byte zero: payload size
    // 0 and a zeroed record.
    EXPECT_EQ(ReadBytes(file), std::vector<uint8_t>(kFileFixedBytes, 0));

    UXQFingerPrint loaded;
    // Filled with 0xA5 first, so a field the load failed to set could not read as 0 by chance.
    std::memset(&loaded, 0xA5, sizeof loaded);
    ASSERT_EQ(UXQFingerprintLoad(&loaded, ToUtf16(file).c_str()), 0);
    EXPECT_EQ(loaded.DataSize, 0);
    EXPECT_EQ(loaded.Duration, 0);
    std::free(loaded.Data);
}

INSTANTIATE_TEST_SUITE_P(
    Videos, SaveFailures,
    ::testing::Values(
        SaveFailureCase{"missing", &Videos::missing, u"Video stream duration is 0."},
        SaveFailureCase{"no_video_stream", &Videos::wav, u"Video stream duration is 0."},
        // The fill cannot take a name of 256 units or more, so the record
        // stays zero, although the file is a readable video.
        SaveFailureCase{"name_too_long", &Videos::longNamed, u"Video stream duration is 0."},
        SaveFailureCase{"undecodable", &Videos::undecodable, u"Unable to read source file."}),
    [](const ::testing::TestParamInfo<SaveFailureCase> &info) { return std::string(info.param.name); });

TEST_F(Composite, SaveRefusesNullNamesWithoutTouchingAFile) {
    const std::string file = ScratchPath("save_null.fp");
    ASSERT_TRUE(WriteBytes(file, kJunk));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Text(UXQSearch_GetFingerprintForVideoFileAndSave(nullptr, ToUtf16(file).c_str())),
              u"Unable to read source file info.");
    EXPECT_EQ(Text(UXQSearch_GetFingerprintForVideoFileAndSave(ToUtf16(v.cut).c_str(), nullptr)),
              u"Unable to read source file info.");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadBytes(file), kJunk);
}

// The frame source calls of one save, with a scripted frame source.
TEST_F(Composite, SaveAsksTheFrameSourceOnceForTheFillAndOnceForTheExtraction) {
    // readInfoCalls and openCalls are the frame source calls expected; emptyFile says whether the
    // save must leave only the 764 zero bytes.
    struct Case {
        const char *name;
        void (*script)(FakeFrameSource &);
        const char16_t *message;
        int readInfoCalls;
        int openCalls;
        bool emptyFile;
    };
    // A readable file has its information read twice, once for the fill and once for the
    // extraction, and one reader opened. A failing fill stops the save after one read. A stride of
    // 0 fails after both reads and the open, and still writes the empty record.
    const Case cases[] = {
        {"readable", [](FakeFrameSource &) {}, nullptr, 2, 1, false},
        {"unreadable", [](FakeFrameSource &f) { f.infoStatus = 5; }, u"Video stream duration is 0.",
         1, 0, true},
        {"no video stream", [](FakeFrameSource &f) { f.info.VideoStreamCount = 0; },
         u"Video stream duration is 0.", 1, 0, true},
        {"zero duration", [](FakeFrameSource &f) { f.info.Duration = 0; },
         u"Video stream duration is 0.", 1, 0, true},
        {"stride", [](FakeFrameSource &f) { f.stride = 0; }, u"Stride is 0.", 2, 1, true},
    };
    const std::string file = ScratchPath("save_scripted.fp");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is replaced whole for each case, so its call counters restart at zero before
        // the script changes it.
        Fake() = FakeFrameSource::Uniform(4, 4, 30, 100, 40, 1200);
        c.script(Fake());
        ASSERT_TRUE(WriteBytes(file, kJunk));
        ::testing::internal::CaptureStdout();
        const char16_t *message = uxq::FingerprintVideoFileAndSave(FakeFunctions(), u"scripted.mkv",
                                                                   ToUtf16(file).c_str());
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(Text(message), Text(c.message));
        EXPECT_EQ(Fake().readInfoCalls, c.readInfoCalls);
        EXPECT_EQ(Fake().openCalls, c.openCalls);
        // Each opened reader must be closed: closes equal opens, including 0 when none was opened.
        EXPECT_EQ(Fake().closeCalls, c.openCalls);
        const std::vector<uint8_t> bytes = ReadBytes(file);
        if (c.emptyFile) {
            EXPECT_EQ(bytes, std::vector<uint8_t>(kFileFixedBytes, 0));
        } else {
            ASSERT_EQ(bytes.size(), kFileFixedBytes + 1120);
            EXPECT_EQ(LoadLe32(bytes, 0), 1120u);
        }
    }

    // A name the fill cannot take never reaches the frame source.
    Fake() = FakeFrameSource::Uniform(4, 4, 30, 100, 40, 1200);
    // 256 units plus the terminator, one unit past the longest name the fill takes.
    std::vector<char16_t> tooLong(256, u'x');
    tooLong.push_back(0);
    EXPECT_EQ(Text(uxq::FingerprintVideoFileAndSave(FakeFunctions(), tooLong.data(),
                                                    ToUtf16(file).c_str())),
              u"Video stream duration is 0.");
    EXPECT_EQ(Fake().readInfoCalls, 0);
    EXPECT_EQ(ReadBytes(file), std::vector<uint8_t>(kFileFixedBytes, 0));
}

// Bytes of the GUID inside a fingerprint file of that payload size: random,
// so left out when two files are compared.
std::vector<uint8_t> WithoutId(std::vector<uint8_t> bytes) {
    // A file shorter than the fixed part has no GUID at this place and is returned as it is.
    if (bytes.size() < kFileFixedBytes) return bytes;
    // The GUID starts 8 bytes after the payload. With a 1120-byte payload the file has 1884 bytes,
    // and bytes 1132 to 1147 are zeroed.
    const size_t at = 4 + (bytes.size() - kFileFixedBytes) + 8;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + 16), 0);
    return bytes;
}

TEST_F(Composite, NarrowSaveAnswersAsTheWideOne) {
    // The narrow forms are tested under a UTF-8 C locale; where none is installed the test is
    // skipped.
    const ScopedLocale locale("C.UTF-8");
    if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    // Names outside ASCII, in UTF-8.
    const std::string video = ScratchPath("vid\xC3\xA9o_\xE6\x98\xA0.mkv");
    // A copy of the cut under a non-ASCII name, so both forms fingerprint the same frames.
    std::filesystem::copy_file(v.cut, video, std::filesystem::copy_options::overwrite_existing);
    const std::string wideFile = ScratchPath("narrow_wide.fp");
    const std::string narrowFile = ScratchPath("narrow_\xC3\xBC.fp");

    ASSERT_EQ(Save(video, wideFile).message, nullptr);
    ::testing::internal::CaptureStdout();
    char *success = UXQSearch_GetFingerprintForVideoFileAndSaveA(video.c_str(), narrowFile.c_str());
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(success, nullptr);
    EXPECT_EQ(Count(output, "Fingerprint created.\n"), 1u);
    const std::vector<uint8_t> narrowBytes = ReadBytes(narrowFile);
    ASSERT_GT(narrowBytes.size(), kFileFixedBytes);
    // Each save gets its own GUID, so both files are compared with it zeroed. Everything else, the
    // name field included, must match byte for byte.
    EXPECT_EQ(WithoutId(narrowBytes), WithoutId(ReadBytes(wideFile)));

    // Failing calls: a new block each time, with the message as narrow text.
    ::testing::internal::CaptureStdout();
    char *first = UXQSearch_GetFingerprintForVideoFileAndSaveA(v.missing.c_str(), narrowFile.c_str());
    char *second = UXQSearch_GetFingerprintForVideoFileAndSaveA(v.missing.c_str(), narrowFile.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each failure returns a separately allocated copy of the message, so two calls give two
    // pointers, each freed by the caller.
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, "Video stream duration is 0.");
    EXPECT_STREQ(second, "Video stream duration is 0.");
    EXPECT_EQ(ReadBytes(narrowFile), std::vector<uint8_t>(kFileFixedBytes, 0));
    std::free(first);
    std::free(second);

    // The narrow form fails on an over-long name just as the wide one does.
    char *tooLong = UXQSearch_GetFingerprintForVideoFileAndSaveA(v.longNamed.c_str(), narrowFile.c_str());
    ASSERT_NE(tooLong, nullptr);
    EXPECT_STREQ(tooLong, "Video stream duration is 0.");
    std::free(tooLong);
}

TEST_F(Composite, NarrowSaveRefusesNamesItCannotConvert) {
    const ScopedLocale locale("C.UTF-8");
    if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    const std::string file = ScratchPath("narrow_refused.fp");
    // The bytes 0xFF and 0xFE never occur in UTF-8, so this name cannot be converted.
    const std::string invalid = ScratchPath("bad_\xFF\xFE.fp");  // not UTF-8
    ASSERT_TRUE(WriteBytes(file, kJunk));
    const struct {
        const char *name;
        const char *video;
        const char *fingerprint;
    } cases[] = {
        {"video name not convertible", invalid.c_str(), file.c_str()},
        {"file name not convertible", v.cut.c_str(), invalid.c_str()},
        {"video name NULL", nullptr, file.c_str()},
        {"file name NULL", v.cut.c_str(), nullptr},
    };
    // Each refused call prints nothing, leaves the junk file untouched and creates no file under
    // the unconvertible name.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        char *message = UXQSearch_GetFingerprintForVideoFileAndSaveA(c.video, c.fingerprint);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, "Unable to read source file info.");
        std::free(message);
        EXPECT_EQ(ReadBytes(file), kJunk);
        EXPECT_FALSE(FileExists(invalid));
    }
}

// ---------------------------------------------------------------------------
// One-call searches on video files

TEST_F(Composite, SameFileTwiceIsFoundAtSecondZero) {
    // A file against itself scores 0. A match is reported only when its score is below maxDiff, so
    // any threshold from 1 up finds second 0.
    for (int32_t maxDiff : {1, 1000, INT32_MAX}) {
        const SearchResult r = SearchFiles(v.cut, v.cut, maxDiff);
        EXPECT_EQ(r.position, 0) << maxDiff;
        EXPECT_EQ(r.stored, 0) << maxDiff;
        // Both names are fingerprinted even when they name the same file, so two "Fingerprint
        // created." lines appear.
        EXPECT_EQ(Count(r.output, "Fingerprint created.\n"), 2u);
    }
    // Scores are never negative: a threshold of 0 or less finds nothing.
    for (int32_t maxDiff : {0, -5}) {
        const SearchResult r = SearchFiles(v.cut, v.cut, maxDiff);
        // Not found is reported as INT32_MAX, both as the return value and in outPos.
        EXPECT_EQ(r.position, INT32_MAX) << maxDiff;
        EXPECT_EQ(r.stored, INT32_MAX) << maxDiff;
    }
}

TEST_F(Composite, CutIsFoundAtItsSecond) {
    // Threshold 1 accepts only a score of 0, which the lossless cut reaches at second 5.
    const SearchResult exact = SearchFiles(v.cut, v.longVideo, 1);
    EXPECT_EQ(exact.position, kCutSecond);
    EXPECT_EQ(exact.stored, kCutSecond);
    // Smaller and lossy: close, not equal, and still far closer than frames
    // that occur nowhere in the video.
    const SearchResult reencoded = SearchFiles(v.reencoded, v.longVideo, 300);
    EXPECT_EQ(reencoded.position, kCutSecond);
    EXPECT_EQ(reencoded.stored, kCutSecond);
    // The reencoded cut's best score is at least 1, so threshold 1 rejects it.
    EXPECT_EQ(SearchFiles(v.reencoded, v.longVideo, 1).position, INT32_MAX);
    // Frames found nowhere in the long video score at least 300, the threshold the reencoded cut
    // got under.
    EXPECT_EQ(SearchFiles(v.other, v.longVideo, 300).position, INT32_MAX);
}

TEST_F(Composite, AFileThatCannotBeFingerprintedIsNotFound) {
    // The other file is still fingerprinted, with its lines.
    const struct {
        const char *name;
        std::string fragment;
        std::string video;
    } cases[] = {
        {"fragment missing", v.missing, v.cut},
        {"video missing", v.cut, v.missing},
        {"fragment without a video stream", v.wav, v.cut},
        {"fragment name too long", v.longNamed, v.cut},
        {"video undecodable", v.cut, v.undecodable},
    };
    // Whichever file fails, the other is still fingerprinted once, so exactly one line appears and
    // nothing is found.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SearchResult r = SearchFiles(c.fragment, c.video, INT32_MAX);
        EXPECT_EQ(r.position, INT32_MAX);
        EXPECT_EQ(r.stored, INT32_MAX);
        EXPECT_EQ(Count(r.output, "Fingerprint created.\n"), 1u);
    }
}

TEST_F(Composite, SearchesRefuseNullNamesAndLeaveANullOutPos) {
    const std::u16string cut = ToUtf16(v.cut);
    int32_t stored = kSentinel;
    ::testing::internal::CaptureStdout();
    // A null name stops the call before any fingerprinting, and outPos still receives INT32_MAX.
    EXPECT_EQ(UXQSearch_SearchOneFileInAnother(nullptr, cut.c_str(), 1, &stored), INT32_MAX);
    EXPECT_EQ(stored, INT32_MAX);
    stored = kSentinel;
    EXPECT_EQ(UXQSearch_SearchOneFileInAnother(cut.c_str(), nullptr, 1, &stored), INT32_MAX);
    EXPECT_EQ(stored, INT32_MAX);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // nothing fingerprinted

    stored = kSentinel;
    // The fingerprint-file forms, wide and narrow, treat a null name the same way.
    EXPECT_EQ(UXQSearch_SearchOneSignatureFileInAnother(nullptr, cut.c_str(), 1, &stored), INT32_MAX);
    EXPECT_EQ(stored, INT32_MAX);
    stored = kSentinel;
    EXPECT_EQ(UXQSearch_SearchOneSignatureFileInAnotherA(v.cut.c_str(), nullptr, 1, &stored),
              INT32_MAX);
    EXPECT_EQ(stored, INT32_MAX);

    // Without outPos the result is still returned.
    ::testing::internal::CaptureStdout();
    // A null outPos is accepted; position 0 still comes back as the return value.
    EXPECT_EQ(UXQSearch_SearchOneFileInAnother(cut.c_str(), cut.c_str(), 1, nullptr), 0);
    ::testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------
// One-call searches on fingerprint files

struct Pair {
    const char *name;
    // Pointers to members of Videos, resolved in each test, since the pairs are built before the
    // videos exist.
    std::string Videos::*fragment;
    std::string Videos::*video;
};

class SignatureSearch : public Composite, public ::testing::WithParamInterface<Pair> {};

// The fingerprint files carry the payloads unchanged, so the search answers
// on them what it answers on the video files, for every threshold; the
// narrow form answers the same again.
TEST_P(SignatureSearch, AnswersAsTheVideoFilesDo) {
    const Pair &p = GetParam();
    const std::string fragmentVideo = v.*p.fragment;
    const std::string longVideo = v.*p.video;
    const std::string fragmentFile = ScratchPath(std::string(p.name) + "_fragment.fp");
    const std::string videoFile = ScratchPath(std::string(p.name) + "_video.fp");
    // Both video files are saved first; the saved files feed the fingerprint-file searches.
    ASSERT_EQ(Save(fragmentVideo, fragmentFile).message, nullptr);
    ASSERT_EQ(Save(longVideo, videoFile).message, nullptr);

    // The best score, to try thresholds on both sides of it.
    UXQFingerPrint fragment = {}, video = {};
    ASSERT_EQ(UXQFingerprintLoad(&fragment, ToUtf16(fragmentFile).c_str()), 0);
    ASSERT_EQ(UXQFingerprintLoad(&video, ToUtf16(videoFile).c_str()), 0);
    double best = 0.0;
    // Search2 fills best with the score of the best position. The loop below checks that a maxDiff
    // above it finds the fragment and a maxDiff at or below it does not.
    UXQSearch_Search2(&fragment, 0, &video, 0, &best, INT32_MAX);
    std::free(fragment.Data);
    std::free(video.Data);
    // edge truncates best. If best were 57.3, edge 57 would find nothing and edge + 1 = 58 would
    // find the fragment. For the cut in the long video best is 0, so edge 0 finds nothing and 1
    // finds it.
    const int32_t edge = static_cast<int32_t>(best);

    for (int32_t maxDiff : {0, 1, edge, edge + 1, 100000}) {
        SCOPED_TRACE(maxDiff);
        const SearchResult files = SearchFiles(fragmentVideo, longVideo, maxDiff);
        const SearchResult signatures = SearchSignatures(fragmentFile, videoFile, maxDiff);
        const SearchResult narrow =
            SearchSignaturesNarrow(fragmentFile.c_str(), videoFile.c_str(), maxDiff);
        EXPECT_EQ(signatures.position, files.position);
        // The video-file search writes into outPos what it returns, and the other forms must write
        // that same value.
        EXPECT_EQ(signatures.stored, files.position);
        EXPECT_EQ(files.stored, files.position);
        EXPECT_EQ(narrow.position, files.position);
        EXPECT_EQ(narrow.stored, files.position);
        if (maxDiff > best) {
            EXPECT_NE(files.position, INT32_MAX);
        } else {
            EXPECT_EQ(files.position, INT32_MAX);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Videos, SignatureSearch,
    ::testing::Values(Pair{"cut_in_long", &Videos::cut, &Videos::longVideo},
                      Pair{"reencoded_in_long", &Videos::reencoded, &Videos::longVideo},
                      Pair{"other_in_long", &Videos::other, &Videos::longVideo},
                      Pair{"long_in_cut", &Videos::longVideo, &Videos::cut}),
    [](const ::testing::TestParamInfo<Pair> &info) { return std::string(info.param.name); });

TEST_F(Composite, UnreadableFingerprintFilesAreNotFound) {
    const std::string good = ScratchPath("unreadable_good.fp");
    ASSERT_EQ(Save(v.cut, good).message, nullptr);
    std::vector<uint8_t> bytes = ReadBytes(good);
    const std::string truncated = ScratchPath("unreadable_truncated.fp");
    // One byte short of a whole file, which the search must treat as unreadable.
    ASSERT_TRUE(WriteBytes(truncated, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)));
    const std::string empty = ScratchPath("unreadable_empty.fp");
    // A failed save leaves the empty record, so this file exists but carries no payload.
    ASSERT_EQ(Text(Save(v.missing, empty).message), u"Video stream duration is 0.");

    // The good file finds itself at 0, so each failure below comes from the bad file alone.
    ASSERT_EQ(SearchSignatures(good, good, 1).position, 0);
    // A missing file, a truncated one, an empty record and a directory are each tried as fragment
    // and as video.
    for (const std::string &bad : {v.missing, truncated, empty, ScratchDir()}) {
        SCOPED_TRACE(bad);
        const SearchResult a = SearchSignatures(bad, good, INT32_MAX);
        EXPECT_EQ(a.position, INT32_MAX);
        EXPECT_EQ(a.stored, INT32_MAX);
        const SearchResult b = SearchSignatures(good, bad, INT32_MAX);
        EXPECT_EQ(b.position, INT32_MAX);
        EXPECT_EQ(b.stored, INT32_MAX);
    }
}

TEST_F(Composite, NarrowSignatureSearchConvertsTheNames) {
    const ScopedLocale locale("C.UTF-8");
    if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    // Fingerprint files under non-ASCII UTF-8 names, saved through the wide form.
    const std::string fragmentFile = ScratchPath("fragment_\xC3\xA9.fp");
    const std::string videoFile = ScratchPath("video_\xE6\x98\xA0.fp");
    ASSERT_EQ(Save(v.cut, fragmentFile).message, nullptr);
    ASSERT_EQ(Save(v.longVideo, videoFile).message, nullptr);

    SearchResult r = SearchSignaturesNarrow(fragmentFile.c_str(), videoFile.c_str(), 1);
    EXPECT_EQ(r.position, kCutSecond);
    EXPECT_EQ(r.stored, kCutSecond);
    // The wide fingerprint-file form finds the same second on the same files.
    EXPECT_EQ(SearchSignatures(fragmentFile, videoFile, 1).position, kCutSecond);

    // A name the conversion rejects: not found, outPos written.
    const std::string invalid = fragmentFile + "\xFF";
    r = SearchSignaturesNarrow(invalid.c_str(), videoFile.c_str(), 1);
    EXPECT_EQ(r.position, INT32_MAX);
    EXPECT_EQ(r.stored, INT32_MAX);
    r = SearchSignaturesNarrow(fragmentFile.c_str(), invalid.c_str(), 1);
    EXPECT_EQ(r.position, INT32_MAX);
    EXPECT_EQ(r.stored, INT32_MAX);
}

}  // namespace

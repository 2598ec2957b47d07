// Search extraction alone: progress lines, ignore areas and the debug
// bitmap, and what a run leaves behind. What it shares with the compare
// extraction is in extraction_shared_test.cpp.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

Clip SearchClip(const std::string &name, int count) {
    return MakeClip(name, count, kSearchExtraction.seedStep, kSearchExtraction.seedFirst);
}

using SearchExtraction = InOwnDirectory;

TEST_F(SearchExtraction, ProgressLinesFollowTheFramesOfALongerClip) {
    const Clip clip = SearchClip("long", 150);  // 6 s
    // The expected lines are derived from the times that are actually fetched and the clip's
    // duration, using the same rule the cases below spell out.
    const std::string expected = ExpectedProgress(FetchedTimes(clip.times), clip.info.Duration);
    // Spot checks of the rule on this clip.
    EXPECT_EQ(expected.rfind("Processing: 1% \n", 0), 0u);
    EXPECT_EQ(expected.find("Processing: 0%"), std::string::npos);
    UXQFingerPrint fingerprint = {};
    const Result result = Extract(kSearchExtraction, SourceFor(clip.path, 0, 6000), &fingerprint);
    ASSERT_EQ(result.message, nullptr);
    // The final line follows every progress line.
    EXPECT_EQ(result.output, expected + "Fingerprint created.\n");
    std::free(fingerprint.Data);
}

// Steps with a scripted frame source: conditions a real file does not give.
class SearchExtractionScripted : public ScriptedExtraction {
protected:
    // Selects the search extraction's side of the scripted fixture.
    SearchExtractionScripted() : ScriptedExtraction(kSearchExtraction.scriptedSide) {}
};

struct ProgressCase {
    const char *name;
    int64_t duration;
    std::vector<int64_t> times;  // of the frames
    // Whether the fetch that ends the stream reports a time of its own, given by endTimestamp.
    bool endSetsTimestamp;
    int64_t endTimestamp;
    std::string expected;
};

TEST_F(SearchExtractionScripted, ProgressLines) {
    std::vector<int64_t> every40ms;
    // Eleven frames from 0 to 400 ms: the 120 and 160 ms fetches still give 1, and 200, 280 and
    // 400 ms first reach 2, 3 and 4, so each value is printed once.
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
            // 4 x 4 pixels at three bytes each.
            frame.bytes.assign(48, 7);
            frame.timestamp = t;
            Fake().frames.push_back(frame);
        }
        Fake().endSetsTimestamp = c.endSetsTimestamp;
        Fake().endTimestamp = c.endTimestamp;
        UXQFingerPrint fingerprint = {};
        const Result result = ExtractFake(kSearchExtraction, source_, &fingerprint);
        ASSERT_EQ(result.message, nullptr);
        EXPECT_EQ(result.output, c.expected + "Fingerprint created.\n");
        std::free(fingerprint.Data);
    }
}

uint32_t Le32(const std::vector<uint8_t> &b, size_t at) {
    // The top byte is widened to uint32 before the shift so the result does not pass through a
    // signed int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Checks the header for width x height and returns the pixel bytes.
std::vector<uint8_t> BitmapPixels(const std::vector<uint8_t> &file, int width, int height) {
    EXPECT_GE(file.size(), 54u);
    // Stops here on a short file rather than reading header fields past its end.
    if (file.size() < 54) return {};
    // For 4 x 3 pixels the image is 36 bytes and the file size field must read 90.
    const uint32_t image = static_cast<uint32_t>(width * height * 3);
    EXPECT_EQ(file[0], 0x42);
    EXPECT_EQ(file[1], 0x4D);
    EXPECT_EQ(Le32(file, 2), image + 54);
    EXPECT_EQ(Le16(file, 6), 0);
    EXPECT_EQ(Le16(file, 8), 0);
    EXPECT_EQ(Le32(file, 10), 54u);
    // A 40-byte info header, one plane, 24 bits a pixel and no compression, as in a standard
    // uncompressed bitmap.
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(Le32(file, 18)), width);
    EXPECT_EQ(static_cast<int32_t>(Le32(file, 22)), height);
    EXPECT_EQ(Le16(file, 26), 1);
    EXPECT_EQ(Le16(file, 28), 24);
    EXPECT_EQ(Le32(file, 30), 0u);
    EXPECT_EQ(Le32(file, 34), image);
    // Bytes 38 to 53, the resolution and colour-count fields, must all be zero.
    for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(Le32(file, at), 0u) << at;
    // Returns every byte after the header, so any extra or missing pixel bytes show up in the
    // caller's comparison.
    return std::vector<uint8_t>(file.begin() + 54, file.end());
}

TEST_F(SearchExtractionScripted, BitmapHoldsWholeRowsOfTheStride) {
    // Rows of 4 pixels, 17 bytes apart: the header counts 12 bytes a row,
    // the pixel data holds the buffer's whole rows.
    Fake() = FakeFrameSource::Uniform(4, 3, 0, 0, 40, 1000);
    Fake().stride = 17;
    FakeFrame frame;
    // Bytes 1 to 51, so each position is distinct and a misplaced byte is visible.
    for (int i = 0; i < 17 * 3; ++i) frame.bytes.push_back(static_cast<uint8_t>(i + 1));
    Fake().frames.push_back(frame);
    source_.IgnoredAreas[4] = {1, 1, 3, 2};  // row 1, columns 1 and 2
    UXQFingerPrint fingerprint = {};
    ASSERT_EQ(ExtractFake(kSearchExtraction, source_, &fingerprint).message, nullptr);
    const std::vector<uint8_t> pixels = BitmapPixels(ReadBytes("test.bmp"), 4, 3);
    std::vector<uint8_t> expected = frame.bytes;
    // Row 1 starts at byte 17; columns 1 and 2 are its bytes 3 to 8.
    std::fill(expected.begin() + 17 + 3, expected.begin() + 17 + 9, 0);
    EXPECT_EQ(pixels, expected);
    std::free(fingerprint.Data);
}

TEST_F(SearchExtractionScripted, AreasReachingOutsideTheFrameAreClipped) {
    // The frame buffer is exactly stride x height bytes; the address
    // sanitizer reports any write past it.
    Fake() = FakeFrameSource::Uniform(6, 5, 2, 200, 40, 1000);
    // Coordinates are clipped to the 6 x 5 frame, so this blanks columns 0 and 1 of every row.
    source_.IgnoredAreas[0] = {-100, -100, 2, 1000};   // left strip, all rows
    source_.IgnoredAreas[1] = {4, 3, 1000000, 1000000};  // bottom right corner
    source_.IgnoredAreas[2] = {5, 0, 2, 5};             // right below left: nothing
    source_.IgnoredAreas[3] = {0, 4, 6, 2};             // bottom above top: nothing
    source_.IgnoredAreas[4] = {7, 7, 9, 9};             // wholly outside: nothing
    UXQFingerPrint fingerprint = {};
    ASSERT_EQ(ExtractFake(kSearchExtraction, source_, &fingerprint).message, nullptr);
    const std::vector<uint8_t> pixels = BitmapPixels(ReadBytes("test.bmp"), 6, 5);
    ASSERT_EQ(pixels.size(), 90u);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Black where the left strip or the bottom right corner from column 4 and row 3 covers
            // the pixel; everything else keeps the fill value 200.
            const bool black = x < 2 || (x >= 4 && y >= 3);
            for (int k = 0; k < 3; ++k) {
                // Rows are 18 bytes, six pixels at three bytes each.
                EXPECT_EQ(pixels[y * 18 + x * 3 + k], black ? 0 : 200) << x << "," << y;
            }
        }
    }
    std::free(fingerprint.Data);
}

struct AreaCase {
    const char *name;
    std::vector<UXQRect> areas;  // the first slots of the ten; the rest zero
    // Whether test.bmp must exist after the run.
    bool bitmap;
};

class SearchExtractionAreas : public SearchExtraction,
                              public ::testing::WithParamInterface<AreaCase> {};

TEST_P(SearchExtractionAreas, BlankedFramesAreMeasuredAndWritten) {
    const AreaCase &c = GetParam();
    // Static, so the clip is made once and shared by every parameter.
    static const Clip clip = SearchClip("areas", 30);
    UXQFingerprintSource source = SourceFor(clip.path, 0, 1500);
    for (size_t i = 0; i < c.areas.size(); ++i) source.IgnoredAreas[i] = c.areas[i];
    UXQFingerPrint fingerprint = {};
    const Result result = Extract(kSearchExtraction, source, &fingerprint);
    ASSERT_EQ(result.message, nullptr);
    EXPECT_EQ(PayloadOf(fingerprint), SearchReferencePayload(clip.frames, clip.times, 1, c.areas));
    // Across the cases, empty slots and areas with only negative coordinates leave no bitmap,
    // while {0, 0, 0, 5} writes one though it blanks nothing.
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

// Five pixels make 15-byte rows; columns 2 and 3 are bytes 6 to 11.
TEST_F(SearchExtraction, SmallAreaZeroesBytes6To11OfRows1And2) {
    Fake() = FakeFrameSource::Uniform(5, 4, 1, 9, 40, 1000);
    UXQFingerprintSource source = SourceFor("x.mkv", 0, 1000);
    source.IgnoredAreas[0] = {2, 1, 4, 3};
    UXQFingerPrint fingerprint = {};
    ASSERT_EQ(ExtractFake(kSearchExtraction, source, &fingerprint).message, nullptr);
    const std::vector<uint8_t> pixels = BitmapPixels(ReadBytes("test.bmp"), 5, 4);
    ASSERT_EQ(pixels.size(), 60u);
    for (size_t i = 0; i < 60; ++i) {
        const size_t row = i / 15, byte = i % 15;
        const bool zero = (row == 1 || row == 2) && byte >= 6 && byte <= 11;
        EXPECT_EQ(pixels[i], zero ? 0 : 9) << "row " << row << " byte " << byte;
    }
    std::free(fingerprint.Data);
}

// Counts every entry, "." and ".." included; the same overhead is in each count, so comparing
// counts still works.
size_t CountEntries(const char *directory) {
    size_t count = 0;
    if (DIR *dir = opendir(directory)) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

TEST_F(SearchExtraction, ReleasesFilesAndDecoderThreads) {
    const Clip clip = SearchClip("release", 10);
    const UXQFingerprintSource source = SourceFor(clip.path, 0, 1000);
    UXQFingerPrint fingerprint = {};
    // The first run is left out of the counts, so anything set up once and then kept is not taken
    // for a leak.
    ASSERT_EQ(Extract(kSearchExtraction, source, &fingerprint).message, nullptr);  // warm up
    std::free(fingerprint.Data);
    const size_t files = CountEntries("/proc/self/fd");
    const size_t threads = CountEntries("/proc/self/task");
    // Twenty more runs, so anything left behind by each run would raise the counts.
    for (int i = 0; i < 20; ++i) {
        fingerprint = {};
        ASSERT_EQ(Extract(kSearchExtraction, source, &fingerprint).message, nullptr);
        std::free(fingerprint.Data);
    }
    EXPECT_EQ(CountEntries("/proc/self/fd"), files);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
}

}  // namespace

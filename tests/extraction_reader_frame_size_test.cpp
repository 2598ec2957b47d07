// The frame size that a reader reports, on a scripted frame source: both
// extractions size their frame buffer, blank, write the debug bitmap and
// accumulate by it, while the record keeps the stream information's facts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extraction/compare_extraction.h"
#include "extraction/search_extraction.h"
#include "support/fake_frame_source.h"
#include "support/capture.h"
#include "support/records.h"
#include "support/test_video.h"
#include "uxq.h"

using namespace uxqtest;

namespace {

using ExtractFunction = const char16_t *(*)(const uxq::FrameSourceFunctions &,
                                            const UXQFingerprintSource &, UXQFingerPrint *);

// Wraps the search extraction in the shared ExtractFunction signature so that it can sit in
// kExtractions beside the compare extraction, and each test runs once per kind.
const char16_t *ExtractSearch(const uxq::FrameSourceFunctions &frames,
                              const UXQFingerprintSource &source, UXQFingerPrint *fingerprint) {
    return uxq::ExtractSearchFingerprint(frames, source, fingerprint);
}

const char16_t *ExtractCompare(const uxq::FrameSourceFunctions &frames,
                               const UXQFingerprintSource &source, UXQFingerPrint *fingerprint) {
    return uxq::ExtractCompareFingerprint(frames, source, fingerprint);
}

// The payload that the host-fed accumulator gives for the frames.
std::vector<int32_t> SearchReference(const std::vector<FakeFrame> &frames, int32_t width,
                                     int32_t height, int32_t stride, int32_t seconds) {
    // Builds the expected search payload by feeding the frames straight to the accumulator with
    // the reader's width, height and stride, which the extraction must reproduce from its frame
    // source.
    UXQSearch search;
    UXQSearch_Init(seconds, &search);
    for (const FakeFrame &frame : frames) {
        UXQSearch_Process(frame.bytes.data(), width, height, stride,
                          static_cast<double>(frame.timestamp), &search);
    }
    int32_t size = 0;
    const int32_t *data = UXQSearch_Build(&size, &search);
    // The built size is counted in bytes, so size / 4 gives the number of int32 values; 400 bytes
    // give 100 values.
    std::vector<int32_t> payload(data, data + size / 4);
    // The payload has already been copied into the vector, so the result does not depend on the
    // accumulator once it is cleared.
    UXQSearch_Clear(&search);
    return payload;
}

// Mirrors SearchReference step for step with the compare accumulator, so the two table rows differ
// only in which API they call.
std::vector<int32_t> CompareReference(const std::vector<FakeFrame> &frames, int32_t width,
                                      int32_t height, int32_t stride, int32_t seconds) {
    UXQCompare compare;
    UXQCompare_Init(seconds, &compare);
    for (const FakeFrame &frame : frames) {
        UXQCompare_Process(frame.bytes.data(), width, height, stride,
                           static_cast<double>(frame.timestamp), &compare);
    }
    int32_t size = 0;
    const int32_t *data = UXQCompare_Build(&size, &compare);
    std::vector<int32_t> payload(data, data + size / 4);
    UXQCompare_Clear(&compare);
    return payload;
}

// One row of kExtractions: a label for SCOPED_TRACE, the extraction under test, and the host-fed
// reference that its payload must equal.
struct Extraction {
    const char *name;
    ExtractFunction extract;
    std::vector<int32_t> (*reference)(const std::vector<FakeFrame> &, int32_t, int32_t, int32_t,
                                      int32_t);
};

const Extraction kExtractions[] = {
    {"search", ExtractSearch, SearchReference},
    {"compare", ExtractCompare, CompareReference},
};

// Frames of varied bytes, `stride` x `height` each, 200 ms apart.
std::vector<FakeFrame> VariedFrames(int count, int32_t stride, int32_t height, uint32_t seed) {
    std::vector<FakeFrame> frames;
    // A linear congruential sequence whose top byte fills each pixel byte, so frames vary and a
    // wrong size or stride changes the payload; the same seed always gives the same frames.
    uint32_t state = seed;
    for (int i = 0; i < count; ++i) {
        FakeFrame frame;
        frame.bytes.resize(static_cast<size_t>(stride) * height);
        for (uint8_t &byte : frame.bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
        // Timestamps run 0, 200, 400 ms and so on; eight frames end at 1400 ms, inside the 2000 ms
        // StopTime.
        frame.timestamp = 200 * i;
        frames.push_back(frame);
    }
    return frames;
}

class ReaderFrameSize : public InOwnDirectory {
protected:
    void SetUp() override {
        InOwnDirectory::SetUp();
        // Zeroing the source leaves all ten ignored areas empty unless a test sets one.
        std::memset(&source_, 0, sizeof source_);
        // sizeof the literal includes its terminating zero, so the copied name stays terminated.
        std::memcpy(source_.Filename, u"scripted.mkv", sizeof u"scripted.mkv");
        source_.StopTime = 2000;
    }

    // A source whose stream information says infoWidth x infoHeight and
    // whose reader delivers frames of width x height, rows 3 x width apart.
    static void Script(int32_t infoWidth, int32_t infoHeight, int32_t width, int32_t height) {
        // Fake() is shared state that FakeFunctions() reads, so each Script call replaces the
        // whole scripted source before the next extraction.
        Fake() = FakeFrameSource::Uniform(infoWidth, infoHeight, 0, 0, 200, 2000);
        Fake().info.FrameRate = 12.5f;
        Fake().readerSizeSet = true;
        Fake().readerWidth = width;
        Fake().readerHeight = height;
        // Three bytes a pixel with no row padding: a width of 16 gives 48-byte rows.
        Fake().stride = 3 * width;
        // Seeding by width gives the two cases different frame bytes.
        Fake().frames = VariedFrames(8, 3 * width, height, static_cast<uint32_t>(width));
    }

    UXQFingerprintSource source_;
};

TEST_F(ReaderFrameSize, PayloadIsOfTheReadersFramesAndTheRecordOfTheStreamInformation) {
    struct Case {
        int32_t infoWidth, infoHeight, width, height;
    };
    // Larger frames than the information says (the compare accumulator
    // takes no frame of fewer than 64 pixels, so 4 x 4 would give an empty
    // payload), and smaller ones.
    const Case cases[] = {{4, 4, 16, 12}, {64, 48, 8, 8}};
    for (const Extraction &kind : kExtractions) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(c.width) + "x" +
                         std::to_string(c.height));
            Script(c.infoWidth, c.infoHeight, c.width, c.height);
            // The frames are kept before the run, so the reference is computed over exactly the
            // bytes that were scripted.
            const std::vector<FakeFrame> frames = Fake().frames;
            UXQFingerPrint fingerprint = {};
            const Result result =
                CaptureResult([&] { return kind.extract(FakeFunctions(), source_, &fingerprint); });
            ASSERT_EQ(result.message, nullptr) << Narrow(result.message);
            // The reader's frame size is asked for once per extraction, not once per frame.
            EXPECT_EQ(Fake().sizeQueries, 1);
            EXPECT_EQ(PayloadOf(fingerprint), kind.reference(frames, c.width, c.height, 3 * c.width, 2));
            // Guards against an all-zero payload, which could match a reference computed from the
            // same wrong input.
            EXPECT_NE(PayloadOf(fingerprint), std::vector<int32_t>(PayloadOf(fingerprint).size(), 0));
            // The record's width, height, rate and duration come from the stream information, not
            // from the reader's frame size.
            EXPECT_EQ(fingerprint.Width, c.infoWidth);
            EXPECT_EQ(fingerprint.Height, c.infoHeight);
            EXPECT_EQ(fingerprint.FrameRate, 12.5);
            EXPECT_EQ(fingerprint.Duration, 2000);
            std::free(fingerprint.Data);
        }
    }
}

TEST_F(ReaderFrameSize, AreasAndBitmapFollowTheReadersFrames) {
    // The information says 4 x 4; the frames are 8 x 6. An area on rows 4
    // and 5 lies inside the frames and is blanked; the bitmap is 8 x 6.
    Script(4, 4, 8, 6);
    // Areas read as left, top, right, bottom with the right and bottom edges excluded: this one
    // covers columns 1 and 2 of rows 4 and 5, which are bytes 3 to 8 of each 24-byte row.
    source_.IgnoredAreas[0] = {1, 4, 3, 6};
    source_.IgnoredAreas[1] = {6, 0, 100, 1};  // clipped at the frames' width
    std::vector<FakeFrame> blanked = Fake().frames;
    for (FakeFrame &frame : blanked) {
        // Row 4 starts at byte 96 and row 5 at byte 120; the second area clipped to columns 6 and
        // 7 of row 0 is bytes 18 to 23.
        for (int row = 4; row < 6; ++row) std::memset(&frame.bytes[row * 24 + 3], 0, 6);
        std::memset(&frame.bytes[18], 0, 6);
    }
    UXQFingerPrint fingerprint = {};
    const Result result =
        CaptureResult([&] { return ExtractSearch(FakeFunctions(), source_, &fingerprint); });
    ASSERT_EQ(result.message, nullptr) << Narrow(result.message);
    EXPECT_EQ(PayloadOf(fingerprint), SearchReference(blanked, 8, 6, 24, 2));
    EXPECT_EQ(fingerprint.Width, 4);
    EXPECT_EQ(fingerprint.Height, 4);

    const std::vector<uint8_t> bitmap = ReadBytes("test.bmp");
    // 54 header bytes plus 6 rows of 24 bytes, 198 in all.
    ASSERT_EQ(bitmap.size(), 54u + 24 * 6);
    // Both sizes fit in the low byte of their little-endian fields, so one byte is enough to check
    // each.
    EXPECT_EQ(bitmap[18], 8);  // biWidth
    EXPECT_EQ(bitmap[22], 6);  // biHeight
    // The bitmap holds the last frame as it was measured, with the blanked bytes already zero.
    EXPECT_EQ(std::vector<uint8_t>(bitmap.begin() + 54, bitmap.end()), blanked.back().bytes);
    std::free(fingerprint.Data);
}

TEST_F(ReaderFrameSize, UnusableReadersAreRefusedBeforeAnyFrame) {
    struct Case {
        const char *name;
        void (*script)(FakeFrameSource &);
        const char16_t *message;
    };
    // A failed or non-positive size query gives the read message; a stride too short for three
    // bytes a pixel, or never set, gives the allocation message.
    const Case cases[] = {
        {"size query fails", [](FakeFrameSource &f) { f.sizeStatus = 5; },
         u"Unable to read source file."},
        {"zero width",
         [](FakeFrameSource &f) {
             f.readerSizeSet = true;
             f.readerWidth = 0;
             f.readerHeight = 8;
         },
         u"Unable to read source file."},
        {"negative height",
         [](FakeFrameSource &f) {
             f.readerSizeSet = true;
             f.readerWidth = 8;
             f.readerHeight = -3;
         },
         u"Unable to read source file."},
        {"size query fails and stride 0",  // the reader is tested in its place in the order
         [](FakeFrameSource &f) {
             f.sizeStatus = 5;
             f.stride = 0;
         },
         u"Unable to read source file."},
        {"stride below three bytes a pixel", [](FakeFrameSource &f) { f.stride = 3 * 8 - 1; },
         u"Unable to allocate memory."},
        {"stride never set", [](FakeFrameSource &f) { f.stride = -1; },
         u"Unable to allocate memory."},
    };
    for (const Extraction &kind : kExtractions) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            Script(8, 8, 8, 8);
            c.script(Fake());
            UXQFingerprintSource source = source_;
            // With an area set, any frame that got processed would leave test.bmp behind, so its
            // absence shows that no frame was reached.
            source.IgnoredAreas[0] = {0, 0, 1, 1};
            UXQFingerPrint fingerprint = MarkedFingerprint();
            const UXQFingerPrint before = fingerprint;
            const Result result =
                CaptureResult([&] { return kind.extract(FakeFunctions(), source, &fingerprint); });
            EXPECT_EQ(Text(result.message), Text(c.message));
            // A refused extraction must leave every byte of the marked record as it was.
            EXPECT_TRUE(SameBytes(fingerprint, before));
            EXPECT_EQ(result.output, "");
            EXPECT_EQ(Fake().openCalls, 1);
            EXPECT_EQ(Fake().sizeQueries, 1);
            // The reader is opened, queried and closed exactly once, and no frame is fetched.
            EXPECT_EQ(Fake().closeCalls, 1);  // the reader is released
            EXPECT_EQ(Fake().frameFetches, 0);
            EXPECT_FALSE(FileExists("test.bmp"));
        }
    }
}

TEST_F(ReaderFrameSize, FetchThatChangesTheStrideEndsTheStream) {
    for (const Extraction &kind : kExtractions) {
        for (size_t changesAt : {size_t{0}, size_t{3}}) {
            SCOPED_TRACE(std::string(kind.name) + " from fetch " + std::to_string(changesAt));
            Script(8, 8, 8, 8);
            Fake().strideChangesAt = changesAt;
            // 96 bytes, four times the 24-byte stride the extraction sized its buffer for.
            Fake().strideLater = 3 * 8 * 4;
            // Only the frames fetched before the stride changes count; the fetch that changes it
            // ends the stream and its frame is dropped.
            const std::vector<FakeFrame> kept(Fake().frames.begin(),
                                              Fake().frames.begin() + changesAt);
            UXQFingerPrint fingerprint = {};
            const Result result =
                CaptureResult([&] { return kind.extract(FakeFunctions(), source_, &fingerprint); });
            ASSERT_EQ(result.message, nullptr) << Narrow(result.message);
            EXPECT_EQ(PayloadOf(fingerprint), kind.reference(kept, 8, 8, 24, 2));
            // With changesAt 3, three frames are accepted and the fourth fetch ends the stream, so
            // four fetches in all; with 0 the first fetch ends it.
            EXPECT_EQ(Fake().frameFetches, static_cast<int>(changesAt) + 1);
            std::free(fingerprint.Data);
        }
    }
}

}  // namespace

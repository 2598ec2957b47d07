// The video source record: its duration, the name rules and UXQFillSource.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "extraction/source_record.h"
#include "support/fake_frame_source.h"
#include "support/test_video.h"
#include "uxq.h"

using namespace uxqtest;

namespace {

// These int64 extremes show the difference is taken without signed overflow: kMax - kMin wraps
// modulo 2^64 to all one bits, whose low 32 bits read as int32 give -1.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Holds one start and stop pair and the int32 duration that SourceDuration must give for it.
struct DurationCase {
    int64_t start;
    int64_t stop;
    int32_t duration;
};

// The duration is stop minus start, cut to its low 32 bits and read as signed. For example, 0 ..
// 4294967296 + 1500 gives 1500 because the 2^32 part drops away. Likewise 0 .. 2147483648 gives
// INT32_MIN because bit 31 becomes the sign.
TEST(SourceDuration, IsTheLow32BitsOfTheDifference) {
    const DurationCase cases[] = {
        {0, 0, 0},
        {0, 999, 999},
        {1000, 2500, 1500},
        {2500, 1000, -1500},
        {0, 4294967296LL, 0},
        {7, 4294967296LL + 7, 0},
        {0, 4294967296LL + 1500, 1500},
        {4294967296LL * 5, 4294967296LL * 5 + 42, 42},
        {0, 2147483647, 2147483647},
        {0, 2147483648LL, std::numeric_limits<int32_t>::min()},
        {kMin, kMax, -1},  // wraps without overflow
        {kMax, kMin, 1},
    };
    for (const DurationCase &c : cases) {
        // The record is zeroed for each case, so only the two times change between cases.
        UXQFingerprintSource source = {};
        source.StartTime = c.start;
        source.StopTime = c.stop;
        EXPECT_EQ(uxq::SourceDuration(source), c.duration) << c.start << " .. " << c.stop;
    }
}

// SourceNameTerminated holds only when a zero unit lies within the 256-unit Filename field. A
// zeroed record passes and an all-'a' field fails. A zero in the last unit, 255, is enough to
// pass.
TEST(SourceName, TerminatorMustLieInsideTheField) {
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    EXPECT_TRUE(uxq::SourceNameTerminated(source));
    for (char16_t &unit : source.Filename) unit = u'a';
    EXPECT_FALSE(uxq::SourceNameTerminated(source));
    source.Filename[255] = 0;
    EXPECT_TRUE(uxq::SourceNameTerminated(source));
}

// CopyNameToSource copies the name up to and including its terminator and writes nothing after it.
// The 'Q' fill shows any write past index text.size().
TEST(SourceName, CopyKeepsTheUnitsBehindTheTerminator) {
    UXQFingerprintSource source;
    for (char16_t &unit : source.Filename) unit = u'Q';
    // Exactly the name and its terminator: reading further would be caught
    // by the address sanitizer.
    const std::u16string text = u"clip01.mkv";
    // The name has 10 units, so the block holds 11 and the copy must stop at index 10.
    std::unique_ptr<char16_t[]> name(new char16_t[text.size() + 1]);
    std::memcpy(name.get(), text.c_str(), (text.size() + 1) * sizeof(char16_t));
    ASSERT_TRUE(uxq::CopyNameToSource(name.get(), source));
    EXPECT_EQ(std::u16string(source.Filename), text);
    // Units 11 through 255 must still hold the 'Q' fill.
    for (size_t i = text.size() + 1; i < 256; ++i) ASSERT_EQ(source.Filename[i], u'Q') << i;
}

TEST(SourceName, LengthLimitIs255Units) {
    UXQFingerprintSource source;
    for (char16_t &unit : source.Filename) unit = u'Q';
    // Units 0 to 254 are 'n' and unit 255 is the terminator, which fills all 256 units of the
    // field and is accepted.
    std::vector<char16_t> longest(256, u'n');
    longest[255] = 0;
    ASSERT_TRUE(uxq::CopyNameToSource(longest.data(), source));
    EXPECT_EQ(source.Filename[254], u'n');
    EXPECT_EQ(source.Filename[255], 0);

    // 256 units and no terminator in reach: refused without reading unit 256.
    for (char16_t &unit : source.Filename) unit = u'Q';
    // The vector holds exactly 256 units, so reading a 257th unit would run past the allocation.
    std::vector<char16_t> tooLong(256, u'x');
    EXPECT_FALSE(uxq::CopyNameToSource(tooLong.data(), source));
    // A refused name leaves no partial copy: every unit still holds 'Q'.
    for (char16_t unit : source.Filename) ASSERT_EQ(unit, u'Q');
}

// Unlike CopyNameToSource, CopyNameToFingerprint copies all 256 units (512 bytes), including those
// after the terminator at index 3. It must not touch the members around the field.
TEST(SourceName, FingerprintGetsAllUnitsOfTheField) {
    UXQFingerprintSource source;
    // Each unit gets a distinct value, 0x100 + i, so a shifted or partial copy shows up in the
    // memcmp.
    for (size_t i = 0; i < 256; ++i) source.Filename[i] = static_cast<char16_t>(0x100 + i);
    source.Filename[3] = 0;
    UXQFingerPrint fingerprint;
    // The 0x33 fill lets the checks on DataSize and FileDuration catch any write outside
    // SourceFilename.
    std::memset(&fingerprint, 0x33, sizeof fingerprint);
    uxq::CopyNameToFingerprint(source, fingerprint);
    EXPECT_EQ(std::memcmp(fingerprint.SourceFilename, source.Filename, 512), 0);
    EXPECT_EQ(fingerprint.DataSize, 0x33333333);  // neighbours untouched
    EXPECT_EQ(fingerprint.FileDuration, 0x3333333333333333);
}

// A caller's record with a recognisable value in every member.
UXQFingerprintSource MarkedSource() {
    // Every byte is set to 0x6B, so a memcmp against a fresh MarkedSource shows whether any member
    // was written.
    UXQFingerprintSource source;
    std::memset(&source, 0x6B, sizeof source);
    return source;
}

// UXQFillSource sets StopTime and FileDuration to the video's duration in milliseconds and copies
// the name. StartTime, Reserved, IgnoredAreas and the units after the name's terminator keep the
// caller's values.
TEST(FillSource, FillsDurationsAndNameOnly) {
    const std::string path = ScratchPath("fill.mkv");
    std::vector<BgrImage> frames;
    for (int i = 0; i < 12; ++i) frames.push_back(PatternImage(8, 6, i));
    ASSERT_TRUE(WriteVideo(path, frames));  // 12 frames at 25 per second: 480 ms

    UXQFingerprintSource source = MarkedSource();
    const UXQFingerprintSource before = source;
    const std::u16string name = ToUtf16(path);
    ASSERT_EQ(UXQFillSource(name.c_str(), &source), 0);
    EXPECT_EQ(source.StopTime, 480);
    EXPECT_EQ(source.FileDuration, 480);
    EXPECT_EQ(std::u16string(source.Filename), name);
    // The units after the terminator keep the 0x6B fill, because the copy stops at the terminator.
    for (size_t i = name.size() + 1; i < 256; ++i) ASSERT_EQ(source.Filename[i], before.Filename[i]);
    EXPECT_EQ(source.StartTime, before.StartTime);
    EXPECT_EQ(std::memcmp(source.Reserved, before.Reserved, sizeof source.Reserved), 0);
    EXPECT_EQ(std::memcmp(source.IgnoredAreas, before.IgnoredAreas, sizeof source.IgnoredAreas), 0);
}

TEST(FillSource, LeavesTheRecordAloneWhenThereIsNothingToFill) {
    const std::string wav = ScratchPath("fill.wav");
    ASSERT_TRUE(WriteWav(wav, 300));
    const std::string garbage = ScratchPath("fill_garbage.mkv");
    ASSERT_TRUE(WriteBytes(garbage, std::vector<uint8_t>(100, 0x42)));
    struct Case {
        std::string path;
        bool failure;
    };
    // The WAV has no video and returns 0 yet fills nothing. The garbage file and the missing file
    // must return nonzero. In all three cases the whole record stays byte for byte as marked.
    for (const Case &c : {Case{wav, false}, Case{garbage, true}, Case{ScratchPath("nope.mkv"), true}}) {
        SCOPED_TRACE(c.path);
        UXQFingerprintSource source = MarkedSource();
        const int32_t status = UXQFillSource(ToUtf16(c.path).c_str(), &source);
        if (c.failure) {
            EXPECT_NE(status, 0);
        } else {
            EXPECT_EQ(status, 0);
        }
        const UXQFingerprintSource marked = MarkedSource();
        EXPECT_EQ(std::memcmp(&source, &marked, sizeof source), 0);
    }
}

// On a zeroed record, a file without video leaves StopTime at 0. The search extraction then stops
// with its zero-duration message.
TEST(FillSource, ZeroedRecordOfAFileWithoutVideoHasNoDuration) {
    // What the one-call operations rely on: the record stays zero, so the
    // extraction that follows refuses it before touching the file again.
    const std::string wav = ScratchPath("silence.wav");
    ASSERT_TRUE(WriteWav(wav, 300));
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    EXPECT_EQ(UXQFillSource(ToUtf16(wav).c_str(), &source), 0);
    UXQFingerPrint fingerprint = {};
    EXPECT_EQ(std::u16string(UXQSearch_GetFingerprintForVideoFile(source, &fingerprint)),
              u"Video stream duration is 0.");
}

// Four inputs are refused, none of which may write to the marked record: a null record, a null
// name, 256 units without a terminator, and a 256-unit name with its terminator.
TEST(FillSource, RefusesBadArgumentsWithoutWriting) {
    const std::string path = ScratchPath("fill_args.mkv");
    ASSERT_TRUE(WriteVideo(path, {PatternImage(4, 4, 1)}));
    const std::u16string name = ToUtf16(path);
    UXQFingerprintSource source = MarkedSource();
    EXPECT_NE(UXQFillSource(name.c_str(), nullptr), 0);
    EXPECT_NE(UXQFillSource(nullptr, &source), 0);
    std::vector<char16_t> tooLong(256, u'a');  // no terminator within 256 units
    EXPECT_NE(UXQFillSource(tooLong.data(), &source), 0);
    // The name is now 256 units ending in a terminator at index 256, one unit over the 255-unit
    // limit, and it is still refused.
    tooLong.push_back(0);
    EXPECT_NE(UXQFillSource(tooLong.data(), &source), 0);
    const UXQFingerprintSource marked = MarkedSource();
    EXPECT_EQ(std::memcmp(&source, &marked, sizeof source), 0);
}

// Driven through the fake frame source, FillSource hands over the caller's pointer as it is and
// reads the information once without opening the stream. The reported 12345 goes into both
// StopTime and FileDuration.
TEST(FillSource, HandsTheCallersStringToTheFrameSource) {
    Fake() = FakeFrameSource::Uniform(4, 4, 0, 0, 40, 12345);
    std::vector<char16_t> name(256, u'v');
    name[255] = 0;  // 255 units: the longest name
    UXQFingerprintSource source = MarkedSource();
    ASSERT_EQ(uxq::FillSource(FakeFunctions(), name.data(), &source), 0);
    // This compares pointers, not text: the frame source receives the caller's own buffer, not a
    // copy.
    EXPECT_EQ(Fake().lastName, name.data());
    EXPECT_EQ(Fake().readInfoCalls, 1);
    EXPECT_EQ(Fake().openCalls, 0);  // filling reads the information only
    EXPECT_EQ(source.StopTime, 12345);
    EXPECT_EQ(source.FileDuration, 12345);
    // 512 bytes are all 256 units, including the terminator at unit 255.
    EXPECT_EQ(std::memcmp(source.Filename, name.data(), 512), 0);

    // The frame source's own status comes back unchanged.
    Fake().infoStatus = -1094995529;
    // The record is marked afresh so the failure case can show that nothing was written.
    source = MarkedSource();
    EXPECT_EQ(uxq::FillSource(FakeFunctions(), name.data(), &source), -1094995529);
    const UXQFingerprintSource marked = MarkedSource();
    // When the information read fails, its status is returned and the record stays untouched.
    EXPECT_EQ(std::memcmp(&source, &marked, sizeof source), 0);
}

// A negative duration such as -5 is stored as reported in both members, neither clamped nor
// refused.
TEST(FillSource, TakesANegativeDurationAsReported) {
    Fake() = FakeFrameSource::Uniform(4, 4, 0, 0, 40, -5);
    UXQFingerprintSource source = {};
    ASSERT_EQ(uxq::FillSource(FakeFunctions(), u"x.mkv", &source), 0);
    EXPECT_EQ(source.StopTime, -5);
    EXPECT_EQ(source.FileDuration, -5);
}

}  // namespace

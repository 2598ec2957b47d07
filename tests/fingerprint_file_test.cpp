/*
 * Tests the fingerprint file format. UXQFingerprintSave writes a record, and the result is checked
 * byte for byte against ExpectedFile, a layout built here one field at a time. UXQFingerprintLoad
 * reads the file back into a newly allocated Data block that the caller frees with std::free.
 * Other tests check that UTF-16 names reach the file system as UTF-8 and that unpaired surrogates
 * are refused. Truncated or inconsistent files and unopenable paths must fail with -1 and leave
 * the target record byte-identical. Both writers, Save and SaveLegacy, must refuse records whose
 * payload cannot be read before opening the file, and must report write errors.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fingerprint/fingerprint_file.h"
#include "support/files.h"
#include "support/records.h"
#include "uxq.h"

namespace {

using uxqtest::FileExists;
using uxqtest::ReadBytes;
using uxqtest::Record;
using uxqtest::TestPath;
using uxqtest::ToUtf16;
using uxqtest::WriteBytes;

// Copies the value's object bytes into a zeroed 64-bit word, so a double keeps its bit pattern. It
// then appends the lowest `bytes` bytes, least significant first; on a little-endian host, 0x00E9
// with bytes 2 appends E9 then 00.
template <typename T>
void PushLe(std::vector<uint8_t> &out, T value, int bytes) {
    uint64_t v = 0;
    std::memcpy(&v, &value, sizeof value);
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The file laid out field by field, independently of the library's code.
std::vector<uint8_t> ExpectedFile(const UXQFingerPrint &fp) {
    // The field order is DataSize, payload, Duration, GUID, name, FileDuration, Reserved, Width,
    // Height, FrameRate. The fixed part is 4+8+16+512+8+200+4+4+8 = 764 bytes, with the payload's
    // DataSize bytes after the size field. The Data pointer itself is never written.
    std::vector<uint8_t> out;
    PushLe(out, fp.DataSize, 4);
    const std::vector<uint8_t> payload = uxqtest::PayloadBytes(fp.Data, fp.DataSize);
    out.insert(out.end(), payload.begin(), payload.end());
    PushLe(out, fp.Duration, 8);
    // The GUID's three numbers are written little-endian, then its eight Data4 bytes as they
    // stand.
    PushLe(out, fp.ID.Data1, 4);
    PushLe(out, fp.ID.Data2, 2);
    PushLe(out, fp.ID.Data3, 2);
    out.insert(out.end(), fp.ID.Data4, fp.ID.Data4 + 8);
    for (char16_t unit : fp.SourceFilename) PushLe(out, unit, 2);
    PushLe(out, fp.FileDuration, 8);
    out.insert(out.end(), fp.Reserved, fp.Reserved + 200);
    PushLe(out, fp.Width, 4);
    PushLe(out, fp.Height, 4);
    PushLe(out, fp.FrameRate, 8);
    return out;
}

// These checks pin the widths and the order the file layout depends on. SourceFilename must follow
// the 16-byte ID directly, and FileDuration must follow the name's 512 bytes directly, with no
// padding between them.
TEST(FingerprintFile, RecordLayoutHasTheDocumentedWidths) {
    EXPECT_EQ(sizeof(UXQGuid), 16u);
    EXPECT_EQ(sizeof(((UXQFingerPrint *)nullptr)->SourceFilename), 512u);
    EXPECT_EQ(sizeof(((UXQFingerPrint *)nullptr)->Reserved), 200u);
    EXPECT_LT(offsetof(UXQFingerPrint, Data), offsetof(UXQFingerPrint, DataSize));
    EXPECT_LT(offsetof(UXQFingerPrint, DataSize), offsetof(UXQFingerPrint, Duration));
    EXPECT_EQ(offsetof(UXQFingerPrint, SourceFilename), offsetof(UXQFingerPrint, ID) + 16);
    EXPECT_EQ(offsetof(UXQFingerPrint, FileDuration), offsetof(UXQFingerPrint, SourceFilename) + 512);
    EXPECT_EQ(offsetof(UXQFingerPrint, Width), offsetof(UXQFingerPrint, Reserved) + 200);
    EXPECT_EQ(offsetof(UXQFingerPrint, FrameRate), offsetof(UXQFingerPrint, Height) + 4);
}

// Payload sizes: empty, a tail of single bytes, a 10-second search and a
// 10-second compare fingerprint.
class FingerprintFileSizes : public ::testing::TestWithParam<int32_t> {};

// For each payload size the file is 764 + size bytes and matches the reference layout. The load
// returns a block of its own, not the saved record's pointer, and every member equal to the
// original.
TEST_P(FingerprintFileSizes, SaveWritesEveryFieldAndLoadGivesItAllBack) {
    const int32_t size = GetParam();
    Record original(size, 7u + static_cast<uint32_t>(size));
    const std::string path = TestPath(".fp");
    ASSERT_EQ(0, UXQFingerprintSave(&original.fp, ToUtf16(path).c_str()));

    const std::vector<uint8_t> bytes = ReadBytes(path);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(764 + size));
    EXPECT_EQ(bytes, ExpectedFile(original.fp));

    UXQFingerPrint loaded;
    std::memset(&loaded, 0, sizeof loaded);
    ASSERT_EQ(0, UXQFingerprintLoad(&loaded, ToUtf16(path).c_str()));
    ASSERT_NE(loaded.Data, nullptr);
    EXPECT_NE(loaded.Data, original.fp.Data);
    uxqtest::ExpectSameRecord(original.fp, loaded);
    std::free(loaded.Data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FingerprintFileSizes, ::testing::Values(0, 4, 250, 11200, 15400));

// With an 8-byte payload the file is 772 bytes. The name starts at 36 (4+8+8+16) and FileDuration
// at 548. Reserved spans 556 to 755, Width starts at 756, Height at 760, and FrameRate fills 764
// to 771.
TEST(FingerprintFile, KnownBytesAtFixedOffsets) {
    UXQFingerPrint fp;
    std::memset(&fp, 0, sizeof fp);
    int32_t payload[2] = {0x11223344, -2};
    fp.Data = payload;
    fp.DataSize = 8;
    fp.Duration = 10000;
    fp.ID = {0x01020304u, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    fp.SourceFilename[0] = u'a';
    fp.SourceFilename[1] = u'\u00e9';
    // The last name unit is not a terminator, showing that the whole 256-unit field is written
    // whatever it holds.
    fp.SourceFilename[255] = 0xABCD;
    fp.Reserved[0] = 0x5A;
    fp.Reserved[199] = 0xC3;
    fp.Width = 1920;
    fp.Height = 1080;
    fp.FrameRate = 25.0;
    const std::string path = TestPath(".fp");
    ASSERT_EQ(0, uxq::WriteFingerprintFile(&fp, ToUtf16(path).c_str()));
    const std::vector<uint8_t> b = ReadBytes(path);
    ASSERT_EQ(b.size(), 772u);
    const std::vector<uint8_t> head(b.begin(), b.begin() + 36);
    const std::vector<uint8_t> expectedHead = {
        8, 0, 0, 0,                                      // DataSize
        0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF, 0xFF,  // payload
        0x10, 0x27, 0, 0, 0, 0, 0, 0,                    // Duration 10000
        4, 3, 2, 1, 6, 5, 8, 7,                          // GUID numbers
        9, 10, 11, 12, 13, 14, 15, 16};                  // GUID bytes
    EXPECT_EQ(head, expectedHead);
    EXPECT_EQ(b[36], 'a');
    EXPECT_EQ(b[37], 0);
    EXPECT_EQ(b[38], 0xE9);
    EXPECT_EQ(b[39], 0x00);
    // Unit 255 lies at 36 + 2×255 and is written low byte first: CD, then AB.
    EXPECT_EQ(b[36 + 510], 0xCD);
    EXPECT_EQ(b[36 + 511], 0xAB);
    EXPECT_EQ(b[556], 0x5A);  // Reserved begins after FileDuration
    EXPECT_EQ(b[755], 0xC3);
    // Width 1920 is 0x0780 and Height 1080 is 0x0438, each written as four little-endian bytes.
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 756, b.begin() + 764)),
              (std::vector<uint8_t>{0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0}));
    // 25.0 as an IEEE 754 double has the bits 0x4039000000000000, whose little-endian bytes end in
    // 39 40.
    EXPECT_EQ((std::vector<uint8_t>(b.end() - 8, b.end())),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x39, 0x40}));
}

// With DataSize 0 the Data pointer is never dereferenced and the file is just the 764 fixed bytes.
// Loading it still gives a non-null block with DataSize 0, which the caller frees.
TEST(FingerprintFile, EmptyPayloadIsNotReadAndLoadsAsANonNullBlock) {
    UXQFingerPrint fp;
    std::memset(&fp, 0, sizeof fp);
    int32_t ignored = 0x7F7F7F7F;
    fp.Data = &ignored;  // DataSize 0: never read
    fp.Width = 3;
    const std::string path = TestPath(".fp");
    ASSERT_EQ(0, UXQFingerprintSave(&fp, ToUtf16(path).c_str()));
    const std::vector<uint8_t> b = ReadBytes(path);
    ASSERT_EQ(b.size(), 764u);
    EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 4)), (std::vector<uint8_t>{0, 0, 0, 0}));

    UXQFingerPrint loaded;
    std::memset(&loaded, 0, sizeof loaded);
    ASSERT_EQ(0, UXQFingerprintLoad(&loaded, ToUtf16(path).c_str()));
    EXPECT_EQ(loaded.DataSize, 0);
    EXPECT_NE(loaded.Data, nullptr);
    EXPECT_EQ(loaded.Width, 3);
    std::free(loaded.Data);
}

// Saving truncates the file: nothing of the earlier 50000 bytes remains after the new record.
TEST(FingerprintFile, SavingOverALongerFileCutsItToLength) {
    const std::string path = TestPath(".fp");
    ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(50000, 0xEE)));
    Record r(112);
    ASSERT_EQ(0, UXQFingerprintSave(&r.fp, ToUtf16(path).c_str()));
    EXPECT_EQ(ReadBytes(path), ExpectedFile(r.fp));
}

// Load replaces the Data pointer without freeing the earlier block or writing into it. A caller
// loading into a filled record must keep the old pointer to free it.
TEST(FingerprintFile, LoadingLeavesTheEarlierBlockToTheCaller) {
    Record r(40, 3);
    const std::string path = TestPath(".fp");
    ASSERT_EQ(0, UXQFingerprintSave(&r.fp, ToUtf16(path).c_str()));

    Record target(16, 4);
    int32_t *earlier = target.fp.Data;
    const std::vector<int32_t> earlierValues(earlier, earlier + 4);
    ASSERT_EQ(0, UXQFingerprintLoad(&target.fp, ToUtf16(path).c_str()));
    EXPECT_NE(target.fp.Data, earlier);
    EXPECT_EQ(std::vector<int32_t>(earlier, earlier + 4), earlierValues);
    uxqtest::ExpectSameRecord(r.fp, target.fp);
    std::free(earlier);  // still ours: the library neither freed nor reused it
}

// Bytes after FrameRate do not make the load fail; they are not read.
TEST(FingerprintFile, BytesAfterFrameRateAreIgnored) {
    Record r(24, 5);
    std::vector<uint8_t> bytes = ExpectedFile(r.fp);
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
    const std::string path = TestPath(".fp");
    ASSERT_TRUE(WriteBytes(path, bytes));
    Record loaded(0);
    ASSERT_EQ(0, UXQFingerprintLoad(&loaded.fp, ToUtf16(path).c_str()));
    uxqtest::ExpectSameRecord(r.fp, loaded.fp);
}

// There are 25 seeded records with payload sizes (seed × 37) % 300. Seed 9, for example, gives 333
// % 300 = 33 bytes, a size that is not a multiple of 4.
TEST(FingerprintFile, RandomRecordsMatchTheReferenceLayout) {
    for (uint32_t seed = 0; seed < 25; ++seed) {
        Record r(static_cast<int32_t>((seed * 37) % 300), seed);
        std::memcpy(&r.fp.FrameRate, &r.fp.Duration, 8);  // any bit pattern, NaNs included
        const std::string path = TestPath(".fp");
        ASSERT_EQ(0, UXQFingerprintSave(&r.fp, ToUtf16(path).c_str()));
        ASSERT_EQ(ReadBytes(path), ExpectedFile(r.fp)) << "seed " << seed;
        Record loaded(0);
        ASSERT_EQ(0, UXQFingerprintLoad(&loaded.fp, ToUtf16(path).c_str()));
        uxqtest::ExpectSameRecord(r.fp, loaded.fp);
    }
}

// Each non-ASCII character, including the one written as a surrogate pair, must become its UTF-8
// sequence. The saved file is then found under the UTF-8 path.
TEST(FingerprintFile, NamesReachTheFileSystemAsUtf8) {
    const std::string dir = TestPath(".d");
    ::mkdir(dir.c_str(), 0755);
    const std::u16string name = ToUtf16(dir) + u"/\u00e9t\u00e9 \U0001F600 \u4e2d.fp";
    const std::string utf8 = dir + "/\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xE4\xB8\xAD.fp";
    Record r(56);
    ASSERT_EQ(0, UXQFingerprintSave(&r.fp, name.c_str()));
    EXPECT_EQ(ReadBytes(utf8), ExpectedFile(r.fp));
    Record loaded(0);
    ASSERT_EQ(0, UXQFingerprintLoad(&loaded.fp, name.c_str()));
    uxqtest::ExpectSameRecord(r.fp, loaded.fp);
}

// Names the loaders and writers must refuse without opening anything.
std::vector<std::u16string> UnpairedSurrogateNames(const std::string &dir) {
    return {ToUtf16(dir) + u"/a\xD83D.fp",         // high surrogate, then an ordinary unit
            ToUtf16(dir) + u"/a\xDE00.fp",         // low surrogate alone
            ToUtf16(dir) + u"/\xDE00\xD83D.fp",    // pair in the wrong order
            ToUtf16(dir) + u"/ends-high\xD83D"};   // high surrogate before the terminator
}

// Save and Load both return -1 for each name, and Load leaves the record unchanged. The rmdir
// succeeding shows the directory is still empty, so no call created a file.
TEST(FingerprintFile, UnpairedSurrogateNamesAreRefused) {
    const std::string dir = TestPath(".d");
    ::mkdir(dir.c_str(), 0755);
    Record r(8);
    for (const std::u16string &name : UnpairedSurrogateNames(dir)) {
        EXPECT_EQ(-1, UXQFingerprintSave(&r.fp, name.c_str()));
        UXQFingerPrint fp = uxqtest::MarkedFingerprint();
        const UXQFingerPrint before = fp;
        EXPECT_EQ(-1, UXQFingerprintLoad(&fp, name.c_str()));
        EXPECT_EQ(0, std::memcmp(&fp, &before, sizeof fp));
    }
    EXPECT_EQ(0, ::rmdir(dir.c_str())) << "a refused name created a file";
}

// Files that are not whole, consistent fingerprint files.
struct BadFile {
    // what labels the case in failure output; make builds the bad bytes from a good file.
    const char *what;
    std::vector<uint8_t> (*make)(const std::vector<uint8_t> &good);
};

// Overwrites the first four bytes, the DataSize field, little-endian with size and keeps every
// other byte.
std::vector<uint8_t> WithSize(std::vector<uint8_t> b, int32_t size) {
    const uint32_t u = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
    return b;
}

// The good file has a 48-byte payload, 812 bytes in all. "ends after the payload" keeps 52 bytes,
// the size field and the full payload. With DataSize 49 the file would need 813 bytes.
const BadFile kBadFiles[] = {
    {"empty", [](const std::vector<uint8_t> &) { return std::vector<uint8_t>(); }},
    {"ends inside DataSize", [](const std::vector<uint8_t> &g) { return std::vector<uint8_t>(g.begin(), g.begin() + 3); }},
    {"ends inside the payload", [](const std::vector<uint8_t> &g) { return std::vector<uint8_t>(g.begin(), g.begin() + 20); }},
    {"ends after the payload", [](const std::vector<uint8_t> &g) { return std::vector<uint8_t>(g.begin(), g.begin() + 4 + 48); }},
    {"ends one byte before FrameRate's end", [](const std::vector<uint8_t> &g) { return std::vector<uint8_t>(g.begin(), g.end() - 1); }},
    {"DataSize -1", [](const std::vector<uint8_t> &g) { return WithSize(g, -1); }},
    {"DataSize INT_MIN", [](const std::vector<uint8_t> &g) { return WithSize(g, INT32_MIN); }},
    {"DataSize one more than the file holds", [](const std::vector<uint8_t> &g) { return WithSize(g, 49); }},
    {"DataSize INT_MAX", [](const std::vector<uint8_t> &g) { return WithSize(g, INT32_MAX); }},
};

// Each unsound file gives -1 and a byte-identical record, so Load sets nothing before the whole
// file has been checked.
TEST(FingerprintFile, UnsoundFilesLeaveTheRecordExactlyAsItWas) {
    Record r(48, 9);
    const std::vector<uint8_t> good = ExpectedFile(r.fp);
    for (const BadFile &bad : kBadFiles) {
        const std::string path = TestPath(".fp");
        ASSERT_TRUE(WriteBytes(path, bad.make(good)));
        UXQFingerPrint fp = uxqtest::MarkedFingerprint();
        const UXQFingerPrint before = fp;
        EXPECT_EQ(-1, UXQFingerprintLoad(&fp, ToUtf16(path).c_str())) << bad.what;
        EXPECT_EQ(0, std::memcmp(&fp, &before, sizeof fp)) << bad.what;
    }
}

// Load refuses a missing file, a directory and an empty name. Save refuses a directory and a path
// inside a directory that does not exist.
TEST(FingerprintFile, FilesThatCannotBeOpenedAreRefused) {
    const std::string dir = TestPath(".d");
    ::mkdir(dir.c_str(), 0755);
    const std::u16string names[] = {ToUtf16(dir + "/missing.fp"), ToUtf16(dir), u""};
    for (const std::u16string &name : names) {
        UXQFingerPrint fp = uxqtest::MarkedFingerprint();
        const UXQFingerPrint before = fp;
        EXPECT_EQ(-1, UXQFingerprintLoad(&fp, name.c_str()));
        EXPECT_EQ(0, std::memcmp(&fp, &before, sizeof fp));
    }
    Record r(8);
    EXPECT_EQ(-1, UXQFingerprintSave(&r.fp, ToUtf16(dir).c_str()));  // a directory
    EXPECT_EQ(-1, UXQFingerprintSave(&r.fp, ToUtf16(dir + "/no/such/dir.fp").c_str()));
}

// Both writers refuse a record whose payload they cannot read, before the
// file is opened, so an existing file keeps its bytes.
using Writer = int (*)(const UXQFingerPrint *, const char16_t *);

class FingerprintWriters : public ::testing::TestWithParam<Writer> {};

// Negative sizes, and a null Data with a nonzero size, return -1 while the 900-byte file keeps its
// bytes. This shows the check comes before the open, which would truncate the file.
TEST_P(FingerprintWriters, InconsistentRecordsAreRefusedAndTheFileKept) {
    const std::string path = TestPath(".fp");
    const std::vector<uint8_t> existing(900, 0x3C);
    int32_t payload[4] = {1, 2, 3, 4};
    struct Case { int32_t *data; int32_t size; } cases[] = {
        {payload, -1}, {payload, INT32_MIN}, {nullptr, 4}, {nullptr, -4}};
    for (const Case &c : cases) {
        ASSERT_TRUE(WriteBytes(path, existing));
        UXQFingerPrint fp;
        std::memset(&fp, 0, sizeof fp);
        fp.Data = c.data;
        fp.DataSize = c.size;
        EXPECT_EQ(-1, GetParam()(&fp, ToUtf16(path).c_str())) << c.size;
        EXPECT_EQ(ReadBytes(path), existing) << c.size;
    }
}

// Writes to /dev/full fail for lack of space; each writer must return -1 for both sizes, the
// larger being 4 MiB.
TEST_P(FingerprintWriters, FailedWritesAreReported) {
    if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A small file fails when the buffer is flushed at close, a large one
    // during the writes.
    for (int32_t size : {8, 4 << 20}) {
        Record r(size);
        EXPECT_EQ(-1, GetParam()(&r.fp, u"/dev/full")) << size;
    }
}

// Every FingerprintWriters test runs once with each writer.
INSTANTIATE_TEST_SUITE_P(SaveAndSaveLegacy, FingerprintWriters,
                         ::testing::Values(&UXQFingerprintSave, &UXQFingerprintSaveLegacy));

}  // namespace

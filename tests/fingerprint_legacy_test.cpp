/*
 * Tests the legacy format, in which the file is the payload bytes alone. UXQFingerprintSaveLegacy
 * writes DataSize bytes from Data. UXQFingerprintLoadLegacy takes the whole file as payload: it
 * sets DataSize to the file length and Data to a new block, and leaves the other members and the
 * earlier block alone. The tests cover the round trip and an empty payload. They also load a full
 * fingerprint file as raw bytes, refuse unreadable names and paths, and refuse files too long for
 * DataSize.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/records.h"
#include "uxq.h"

namespace {

using uxqtest::ReadBytes;
using uxqtest::Record;
using uxqtest::TestPath;
using uxqtest::ToUtf16;
using uxqtest::WriteBytes;

// Every member other than Data and DataSize, which a legacy load never sets.
void ExpectOtherMembersKept(const UXQFingerPrint &before, const UXQFingerPrint &after) {
    // Clearing Data and DataSize in both copies makes the memcmp cover only the members a legacy
    // load must keep.
    UXQFingerPrint a = before, b = after;
    a.Data = b.Data = nullptr;
    a.DataSize = b.DataSize = 0;
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

class LegacySizes : public ::testing::TestWithParam<int32_t> {};

TEST_P(LegacySizes, SaveStoresThePayloadAloneAndLoadGivesItBack) {
    const int32_t size = GetParam();
    Record original(size, 11u + static_cast<uint32_t>(size));
    const std::string path = TestPath(".legacy");
    ASSERT_EQ(0, UXQFingerprintSaveLegacy(&original.fp, ToUtf16(path).c_str()));
    EXPECT_EQ(ReadBytes(path), uxqtest::PayloadBytes(original.fp.Data, size));

    // The earlier 12-byte payload shows that the old block is replaced and not freed.
    Record target(12, 99);  // filled like a record from an extraction
    const UXQFingerPrint before = target.fp;
    int32_t *earlier = target.fp.Data;
    ASSERT_EQ(0, UXQFingerprintLoadLegacy(&target.fp, ToUtf16(path).c_str()));
    ASSERT_EQ(target.fp.DataSize, size);
    ASSERT_NE(target.fp.Data, nullptr);
    EXPECT_NE(target.fp.Data, earlier);
    // The payload is compared only when there is one, since a zero size has no bytes to check.
    if (size > 0) EXPECT_EQ(0, std::memcmp(target.fp.Data, original.fp.Data, static_cast<size_t>(size)));
    ExpectOtherMembersKept(before, target.fp);
    std::free(earlier);  // the earlier block stays the caller's
}

INSTANTIATE_TEST_SUITE_P(Sizes, LegacySizes, ::testing::Values(0, 4, 7, 336, 11200));

// With DataSize 0, the non-null Data is not read: the 300-byte file is truncated to empty.
TEST(LegacyFile, EmptyPayloadWithAnyDataGivesAnEmptyFile) {
    UXQFingerPrint fp;
    std::memset(&fp, 0, sizeof fp);
    int32_t ignored = 5;
    fp.Data = &ignored;
    const std::string path = TestPath(".legacy");
    ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(300, 1)));  // longer file is cut
    ASSERT_EQ(0, UXQFingerprintSaveLegacy(&fp, ToUtf16(path).c_str()));
    EXPECT_TRUE(ReadBytes(path).empty());
}

// A saved 224-byte fingerprint is 764 + 224 = 988 bytes, and the legacy load takes all of it as
// payload. The first int32 is therefore the saved DataSize field, 224.
TEST(LegacyFile, AFingerprintFileLoadsWhole) {
    Record r(224, 21);
    const std::string path = TestPath(".fp");
    ASSERT_EQ(0, UXQFingerprintSave(&r.fp, ToUtf16(path).c_str()));
    const std::vector<uint8_t> file = ReadBytes(path);

    Record target(0);
    ASSERT_EQ(0, UXQFingerprintLoadLegacy(&target.fp, ToUtf16(path).c_str()));
    ASSERT_EQ(target.fp.DataSize, 764 + 224);
    // The size field and the fixed fields became payload bytes.
    std::vector<uint8_t> loaded(target.fp.DataSize);
    std::memcpy(loaded.data(), target.fp.Data, loaded.size());
    EXPECT_EQ(loaded, file);
    EXPECT_EQ(target.fp.Data[0], 224);
}

// The names are a missing file, a directory, an empty name, a high surrogate with nothing after
// it, and a lone low surrogate; each gives -1 and an untouched record. The rmdir at the end shows
// no file was created.
TEST(LegacyFile, FilesThatCannotBeReadLeaveTheRecordUntouched) {
    const std::string dir = TestPath(".d");
    ::mkdir(dir.c_str(), 0755);
    const std::u16string names[] = {ToUtf16(dir + "/missing"), ToUtf16(dir), u"", ToUtf16(dir) + u"/x\xD800",
                                    ToUtf16(dir) + u"/\xDC00y"};
    for (const std::u16string &name : names) {
        UXQFingerPrint fp = uxqtest::MarkedFingerprint();
        const UXQFingerPrint before = fp;
        EXPECT_EQ(-1, UXQFingerprintLoadLegacy(&fp, name.c_str()));
        EXPECT_EQ(0, std::memcmp(&fp, &before, sizeof fp));
    }
    Record r(8);
    EXPECT_EQ(-1, UXQFingerprintSaveLegacy(&r.fp, ToUtf16(dir).c_str()));
    EXPECT_EQ(-1, UXQFingerprintSaveLegacy(&r.fp, (ToUtf16(dir) + u"/a\xD800").c_str()));
    EXPECT_EQ(0, ::rmdir(dir.c_str())) << "a refused name created a file";
}

// Sparse files: sizes that do not fit DataSize, one of them a whole 4 GiB
// above a small size so a 32-bit truncation would look harmless.
TEST(LegacyFile, FilesOfTwoGibibytesOrMoreAreRefused) {
    // 2147483648 is one byte over INT32_MAX, the largest DataSize. (1 << 32) + 10 cut to 32 bits
    // would be 10, and 2147483648 + 4 cut to 32 bits would be a negative int32.
    const long long sizes[] = {2147483648LL, (1LL << 32) + 10, 2147483648LL + 4};
    for (long long size : sizes) {
        const std::string path = TestPath(".big");
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate extends the file without writing data. Where the file system refuses, the test
        // is skipped.
        const bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        ::close(fd);
        if (!sized) {
            ::unlink(path.c_str());
            GTEST_SKIP() << "cannot make a sparse file here";
        }
        UXQFingerPrint fp = uxqtest::MarkedFingerprint();
        const UXQFingerPrint before = fp;
        EXPECT_EQ(-1, UXQFingerprintLoadLegacy(&fp, ToUtf16(path).c_str())) << size;
        EXPECT_EQ(0, std::memcmp(&fp, &before, sizeof fp)) << size;
        ::unlink(path.c_str());
    }
}

}  // namespace

/*
 * Tests that UXQSearch_Search2, which takes whole fingerprint records, returns the same position
 * and bit-identical score as UXQSearch_Search, which takes raw payload pointers and sizes.
 * PayloadRecord builds seeded payloads or exact cuts of another payload, and ExpectSameAsSearch
 * runs both searches on them and checks that neither record struct changes. Further cases cover an
 * exact cut, empty records, one record searched in itself, and records passed through save and
 * load.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/records.h"
#include "uxq.h"

namespace {

// A search payload in a malloc block held by a record: seven blocks of
// 4 x slots values; shares 0..100, counts in block 3 (some slots empty).
struct PayloadRecord {
    UXQFingerPrint fp;
    PayloadRecord(int32_t slots, uint32_t seed, int32_t extraBytes = 0) {
        std::memset(&fp, 0, sizeof fp);
        // Each slot takes 112 bytes, which is 28 int32 values: four values in each of seven blocks
        // of `slots` entries. `extraBytes` adds a zeroed tail that is not a whole slot.
        fp.DataSize = slots * 112 + extraBytes;
        fp.Data = fp.DataSize > 0 ? static_cast<int32_t *>(std::calloc(static_cast<size_t>(fp.DataSize), 1))
                                  : nullptr;
        std::mt19937 rng(seed);
        for (int32_t i = 0; i < slots; ++i) {
            // Block k/4 holds value k%4 of slot i. For example, with slots=30, i=2 and k=5, the
            // index is 1*120 + 8 + 1 = 129. Blocks 4 to 6 keep calloc's zeros.
            for (int k = 0; k < 12; ++k) fp.Data[(k / 4) * 4 * slots + 4 * i + k % 4] = static_cast<int32_t>(rng() % 101);
            // The counts block starts at int 12*slots, after three blocks of 4*slots. A count of 0
            // marks an empty slot.
            fp.Data[12 * slots + i] = static_cast<int32_t>(rng() % 4);
        }
    }
    // Slots first .. first+n-1 of `video`, values and counts copied.
    PayloadRecord(const PayloadRecord &video, int32_t first, int32_t n) : PayloadRecord(n, 0) {
        const int32_t m = video.fp.DataSize / 112;
        for (int32_t i = 0; i < n; ++i) {
            for (int b = 0; b < 3; ++b)
                for (int q = 0; q < 4; ++q) fp.Data[b * 4 * n + 4 * i + q] = video.fp.Data[b * 4 * m + 4 * (first + i) + q];
            fp.Data[12 * n + i] = video.fp.Data[12 * m + first + i];
        }
    }
    ~PayloadRecord() { std::free(fp.Data); }
};

struct SearchArgs {
    int32_t fragmentSlots, fragmentExtra, videoSlots, startSlot, startSecond, maxDiff;
};

// Search2 must give what UXQSearch_Search gives on the same payloads, and
// store the same score bit for bit; neither record may change.
void ExpectSameAsSearch(const UXQFingerPrint &fragment, const UXQFingerPrint &video, const SearchArgs &a) {
    const UXQFingerPrint fragmentBefore = fragment, videoBefore = video;
    // The outputs start at different values, so if one search never wrote its score the memcmp
    // would fail.
    double viaSearch = -1.0, viaSearch2 = -2.0;
    const int32_t expected = UXQSearch_Search(fragment.Data, fragment.DataSize, a.startSlot, video.Data,
                                              video.DataSize, a.startSecond, &viaSearch, a.maxDiff);
    const int32_t actual = UXQSearch_Search2(&fragment, a.startSlot, &video, a.startSecond, &viaSearch2, a.maxDiff);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(0, std::memcmp(&viaSearch, &viaSearch2, sizeof(double)));
    // This compares only the struct, meaning the pointer and the size, not the payload bytes.
    EXPECT_EQ(0, std::memcmp(&fragment, &fragmentBefore, sizeof fragment));
    EXPECT_EQ(0, std::memcmp(&video, &videoBefore, sizeof video));
}

// The rows vary the start slot and start second (one negative), use maxDiff 1, and add a tail with
// no whole slot. They also include an empty video and a start slot past the fragment's 40 slots.
const SearchArgs kArgs[] = {
    {30, 0, 200, 0, 0, 100000},  {30, 0, 200, 10, 3, 100000}, {30, 0, 200, 0, 0, 1},
    {17, 50, 90, 2, -2, 5000},   {5, 0, 40, 0, 4, 100000},    {30, 0, 200, 0, 25, 100000},
    {0, 111, 50, 0, 0, 100000},  {50, 0, 0, 0, 0, 100000},    {40, 0, 40, 45, 0, 100000},
};

TEST(SearchRecords, MatchesSearchOnTheSamePayloads) {
    uint32_t seed = 1;
    for (const SearchArgs &a : kArgs) {
        PayloadRecord fragment(a.fragmentSlots, seed++, a.fragmentExtra);
        PayloadRecord video(a.videoSlots, seed++);
        ExpectSameAsSearch(fragment.fp, video.fp, a);
    }
}

TEST(SearchRecords, FindsACutOfTheVideo) {
    PayloadRecord video(200, 77);
    // Setting every count to 1 leaves no empty slot, so the cut below matches only where it was
    // taken.
    for (int32_t i = 0; i < 200; ++i) video.fp.Data[12 * 200 + i] = 1;  // every slot occupied
    PayloadRecord fragment(video, 55, 30);
    double diff = -1.0;
    // The cut starts at slot 55, and an exact copy gives a difference of 0.
    EXPECT_EQ(5, UXQSearch_Search2(&fragment.fp, 0, &video.fp, 0, &diff, 1));
    EXPECT_EQ(diff, 0.0);
    ExpectSameAsSearch(fragment.fp, video.fp, {30, 0, 200, 0, 0, 1});
}

TEST(SearchRecords, EmptyRecordsFindNothing) {
    UXQFingerPrint empty;
    std::memset(&empty, 0, sizeof empty);
    double diff = 0.0;
    // INT32_MAX and DBL_MAX are what the search gives when it finds nothing.
    EXPECT_EQ(INT32_MAX, UXQSearch_Search2(&empty, 0, &empty, 0, &diff, 100000));
    EXPECT_EQ(diff, DBL_MAX);
}

TEST(SearchRecords, OneRecordAsFragmentAndVideo) {
    PayloadRecord r(60, 5);
    for (int32_t i = 0; i < 60; ++i) r.fp.Data[12 * 60 + i] = 2;
    double diff = -1.0;
    EXPECT_EQ(0, UXQSearch_Search2(&r.fp, 0, &r.fp, 0, &diff, 1));
    EXPECT_EQ(diff, 0.0);
    ExpectSameAsSearch(r.fp, r.fp, {60, 0, 60, 0, 0, 1});
}

TEST(SearchRecords, LoadedRecordsSearchLikeTheirOriginals) {
    PayloadRecord video(150, 31);
    PayloadRecord fragment(video, 40, 25);
    // This changes value 3 of slot 0 in block 0, so the best difference is above zero.
    fragment.fp.Data[3] += 7;  // not a perfect match
    const std::string videoPath = uxqtest::TestPath(".video.fp");
    const std::string fragmentPath = uxqtest::TestPath(".fragment.legacy");
    ASSERT_EQ(0, UXQFingerprintSave(&video.fp, uxqtest::ToUtf16(videoPath).c_str()));
    // The video is saved in one format and the fragment in the legacy one, so each loader is used
    // once.
    ASSERT_EQ(0, UXQFingerprintSaveLegacy(&fragment.fp, uxqtest::ToUtf16(fragmentPath).c_str()));
    uxqtest::Record loadedVideo(0), loadedFragment(0);
    ASSERT_EQ(0, UXQFingerprintLoad(&loadedVideo.fp, uxqtest::ToUtf16(videoPath).c_str()));
    ASSERT_EQ(0, UXQFingerprintLoadLegacy(&loadedFragment.fp, uxqtest::ToUtf16(fragmentPath).c_str()));

    double original = 0.0, loaded = 0.0;
    const int32_t expected = UXQSearch_Search(fragment.fp.Data, fragment.fp.DataSize, 0, video.fp.Data,
                                              video.fp.DataSize, 0, &original, 100000);
    EXPECT_EQ(expected, 4);
    EXPECT_EQ(UXQSearch_Search2(&loadedFragment.fp, 0, &loadedVideo.fp, 0, &loaded, 100000), expected);
    EXPECT_EQ(0, std::memcmp(&original, &loaded, sizeof(double)));
}

}  // namespace

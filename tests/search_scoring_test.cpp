#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "search/search_scoring.h"
#include "search_reference.h"
#include "support/kernel_levels.h"

namespace {

using uxq::SearchFingerprints;

// A built search payload held in a vector, with accessors by slot.
struct Payload {
    int32_t slots;
    std::vector<int32_t> data;
    explicit Payload(int32_t n) : slots(n), data(static_cast<size_t>(n) * 28, 0) {}
    int32_t &share(int channel, int32_t slot, int q) { return data[channel * 4 * slots + 4 * slot + q]; }
    int32_t &count(int32_t slot) { return data[12 * slots + slot]; }
    int32_t bytes() const { return slots * 112; }
    const int32_t *ptr() const { return data.data(); }
    // Slot contents that do not repeat along the video.
    static Payload Distinct(int32_t n, uint32_t seed) {
        Payload p(n);
        std::mt19937 rng(seed);
        for (int32_t i = 0; i < n; ++i) {
            for (int ch = 0; ch < 3; ++ch)
                for (int q = 0; q < 4; ++q) p.share(ch, i, q) = static_cast<int32_t>(rng() % 101);
            p.count(i) = 1 + static_cast<int32_t>(rng() % 3);
        }
        return p;
    }
    Payload Cut(int32_t first, int32_t n) const {
        Payload out(n);
        Payload &self = const_cast<Payload &>(*this);
        for (int32_t i = 0; i < n; ++i) {
            for (int ch = 0; ch < 3; ++ch)
                for (int q = 0; q < 4; ++q) out.share(ch, i, q) = self.share(ch, first + i, q);
            out.count(i) = self.count(first + i);
        }
        return out;
    }
};

int32_t Search(const Payload &a, int32_t startSlot, const Payload &b, int32_t startSecond,
               double *diff, int32_t maxDiff) {
    return SearchFingerprints(a.ptr(), a.bytes(), startSlot, b.ptr(), b.bytes(), startSecond, diff,
                              maxDiff);
}

TEST(SearchFingerprints, NothingToCompareGivesIntMaxAndDblMax) {
    Payload video = Payload::Distinct(40, 1);
    Payload fragment = video.Cut(0, 20);
    struct Case { const int32_t *a; int32_t sizeA; int32_t startSlot; const int32_t *b; int32_t sizeB; int32_t startSecond; } cases[] = {
        {fragment.ptr(), 111, 0, video.ptr(), video.bytes(), 0},       // fragment under one slot
        {fragment.ptr(), -112, 0, video.ptr(), video.bytes(), 0},      // negative size
        {nullptr, 0, 0, video.ptr(), video.bytes(), 0},                // null, empty fragment
        {fragment.ptr(), fragment.bytes(), 0, nullptr, 100, 0},        // video under one slot
        {fragment.ptr(), fragment.bytes(), 20, video.ptr(), video.bytes(), 0},  // startSlot >= nA
        {fragment.ptr(), fragment.bytes(), 0, video.ptr(), video.bytes(), 4},   // 10 x startSecond >= nB
        {nullptr, fragment.bytes(), 0, video.ptr(), video.bytes(), 0},  // null with slots: not read
        {fragment.ptr(), fragment.bytes(), 0, nullptr, video.bytes(), 0},
    };
    for (const Case &c : cases) {
        double diff = 0.0;
        EXPECT_EQ(SearchFingerprints(c.a, c.sizeA, c.startSlot, c.b, c.sizeB, c.startSecond, &diff, 1000000), INT_MAX);
        EXPECT_EQ(diff, DBL_MAX);
    }
}

TEST(SearchFingerprints, IdenticalPayloadsMatchAtZero) {
    Payload video = Payload::Distinct(30, 2);
    double diff = -1.0;
    EXPECT_EQ(Search(video, 0, video, 0, &diff, 1), 0);
    EXPECT_EQ(diff, 0.0);
    // maxDiff 0 or below never finds anything, not even a perfect match.
    for (int32_t maxDiff : {0, -1, INT_MIN}) {
        EXPECT_EQ(Search(video, 0, video, 0, &diff, maxDiff), INT_MAX);
        EXPECT_EQ(diff, DBL_MAX);
    }
}

TEST(SearchFingerprints, FragmentIsFoundAtItsSecond) {
    Payload video = Payload::Distinct(200, 3);
    struct { int32_t first; int32_t second; } cases[] = {{50, 5}, {55, 5}, {0, 0}, {170, 17}, {109, 10}};
    for (const auto &c : cases) {
        double diff = -1.0;
        EXPECT_EQ(Search(video.Cut(c.first, 30), 0, video, 0, &diff, 1), c.second) << c.first;
        EXPECT_EQ(diff, 0.0);
    }
}

TEST(SearchFingerprints, SizeNotMultipleOfSlotUsesWholeSlots) {
    // 250 bytes are two slots; the blocks are located for two slots.
    Payload two = Payload::Distinct(2, 4);
    std::vector<int32_t> padded(two.data);
    padded.resize(250 / 4 + 1, 77);
    double diff;
    EXPECT_EQ(SearchFingerprints(padded.data(), 250, 0, two.ptr(), two.bytes(), 0, &diff, 1), 0);
    EXPECT_EQ(diff, 0.0);
}

TEST(SearchFingerprints, BestPlacementBeforeTheVideoGivesZero) {
    Payload video = Payload::Distinct(60, 5);
    // The fragment's second half is the video's first 10 slots: best offset -10.
    Payload fragment = Payload::Distinct(20, 6);
    for (int32_t i = 0; i < 10; ++i) {
        for (int ch = 0; ch < 3; ++ch)
            for (int q = 0; q < 4; ++q) fragment.share(ch, 10 + i, q) = video.share(ch, i, q);
        fragment.count(10 + i) = video.count(i);
    }
    double diff = -1.0;
    EXPECT_EQ(Search(fragment, 10, video, -5, &diff, 1), 0);
    EXPECT_EQ(diff, 0.0);
}

TEST(SearchFingerprints, ThresholdIsStrict) {
    Payload a(1), b(1);
    a.count(0) = 1;
    b.count(0) = 1;
    for (int k = 0; k < 6; ++k) a.share(k / 4, 0, k % 4) = 10;  // differ by 10 in six places
    const double expected = std::sqrt(600.0) * 100.0;
    double diff = 0.0;
    EXPECT_EQ(Search(a, 0, b, 0, &diff, 2450), 0);
    EXPECT_EQ(diff, expected);
    EXPECT_NEAR(diff, 2449.49, 0.01);
    EXPECT_EQ(Search(a, 0, b, 0, &diff, 2449), INT_MAX);
    EXPECT_EQ(diff, DBL_MAX);
}

TEST(SearchFingerprints, EqualScoresKeepTheLowerOffset) {
    // A video of identical slots: every offset that pairs all slots scores 0.
    Payload video(100);
    for (int32_t i = 0; i < 100; ++i) {
        video.share(0, i, 0) = 40;
        video.count(i) = 1;
    }
    Payload fragment = video.Cut(0, 10);
    double diff;
    // Offsets from -5 upward; -5..-1 pair only part of the fragment, but
    // still score 0, and the lowest of them wins: position 0.
    EXPECT_EQ(Search(fragment, 0, video, 0, &diff, 1), 0);
    // From second 3 the sweep starts at offset 25: position 2.
    EXPECT_EQ(Search(fragment, 0, video, 3, &diff, 1), 2);
}

TEST(SearchFingerprints, EmptyPairsDoNotCountButOneSidedPairsDo) {
    Payload video(3), fragment(3);
    for (int32_t i = 0; i < 3; ++i) video.share(0, i, 0) = 50;
    video.count(0) = 1;
    fragment.share(0, 0, 0) = 50;
    fragment.count(0) = 1;
    // Offsets -1..1 (half 1). At offset 0 the only non-empty pair matches and
    // the empty-empty pairs are skipped: score 0.
    double diff;
    EXPECT_EQ(Search(fragment, 0, video, 0, &diff, 1), 0);
    EXPECT_EQ(diff, 0.0);
    // An occupied fragment slot against an empty video slot counts.
    Payload emptyVideo(3);
    EXPECT_EQ(Search(fragment, 0, emptyVideo, 0, &diff, 100000), 0);
    EXPECT_EQ(diff, 5000.0);
}

TEST(SearchFingerprints, StartSlotLeavesSlotsOutButMiddleComesFromWholeFragment) {
    Payload video = Payload::Distinct(100, 7);
    Payload fragment = video.Cut(40, 30);
    // Spoil fragment slots 0..9: with startSlot 10 they never count.
    for (int32_t i = 0; i < 10; ++i) fragment.share(0, i, 0) = 1000;
    double diff;
    EXPECT_EQ(Search(fragment, 10, video, 0, &diff, 1), 4);
    EXPECT_EQ(diff, 0.0);
    // The sweep starts with slot 15 (middle of 30) on video slot 10 x
    // startSecond: offset 60 - 15 = 45 is past the true offset 40.
    EXPECT_NE(Search(fragment, 10, video, 6, &diff, 1), 4);
    // A negative startSlot counts as 0.
    EXPECT_EQ(Search(video.Cut(40, 30), -5, video, 0, &diff, 1), 4);
}

TEST(SearchFingerprints, ExtremeStartSecondsDoNotOverflow) {
    Payload video = Payload::Distinct(50, 8);
    Payload fragment = video.Cut(20, 10);
    double diff;
    EXPECT_EQ(Search(fragment, 0, video, INT_MIN, &diff, 1), 2);
    EXPECT_EQ(Search(fragment, 0, video, INT_MAX, &diff, 1), INT_MAX);
    EXPECT_EQ(Search(fragment, INT_MAX, video, 0, &diff, 1), INT_MAX);
}

TEST(SearchFingerprints, ExtremeValuesDoNotOverflowDifferences) {
    Payload a(1), b(1);
    a.count(0) = 1;
    b.count(0) = 1;
    a.share(0, 0, 0) = INT_MAX;
    b.share(0, 0, 0) = INT_MIN;
    double diff;
    EXPECT_EQ(Search(a, 0, b, 0, &diff, INT_MAX), INT_MAX);  // score far above any threshold
    double refDiff;
    reference::Search(a.ptr(), a.bytes(), 0, b.ptr(), b.bytes(), 0, &refDiff, INT_MAX);
    EXPECT_EQ(diff, refDiff);
}

TEST(SearchFingerprints, MatchesPlainReferenceOnRandomPayloads) {
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        const int32_t nA = static_cast<int32_t>(rng() % 25);
        const int32_t nB = static_cast<int32_t>(rng() % 60);
        Payload a(nA), b(nB);
        for (auto *p : {&a, &b}) {
            for (int32_t i = 0; i < p->slots; ++i) {
                const bool empty = rng() % 4 == 0;
                for (int ch = 0; ch < 3; ++ch)
                    for (int q = 0; q < 4; ++q)
                        p->share(ch, i, q) = empty ? 0 : static_cast<int32_t>(rng() % 8) * 10;
                p->count(i) = empty ? 0 : 1;
            }
        }
        const int32_t startSlot = static_cast<int32_t>(rng() % 6);
        const int32_t startSecond = static_cast<int32_t>(rng() % 9) - 4;
        const int32_t maxDiff = static_cast<int32_t>(rng() % 6000);
        const int32_t sizeA = a.bytes() + static_cast<int32_t>(rng() % 3) * 4 * (a.slots > 0);
        double diff = 0.0, refDiff = 0.0;
        // Trailing bytes short of a whole slot are ignored.
        const int32_t got = SearchFingerprints(a.ptr(), sizeA, startSlot, b.ptr(), b.bytes(),
                                               startSecond, &diff, maxDiff);
        const int32_t want = reference::Search(a.ptr(), sizeA, startSlot, b.ptr(), b.bytes(),
                                               startSecond, &refDiff, maxDiff);
        ASSERT_EQ(got, want) << round;
        ASSERT_EQ(diff, refDiff) << round;
    }
}

// Each value rounded to double on its own: a volatile store, which no
// compiler can fuse with the operation that follows, whatever its flags.
struct Stored {
    static double Round(double x) {
        volatile double v = x;
        return v;
    }
};

// Shares of 1e8 to 2e8 in 5 % of a fragment's slots: their squared
// differences lie past 2^53, so every product and every sum of the slot
// distance is rounded, and only the same operations in the same order give
// the formula's bits (the reference with every rounding stored, immune to
// the flags). A fused multiply-add (what -march=x86-64-v3 lets a compiler
// contract `ss += diff * diff` into) rounds once instead of twice, in the
// library and in the plain reference alike; the project compiles with
// -ffp-contract=off, so the result is the formula's with any -march, on
// every kernel path.
TEST(SearchFingerprints, HugeSharesInAFewSlotsMatchThePlainReferenceOnEveryPath) {
    std::mt19937 rng(1608);
    for (int round = 0; round < 6; ++round) {
        const int32_t nA = 100 + static_cast<int32_t>(rng() % 300);
        const int32_t nB = nA + static_cast<int32_t>(rng() % 1500);
        Payload a(nA), b(nB);
        for (auto *p : {&a, &b}) {
            for (int32_t i = 0; i < p->slots; ++i) {
                for (int ch = 0; ch < 3; ++ch)
                    for (int q = 0; q < 4; ++q) p->share(ch, i, q) = static_cast<int32_t>(rng() % 101);
                // One to three of a huge slot's twelve shares: the score
                // stays below maxDiff, so that its bits are compared.
                if (p == &a && rng() % 20 == 0)
                    for (int h = 1 + static_cast<int>(rng() % 3); h > 0; --h)
                        p->share(static_cast<int>(rng() % 3), i, static_cast<int>(rng() % 4)) =
                            100000000 + static_cast<int32_t>(rng() % 100000001);
                p->count(i) = rng() % 10 == 0 ? 0 : 1;
            }
        }
        double refDiff = 0.0, plainDiff = 0.0;
        const int32_t want = reference::Search<Stored>(a.ptr(), a.bytes(), 0, b.ptr(), b.bytes(), 0,
                                                       &refDiff, INT_MAX);
        const int32_t plain =
            reference::Search(a.ptr(), a.bytes(), 0, b.ptr(), b.bytes(), 0, &plainDiff, INT_MAX);
        ASSERT_EQ(plain, want) << round;
        ASSERT_EQ(std::memcmp(&plainDiff, &refDiff, sizeof plainDiff), 0)
            << "plain reference " << plainDiff << " vs unfused " << refDiff << ", round " << round;
        for (const kernel_levels::Level &level : kernel_levels::SupportedLevels()) {
            SCOPED_TRACE(std::string(level.name) + ", round " + std::to_string(round));
            kernel_levels::MaskGuard guard(level.features);
            double diff = 0.0;
            const int32_t got = Search(a, 0, b, 0, &diff, INT_MAX);
            ASSERT_NE(want, INT_MAX);
            ASSERT_EQ(got, want);
            ASSERT_EQ(std::memcmp(&diff, &refDiff, sizeof diff), 0) << diff << " vs " << refDiff;
        }
    }
}

}  // namespace

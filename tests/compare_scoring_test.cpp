// Scoring two compare payloads over a range of shifts: worked examples, the
// cases that give no score, and a plain reference on random payloads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "compare/compare_scoring.h"
#include "compare_reference.h"

namespace {

using uxq::CompareFingerprints;

// A compare payload of `seconds` seconds, all zero until filled.
struct Payload {
    uint32_t seconds;
    std::vector<int32_t> data;
    explicit Payload(uint32_t n) : seconds(n), data(static_cast<size_t>(n) * 385) {}
    int32_t &Mean(int channel, uint32_t s, int k) {
        return data[static_cast<size_t>(seconds) * 64 * (3 + channel) + s * 64 + k];
    }
    int32_t &Count(uint32_t s) { return data[static_cast<size_t>(seconds) * 384 + s]; }
    uint32_t Size() const { return seconds * 1540; }
    // One second with frames and every mean set to `value`.
    void SetSecond(uint32_t s, int32_t value, int32_t count = 1) {
        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < 64; ++k) Mean(ch, s, k) = value;
        Count(s) = count;
    }
    void CopySecond(uint32_t s, Payload &from, uint32_t fromSecond) {
        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < 64; ++k) Mean(ch, s, k) = from.Mean(ch, fromSecond, k);
        Count(s) = from.Count(fromSecond);
    }
};

double Score(const Payload &a, const Payload &b, int32_t maxShift) {
    return CompareFingerprints(a.data.data(), a.Size(), b.data.data(), b.Size(), maxShift);
}

using reference::ReferenceScore;

TEST(CompareFingerprints, WorkedExamples) {
    Payload a(1), b(1);
    a.SetSecond(0, 100);
    b.SetSecond(0, 100);
    b.Mean(0, 0, 17) = 104;  // one red mean 4 apart: t = 16, sum = 1
    EXPECT_EQ(Score(a, b, 0), 0.01);
    b.SetSecond(0, 60);  // all 192 means 40 apart
    EXPECT_EQ(Score(a, b, 0), 192.0);
    EXPECT_EQ(Score(b, a, 5), 192.0);
}

TEST(CompareFingerprints, PayloadAgainstItselfScoresZero) {
    Payload a(5);
    std::mt19937 rng(3);
    for (int32_t &v : a.data) v = static_cast<int32_t>(rng() % 400);
    a.Count(1) = 0;
    a.Count(3) = 0;
    for (int32_t maxShift : {0, 1, 4, 5, 1000, INT32_MAX}) EXPECT_EQ(Score(a, a, maxShift), 0.0) << maxShift;
}

TEST(CompareFingerprints, NothingToCompareGivesTheCeiling) {
    Payload a(2), b(2);
    a.SetSecond(0, 1);
    b.SetSecond(0, 9);
    a.SetSecond(1, 1);
    b.SetSecond(1, 9);
    EXPECT_EQ(Score(a, b, -1), 10000.0);
    EXPECT_EQ(Score(a, b, INT32_MIN), 10000.0);
    // Fewer than 1540 bytes is no second, and such a payload is not read.
    for (uint32_t size : {0u, 1u, 1000u, 1539u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(CompareFingerprints(nullptr, size, b.data.data(), b.Size(), 5), 10000.0);
        EXPECT_EQ(CompareFingerprints(a.data.data(), a.Size(), nullptr, size, 5), 10000.0);
        EXPECT_EQ(CompareFingerprints(nullptr, size, nullptr, size, 5), 10000.0);
    }
    // A missing payload that claims seconds is not read either.
    EXPECT_EQ(CompareFingerprints(nullptr, 1540, b.data.data(), b.Size(), 5), 10000.0);
    EXPECT_EQ(CompareFingerprints(a.data.data(), a.Size(), nullptr, UINT32_MAX, 5), 10000.0);
}

TEST(CompareFingerprints, SecondCountIsTheSizeRoundedDown) {
    // One second read from 1541 bytes: the last byte is ignored.
    std::vector<int32_t> one(386, 0);
    for (int i = 192; i < 384; ++i) one[i] = 100;
    one[384] = 1;
    one[385] = 0x7F7F7F7F;
    Payload b(1);
    b.SetSecond(0, 100);
    b.Mean(2, 0, 63) = 96;
    EXPECT_EQ(CompareFingerprints(one.data(), 1541, b.data.data(), b.Size(), 0), 0.01);

    // Blocks are located with the rounded count: trailing bytes move nothing.
    Payload a(3), c(3);
    std::mt19937 rng(5);
    for (int32_t &v : a.data) v = static_cast<int32_t>(rng() % 300);
    for (int32_t &v : c.data) v = static_cast<int32_t>(rng() % 300);
    const double exact = Score(a, c, 2);
    ASSERT_LT(exact, 10000.0);
    a.data.resize(a.data.size() + 400, 12345);
    EXPECT_EQ(CompareFingerprints(a.data.data(), a.Size() + 1539, c.data.data(), c.Size(), 2), exact);
}

TEST(CompareFingerprints, PairsNeedFramesOnBothSides) {
    Payload a(2), b(2);
    a.SetSecond(0, 50);
    b.SetSecond(1, 50);
    EXPECT_EQ(Score(a, b, 0), 10000.0);  // the seconds with frames never meet
    EXPECT_EQ(Score(a, b, 1), 0.0);      // shift +1 pairs them
    EXPECT_EQ(Score(b, a, 1), 0.0);      // and -1 the other way round

    // A second without frames is skipped even though the other side has them,
    // whatever its means hold.
    Payload c(2), d(2);
    c.SetSecond(0, 7);
    c.SetSecond(1, 200, 0);
    d.SetSecond(0, 7);
    d.SetSecond(1, 0);
    EXPECT_EQ(Score(c, d, 0), 0.0);
}

TEST(CompareFingerprints, FindsShiftsInBothDirections) {
    std::mt19937 rng(11);
    Payload a(12), b(9);
    for (uint32_t s = 0; s < 12; ++s) {
        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < 64; ++k) a.Mean(ch, s, k) = static_cast<int32_t>(rng() % 256);
        a.Count(s) = 25;
    }
    for (uint32_t j = 0; j < 9; ++j) b.CopySecond(j, a, j + 3);  // b starts 3 s into a
    EXPECT_GT(Score(a, b, 2), 0.0);
    EXPECT_EQ(Score(a, b, 3), 0.0);  // shift -3
    EXPECT_GT(Score(b, a, 2), 0.0);
    EXPECT_EQ(Score(b, a, 3), 0.0);  // shift +3
    EXPECT_EQ(Score(a, b, 3), ReferenceScore(a.data.data(), a.Size(), b.data.data(), b.Size(), 3));
}

TEST(CompareFingerprints, OneOverlappingSecondCanWin) {
    Payload a(10), b(10);
    for (uint32_t s = 0; s < 10; ++s) {
        a.SetSecond(s, 10);
        b.SetSecond(s, 250);
    }
    b.CopySecond(0, a, 9);  // only shift -9 pairs b's first second with a's last
    EXPECT_GT(Score(a, b, 8), 100.0);
    EXPECT_EQ(Score(a, b, 9), 0.0);
    EXPECT_EQ(Score(b, a, 9), 0.0);
}

TEST(CompareFingerprints, HugeMaxShiftScoresLikeTheLongestUsefulShift) {
    std::mt19937 rng(17);
    Payload a(4), b(6);
    for (int32_t &v : a.data) v = static_cast<int32_t>(rng() % 50);
    for (int32_t &v : b.data) v = static_cast<int32_t>(rng() % 50);
    const double useful = ReferenceScore(a.data.data(), a.Size(), b.data.data(), b.Size(), 10);
    EXPECT_EQ(Score(a, b, 10), useful);
    EXPECT_EQ(Score(a, b, INT32_MAX), useful);
    EXPECT_EQ(Score(b, a, INT32_MAX), ReferenceScore(b.data.data(), b.Size(), a.data.data(), a.Size(), 10));
}

// Random payloads, from real-looking means to values whose squares lose bits
// in a double (where the order of the additions shows), against the plain
// reference.
TEST(CompareFingerprints, MatchesThePlainScoreBitForBit) {
    std::mt19937 rng(424242);
    auto uniform = [&rng](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    const int64_t ranges[] = {255, 1 << 20, 1 << 24, 1 << 27, INT32_MAX};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const int64_t range = ranges[round % 5];
        const uint32_t nA = static_cast<uint32_t>(uniform(1, 20));
        const uint32_t nB = static_cast<uint32_t>(uniform(1, 20));
        Payload a(nA), b(nB);
        for (Payload *p : {&a, &b}) {
            for (int32_t &v : p->data) v = static_cast<int32_t>(uniform(-range - 1, range));
            for (uint32_t s = 0; s < p->seconds; ++s)
                p->Count(s) = uniform(0, 3) == 0 ? 0 : static_cast<int32_t>(uniform(1, 60));
        }
        // Two seconds that agree closely, so low scores are in play too.
        const uint32_t i = static_cast<uint32_t>(uniform(0, nA - 1));
        const uint32_t j = static_cast<uint32_t>(uniform(0, nB - 1));
        b.CopySecond(j, a, i);
        int32_t &nudged = b.Mean(static_cast<int>(uniform(0, 2)), j, static_cast<int>(uniform(0, 63)));
        nudged = static_cast<int32_t>(static_cast<uint32_t>(nudged) + 3u);

        const uint32_t extraA = static_cast<uint32_t>(uniform(0, 1539) & ~3);
        a.data.resize(a.data.size() + extraA / 4 + 1, -1);
        const int32_t maxShift = static_cast<int32_t>(uniform(-2, 25));
        const double expected =
            ReferenceScore(a.data.data(), a.Size() + extraA, b.data.data(), b.Size(), maxShift);
        const double got =
            CompareFingerprints(a.data.data(), a.Size() + extraA, b.data.data(), b.Size(), maxShift);
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
            << "range " << range << " maxShift " << maxShift << ": " << got << " vs " << expected;
    }
}

}  // namespace

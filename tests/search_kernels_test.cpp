// Every kernel path of the search's sweep against the plain sweep, bit for
// bit: the per-offset sums and counts, and the search's result and score.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu_features.h"
#include "search/search_kernels.h"
#include "search/search_scoring.h"
#include "search_reference.h"
#include "support/kernel_levels.h"

namespace {

using kernel_levels::Level;
using kernel_levels::MaskGuard;
using uxq::kCpuAvx512;

// The levels this machine can run.
std::vector<Level> Levels() { return kernel_levels::SupportedLevels(); }

struct Payload {
    int32_t slots;
    std::vector<int32_t> data;
    explicit Payload(int32_t n) : slots(n), data(static_cast<size_t>(n) * 28 + 3, 0) {}
    int32_t &share(int channel, int32_t slot, int q) { return data[channel * 4 * slots + 4 * slot + q]; }
    int32_t &count(int32_t slot) { return data[12 * slots + slot]; }
    int32_t bytes() const { return slots * 112; }
    const int32_t *ptr() const { return data.data(); }
    uxq::SearchPayloadView view() const { return uxq::SearchPayloadOf(data.data(), slots); }
};

// What the shares of a random payload look like.
enum class Shares {
    kBytes,     // 0..100, what built payloads hold
    kExtremes,  // only 0 and 100: the largest sums of squares
    kSmall,     // 0..3, many equal slots
    kWide,      // within +-2^23 but outside 0..100
    kLarge,     // within +-2^29: squares and sums no longer exact in double
    kHuge,      // anything an int32 holds
};

int32_t RandomShare(std::mt19937 &rng, Shares kind) {
    switch (kind) {
        case Shares::kBytes: return static_cast<int32_t>(rng() % 101);
        case Shares::kExtremes: return rng() % 2 ? 100 : 0;
        case Shares::kSmall: return static_cast<int32_t>(rng() % 4);
        case Shares::kWide: return static_cast<int32_t>(rng() % (1u << 24)) - (1 << 23);
        case Shares::kLarge: return static_cast<int32_t>(rng() % (1u << 30)) - (1 << 29);
        case Shares::kHuge: return static_cast<int32_t>(rng());
    }
    return 0;
}

// emptyEvery: 0 for no empty slots, else one slot in emptyEvery on average
// is empty (count 0, shares 0 as in a built payload).
Payload RandomPayload(std::mt19937 &rng, int32_t slots, Shares kind, uint32_t emptyEvery) {
    Payload p(slots);
    for (int32_t i = 0; i < slots; ++i) {
        const bool empty = emptyEvery != 0 && rng() % emptyEvery == 0;
        for (int c = 0; c < 3; ++c)
            for (int q = 0; q < 4; ++q) p.share(c, i, q) = empty ? 0 : RandomShare(rng, kind);
        p.count(i) = empty ? 0 : 1 + static_cast<int32_t>(rng() % 3);
    }
    return p;
}

// The plain sweep's per-offset sums and counts, written out literally.
void PlainOffsetSums(const Payload &a, int64_t firstSlot, const Payload &b, int64_t firstOffset,
                     int32_t offsets, double *sums, int32_t *counts) {
    const int64_t nA = a.slots, nB = b.slots;
    for (int32_t k = 0; k < offsets; ++k) {
        const int64_t d = firstOffset + k;
        double sum = 0.0;
        int32_t count = 0;
        for (int64_t i = firstSlot; i < nA; ++i) {
            const int64_t j = i + d;
            if (j < 0 || j >= nB) continue;
            if (a.data[12 * nA + i] == 0 && b.data[12 * nB + j] == 0) continue;
            double ss = 0.0;
            for (int ch = 0; ch < 3; ++ch) {
                for (int q = 0; q < 4; ++q) {
                    const double diff = static_cast<double>(static_cast<int64_t>(a.data[ch * 4 * nA + 4 * i + q]) -
                                                            b.data[ch * 4 * nB + 4 * j + q]);
                    ss += diff * diff;
                }
            }
            sum += std::sqrt(ss);
            ++count;
        }
        sums[k] = sum;
        counts[k] = count;
    }
}

bool SameDouble(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Runs SearchOffsetSums over every run of offsets of the sweep (from
// firstOffset to lastOffset) and compares each offset with the plain sums.
void ExpectSameOffsetSums(const uxq::SearchScoreKernels &kernels, const Payload &a, int64_t firstSlot,
                          const Payload &b, int64_t firstOffset, int64_t lastOffset,
                          const std::string &label) {
    std::vector<double> sums(uxq::kSearchKernelOffsets), want(uxq::kSearchKernelOffsets);
    std::vector<int32_t> counts(uxq::kSearchKernelOffsets), wantCounts(uxq::kSearchKernelOffsets);
    for (int64_t d0 = firstOffset; d0 <= lastOffset; d0 += uxq::kSearchKernelOffsets) {
        const int32_t run = static_cast<int32_t>(std::min<int64_t>(uxq::kSearchKernelOffsets, lastOffset - d0 + 1));
        std::fill(sums.begin(), sums.end(), -1.0);
        std::fill(counts.begin(), counts.end(), -1);
        uxq::SearchOffsetSums(kernels, a.view(), firstSlot, b.view(), d0, run, sums.data(), counts.data());
        PlainOffsetSums(a, firstSlot, b, d0, run, want.data(), wantCounts.data());
        for (int32_t k = 0; k < run; ++k) {
            ASSERT_EQ(counts[k], wantCounts[k]) << label << " offset " << d0 + k;
            ASSERT_TRUE(SameDouble(sums[k], want[k]))
                << label << " offset " << d0 + k << ": " << sums[k] << " vs " << want[k];
        }
    }
}

TEST(SearchKernels, RootTableHoldsTheCorrectlyRoundedRoots) {
    const double *roots = uxq::SearchRootTable();
    ASSERT_EQ(uxq::kSearchRootCount, 120001);
    for (int32_t n = 0; n < uxq::kSearchRootCount; ++n)
        ASSERT_TRUE(SameDouble(roots[n], std::sqrt(static_cast<double>(n)))) << n;
    EXPECT_EQ(uxq::SearchRootTable(), roots);  // built once
}

TEST(SearchKernels, EachLevelHasItsOwnKernels) {
    // Forcing a level must really change the kernels, or the tests below
    // would run the portable ones only.
    const std::vector<Level> levels = Levels();
    for (size_t x = 0; x < levels.size(); ++x) {
        for (size_t y = x + 1; y < levels.size(); ++y) {
            EXPECT_NE(uxq::SearchScoreKernelsFor(levels[x].features).tileSums,
                      uxq::SearchScoreKernelsFor(levels[y].features).tileSums)
                << levels[x].name << " " << levels[y].name;
            EXPECT_NE(uxq::SearchScoreKernelsFor(levels[x].features).tileSumsMasked,
                      uxq::SearchScoreKernelsFor(levels[y].features).tileSumsMasked)
                << levels[x].name << " " << levels[y].name;
        }
    }
    EXPECT_EQ(&uxq::SearchScoreKernelsFor(0), &uxq::SearchScoreKernelsFor(kCpuAvx512));
}

// Sweeps of every shape against the plain per-offset sums.
TEST(SearchKernels, OffsetSumsMatchThePlainSweepOnEveryPath) {
    struct Case {
        int32_t nA, nB;
        Shares shares;
        uint32_t emptyEvery;
        int32_t startSlot, startSecond;
    };
    const Case cases[] = {
        {1, 1, Shares::kBytes, 0, 0, 0},
        {1, 7, Shares::kExtremes, 0, 0, 0},
        {3, 2, Shares::kBytes, 2, 0, -1},
        {2, 3, Shares::kBytes, 0, 1, 0},
        {40, 5, Shares::kBytes, 0, 0, -3},      // fragment longer than the video
        {700, 90, Shares::kBytes, 5, 3, -40},   // much longer, several tiles
        {31, 33, Shares::kExtremes, 0, 0, -2},  // sums of squares up to 120000
        {17, 300, Shares::kSmall, 3, 0, 0},
        {300, 1300, Shares::kBytes, 0, 0, 0},   // several runs of offsets
        {300, 1300, Shares::kBytes, 50, 7, 20}, // empty slots: masked tiles
        {513, 1100, Shares::kBytes, 0, 0, -60}, // more than two tiles of slots
        {257, 900, Shares::kBytes, 1, 0, 0},    // every slot empty on average 1 in 1
        {64, 129, Shares::kWide, 4, 2, 0},
        {64, 129, Shares::kLarge, 0, 1, 0},
        {64, 129, Shares::kHuge, 4, 0, -1},
        {9, 1000, Shares::kExtremes, 7, 0, 0},
    };
    for (const Level &level : Levels()) {
        const uxq::SearchScoreKernels &kernels = uxq::SearchScoreKernelsFor(level.features);
        std::mt19937 rng(12345);
        int index = 0;
        for (const Case &c : cases) {
            Payload a = RandomPayload(rng, c.nA, c.shares, c.emptyEvery);
            Payload b = RandomPayload(rng, c.nB, c.shares, c.emptyEvery);
            const int64_t half = c.nA / 2;
            const int64_t firstOffset = std::max<int64_t>(10 * int64_t{c.startSecond} - half, -(int64_t{c.nA} - 1));
            const int64_t lastOffset = std::min<int64_t>(c.nB - half - 1, c.nB - 1);
            ExpectSameOffsetSums(kernels, a, c.startSlot, b, firstOffset, lastOffset,
                                 std::string(level.name) + " case " + std::to_string(index));
            // Also runs that start anywhere, reaching past both ends.
            ExpectSameOffsetSums(kernels, a, c.startSlot, b, -c.nA - 3, c.nB + 5,
                                 std::string(level.name) + " wide case " + std::to_string(index));
            ++index;
        }
    }
}

// A long video of byte shares with one share outside the bytes' range: the
// tiles around it take an exact wider path, the others the byte kernels, and
// each offset's sum still adds in plain order across them.
TEST(SearchKernels, FallbackTilesMixWithByteTiles) {
    struct Case {
        int32_t value;
        const char *what;
    } cases[] = {{101, "just above 100"}, {-1, "negative"}, {1 << 23, "wide limit"},
                 {(1 << 23) + 1, "past the wide limit"}, {INT_MIN, "smallest int32"},
                 {INT_MAX, "largest int32"}};
    for (const Level &level : Levels()) {
        const uxq::SearchScoreKernels &kernels = uxq::SearchScoreKernelsFor(level.features);
        for (const Case &c : cases) {
            std::mt19937 rng(7);
            Payload a = RandomPayload(rng, 600, Shares::kBytes, 30);
            Payload b = RandomPayload(rng, 1500, Shares::kBytes, 30);
            b.share(1, 700, 2) = c.value;
            a.share(2, 400, 3) = c.value == INT_MIN ? INT_MAX : c.value;
            ExpectSameOffsetSums(kernels, a, 0, b, -300, 1199,
                                 std::string(level.name) + " " + c.what);
        }
    }
}

// The public operation on every path against the plain search: result and
// score bit for bit, payload sizes not whole slots, all start values.
TEST(SearchKernels, SearchMatchesThePlainSearchOnEveryPath) {
    for (const Level &level : Levels()) {
        MaskGuard guard(level.features);
        std::mt19937 rng(2024);
        for (int round = 0; round < 120; ++round) {
            const Shares kinds[] = {Shares::kBytes, Shares::kBytes, Shares::kExtremes, Shares::kSmall,
                                    Shares::kWide,  Shares::kLarge, Shares::kHuge};
            const Shares kind = kinds[rng() % 7];
            const int32_t nA = static_cast<int32_t>(rng() % (round % 4 == 0 ? 700 : 40));
            const int32_t nB = static_cast<int32_t>(rng() % (round % 3 == 0 ? 1500 : 80));
            const uint32_t emptyEvery = rng() % 3 == 0 ? 0 : 1 + rng() % 8;
            Payload a = RandomPayload(rng, nA, kind, emptyEvery);
            Payload b = RandomPayload(rng, nB, kind, emptyEvery);
            if (round % 5 == 0) {
                // A fragment cut from the video, so a true match exists.
                const int32_t n = std::min<int32_t>(nB, 30);
                a = Payload(n);
                const int32_t first = static_cast<int32_t>(rng() % (nB - n + 1));
                for (int32_t i = 0; i < n; ++i) {
                    for (int ch = 0; ch < 3; ++ch)
                        for (int q = 0; q < 4; ++q) a.share(ch, i, q) = b.share(ch, first + i, q);
                    a.count(i) = b.count(first + i);
                }
            }
            const int32_t startSlot = static_cast<int32_t>(rng() % 6);
            const int32_t startSecond = static_cast<int32_t>(rng() % 12) - 5;
            const int32_t maxDiff = rng() % 2 ? INT_MAX : static_cast<int32_t>(rng() % 6000);
            const int32_t sizeA = a.bytes() + static_cast<int32_t>(rng() % 4) * 4 * (a.slots > 0);
            const int32_t sizeB = b.bytes() + static_cast<int32_t>(rng() % 4) * 4 * (b.slots > 0);
            double diff = 0.0, refDiff = 1.0;
            const int32_t got = uxq::SearchFingerprints(a.ptr(), sizeA, startSlot, b.ptr(), sizeB,
                                                        startSecond, &diff, maxDiff);
            const int32_t want = reference::Search(a.ptr(), sizeA, startSlot, b.ptr(), sizeB,
                                                   startSecond, &refDiff, maxDiff);
            ASSERT_EQ(got, want) << level.name << " round " << round;
            ASSERT_TRUE(SameDouble(diff, refDiff))
                << level.name << " round " << round << ": " << diff << " vs " << refDiff;
        }
    }
}

}  // namespace

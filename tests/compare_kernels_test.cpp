// Every kernel path of the compare score against the plain score, bit for
// bit: the per-shift sums and counts, and the score itself, on random
// payloads that also send runs to the exact general path.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compare/compare_kernels.h"
#include "compare/compare_scoring.h"
#include "compare_reference.h"
#include "platform/cpu_features.h"
#include "support/kernel_levels.h"

namespace {

using kernel_levels::Level;
using kernel_levels::MaskGuard;

// The levels this machine can run.
std::vector<Level> Levels() { return kernel_levels::SupportedLevels(); }

// A compare payload of `seconds` seconds followed by `extraBytes` (less than
// a second) of filler that must never be read as a second.
struct Payload {
    uint32_t seconds;
    uint32_t extraBytes;
    std::vector<int32_t> data;
    Payload(uint32_t n, uint32_t extra)
        : seconds(n), extraBytes(extra), data(static_cast<size_t>(n) * 385 + extra / 4 + 1, 0x7fff0000) {}
    int32_t &Mean(int channel, uint32_t s, int k) {
        return data[static_cast<size_t>(seconds) * 64 * (3 + channel) + s * 64 + k];
    }
    int32_t &Count(uint32_t s) { return data[static_cast<size_t>(seconds) * 384 + s]; }
    uint32_t Size() const { return seconds * 1540 + extraBytes; }
    uxq::ComparePayloadView View() const { return uxq::ComparePayloadOf(data.data(), seconds); }
};

// What the means of a random payload look like.
enum class Means {
    kBytes,      // 0..255, what built payloads hold
    kExtremes,   // only 0 and 2047: the largest sums the integer kernels meet
    kKernel,     // 0..2047
    kJustAbove,  // 0..2047 with a few 2048
    kNegative,   // 0..255 with a few -1
    kHuge,       // 0..255 with a few anywhere in int32 (squares lose bits)
};

const char *Name(Means kind) {
    switch (kind) {
        case Means::kBytes: return "bytes";
        case Means::kExtremes: return "extremes";
        case Means::kKernel: return "kernel";
        case Means::kJustAbove: return "just-above";
        case Means::kNegative: return "negative";
        case Means::kHuge: return "huge";
    }
    return "?";
}

// Fills the shares and means (shares are never read by the score but get
// filler so that a wrong block offset shows), and the counts: `empty` out of
// 8 seconds have no frames. Out-of-range values go to random seconds, with
// or without frames.
void Fill(Payload &p, Means kind, int empty, std::mt19937 &rng) {
    const size_t n = p.seconds;
    for (size_t v = 0; v < n * 192; ++v) p.data[v] = static_cast<int32_t>(rng());
    for (int ch = 0; ch < 3; ++ch) {
        for (uint32_t s = 0; s < p.seconds; ++s) {
            for (int k = 0; k < 64; ++k) {
                int32_t &m = p.Mean(ch, s, k);
                switch (kind) {
                    case Means::kExtremes: m = rng() % 2 ? 2047 : 0; break;
                    case Means::kKernel:
                    case Means::kJustAbove: m = static_cast<int32_t>(rng() % 2048); break;
                    default: m = static_cast<int32_t>(rng() % 256); break;
                }
            }
        }
    }
    for (uint32_t s = 0; s < p.seconds; ++s)
        p.Count(s) = static_cast<int>(rng() % 8) < empty ? 0 : static_cast<int32_t>(1 + rng() % 30);
    if (kind == Means::kJustAbove || kind == Means::kNegative || kind == Means::kHuge) {
        const int planted = 1 + static_cast<int>(rng() % 3);
        for (int t = 0; t < planted; ++t) {
            int32_t &m = p.Mean(static_cast<int>(rng() % 3), rng() % p.seconds, static_cast<int>(rng() % 64));
            m = kind == Means::kJustAbove ? 2048 : kind == Means::kNegative ? -1 : static_cast<int32_t>(rng());
        }
    }
}

double Reference(const Payload &a, const Payload &b, int32_t maxShift) {
    // Shifts beyond the longer payload pair nothing; the plain loop would
    // still walk them one by one.
    const int32_t useful = static_cast<int32_t>(std::max(a.seconds, b.seconds));
    return reference::ReferenceScore(a.data.data(), a.Size(), b.data.data(), b.Size(),
                                     std::min(maxShift, useful));
}

std::string Describe(const Payload &a, const Payload &b, Means kind, int32_t maxShift) {
    return std::string(Name(kind)) + " means, " + std::to_string(a.seconds) + "+" +
           std::to_string(a.extraBytes) + "B vs " + std::to_string(b.seconds) + "+" +
           std::to_string(b.extraBytes) + "B, maxShift " + std::to_string(maxShift);
}

// The score on every level, bit for bit the plain one, over payloads of 1 to
// 40 seconds (sizes not whole seconds), seconds without frames, every kind
// of means and shift ranges from 0 to beyond both payloads.
TEST(CompareKernels, ScoreMatchesThePlainScoreOnEveryLevel) {
    const Means kinds[] = {Means::kBytes,     Means::kExtremes, Means::kKernel,
                           Means::kJustAbove, Means::kNegative, Means::kHuge};
    const int32_t maxShifts[] = {0, 1, 2, 7, 16, 17, 39, 300, INT32_MAX};
    for (const Level &level : Levels()) {
        MaskGuard guard(level.features);
        std::mt19937 rng(20240611u + level.features);
        for (int round = 0; round < 300; ++round) {
            const Means kind = kinds[round % 6];
            const int32_t maxShift = maxShifts[(round / 6) % 9];
            const uint32_t nA = round % 11 == 0 ? 1 : 1 + rng() % 40;
            const uint32_t nB = round % 13 == 0 ? 1 : 1 + rng() % 40;
            Payload a(nA, rng() % 1540), b(nB, round % 2 ? 0 : rng() % 1540);
            const int emptyA = round % 4 == 0 ? 0 : static_cast<int>(rng() % 4);
            Fill(a, kind, emptyA, rng);
            Fill(b, round % 5 == 0 ? Means::kBytes : kind, static_cast<int>(rng() % 3), rng);
            // A close pair, so that low scores are in play too.
            const uint32_t i = rng() % nA, j = rng() % nB;
            for (int ch = 0; ch < 3; ++ch)
                for (int k = 0; k < 64; ++k)
                    b.Mean(ch, j, k) = static_cast<int32_t>(static_cast<uint32_t>(a.Mean(ch, i, k)) +
                                                            (k == 5 && ch == 1 ? 1u : 0u));
            b.Count(j) = a.Count(i) = 3;

            const double expected = Reference(a, b, maxShift);
            const double got =
                uxq::CompareFingerprints(a.data.data(), a.Size(), b.data.data(), b.Size(), maxShift);
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                << level.name << ", round " << round << ": " << Describe(a, b, kind, maxShift) << ": "
                << got << " vs " << expected;
        }
    }
}

// Long payloads: shift ranges of several runs, windows that wrap the ring
// many times, and a mean out of range that only a later run reaches, so one
// score mixes kernel runs and general runs.
TEST(CompareKernels, LongPayloadsAcrossRunsMatchThePlainScore) {
    struct Case {
        const char *what;
        uint32_t nA, nB;
        int32_t maxShift;
        int64_t outOfRangeSecond;  // of the second payload, -1 for none
    };
    const Case cases[] = {
        {"one run, ring wraps", 600, 650, 30, -1},
        {"three runs", 300, 320, 300, -1},
        {"every shift", 200, 700, INT32_MAX, -1},
        {"late run meets 4096", 40, 700, 699, 650},
        {"first run meets 4096", 300, 320, 300, 10},
    };
    for (const Level &level : Levels()) {
        MaskGuard guard(level.features);
        std::mt19937 rng(77u + level.features);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(level.name) + ": " + c.what);
            Payload a(c.nA, 0), b(c.nB, 4);
            Fill(a, Means::kBytes, 1, rng);
            Fill(b, Means::kBytes, 1, rng);
            // b repeats a stretch of a, so one shift scores far below the rest.
            for (uint32_t j = 0; j < std::min(c.nB, c.nA - 5); ++j)
                for (int ch = 0; ch < 3; ++ch)
                    for (int k = 0; k < 64; ++k) b.Mean(ch, j, k) = a.Mean(ch, j + 5, k) + static_cast<int32_t>(rng() % 3);
            if (c.outOfRangeSecond >= 0) {
                b.Mean(2, static_cast<uint32_t>(c.outOfRangeSecond), 63) = 4096;
                b.Count(static_cast<uint32_t>(c.outOfRangeSecond)) = 1;
            }
            const double expected = Reference(a, b, c.maxShift);
            const double got =
                uxq::CompareFingerprints(a.data.data(), a.Size(), b.data.data(), b.Size(), c.maxShift);
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " vs " << expected;
        }
    }
}

// The kernel tables themselves, the plain C++ one included, against the
// exact general path: every shift's sum (memcmp) and count, for runs that
// start anywhere relative to the payloads. A run returns false exactly when
// a second with frames that the run reaches holds a mean outside
// 0..2047; means out of range elsewhere neither matter nor stop the kernels.
TEST(CompareKernels, ShiftSumsMatchTheExactPathOnEveryTable) {
    struct Table {
        std::string name;
        const uxq::CompareScoreKernels *kernels;
    };
    std::vector<Table> tables = {{"generic", &uxq::CompareScoreKernelsGeneric()}};
    for (const Level &level : Levels())
        tables.push_back({level.name, &uxq::CompareScoreKernelsFor(level.features)});

    std::mt19937 rng(9);
    for (const Table &table : tables) {
        for (int round = 0; round < 200; ++round) {
            SCOPED_TRACE(table.name + ", round " + std::to_string(round));
            const uint32_t nA = 1 + rng() % 50, nB = 1 + rng() % 50;
            Payload a(nA, 0), b(nB, 0);
            Fill(a, round % 3 ? Means::kKernel : Means::kBytes, static_cast<int>(rng() % 4), rng);
            Fill(b, round % 4 ? Means::kKernel : Means::kExtremes, static_cast<int>(rng() % 4), rng);
            const int32_t shifts = 1 + static_cast<int32_t>(rng() % (round % 5 == 0 ? uxq::kCompareKernelShifts : 40));
            const int64_t firstShift = static_cast<int64_t>(rng() % (nA + nB + 20)) - nA - 10;
            const int64_t lastShift = firstShift + shifts - 1;

            // Plant an out-of-range mean in a second with frames, and say
            // whether the run reaches it.
            bool reached = false;
            const int plant = round % 4;  // 0, 1: none; 2: in a; 3: in b
            if (plant >= 2) {
                Payload &p = plant == 2 ? a : b;
                const uint32_t s = rng() % p.seconds;
                p.Mean(static_cast<int>(rng() % 3), s, static_cast<int>(rng() % 64)) =
                    rng() % 2 ? 2048 : -static_cast<int32_t>(1 + rng() % 1000);
                const bool hasFrames = rng() % 4 != 0;
                p.Count(s) = hasFrames ? 2 : 0;
                // Does any pair of the run, with frames on both sides, read it?
                for (int64_t o = firstShift; o <= lastShift && !reached; ++o) {
                    for (int64_t i = 0; i < nA && !reached; ++i) {
                        const int64_t j = i + o;
                        if (j < 0 || j >= nB) continue;
                        const bool touches = plant == 2 ? i == s : j == s;
                        // The kernels read every second with frames of the
                        // run's reach, even one whose partner has none.
                        if (touches && hasFrames) reached = true;
                    }
                }
            }

            std::vector<double> want(shifts), got(uxq::kCompareKernelShifts, -1.0);
            std::vector<int32_t> wantCounts(shifts), gotCounts(uxq::kCompareKernelShifts, -1);
            uxq::CompareShiftSumsExact(a.View(), b.View(), firstShift, shifts, want.data(), wantCounts.data());
            const bool ok = uxq::CompareShiftSums(*table.kernels, a.View(), b.View(), firstShift, shifts,
                                                  got.data(), gotCounts.data());
            ASSERT_EQ(ok, !reached) << "first shift " << firstShift << ", " << shifts << " shifts";
            if (!ok) continue;
            for (int32_t k = 0; k < shifts; ++k) {
                ASSERT_EQ(std::memcmp(&got[k], &want[k], sizeof(double)), 0)
                    << "shift " << firstShift + k << ": " << got[k] << " vs " << want[k];
                ASSERT_EQ(gotCounts[k], wantCounts[k]) << "shift " << firstShift + k;
            }
        }
    }
}

// The largest pair sum the integer kernels meet (every mean 0 against 2047:
// 192 x 2047^2) comes out whole, with no wrap-around. (The score itself is
// the ceiling here, like the plain one.)
TEST(CompareKernels, LargestPairSumsStayExact) {
    Payload a(70, 0), b(70, 0);
    for (uint32_t s = 0; s < 70; ++s) {
        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < 64; ++k) {
                a.Mean(ch, s, k) = 2047;
                b.Mean(ch, s, k) = 0;
            }
        a.Count(s) = b.Count(s) = 1;
    }
    const double pairSum = 192.0 * 2047.0 * 2047.0;
    for (const Level &level : Levels()) {
        SCOPED_TRACE(level.name);
        MaskGuard guard(level.features);
        const double got = uxq::CompareFingerprints(a.data.data(), a.Size(), b.data.data(), b.Size(), 20);
        const double expected = Reference(a, b, 20);
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " vs " << expected;
        const uxq::CompareScoreKernels &kernels = uxq::CompareScoreKernelsFor(level.features);
        std::vector<double> sums(uxq::kCompareKernelShifts);
        std::vector<int32_t> counts(uxq::kCompareKernelShifts);
        ASSERT_TRUE(uxq::CompareShiftSums(kernels, a.View(), b.View(), -20, 41, sums.data(), counts.data()));
        EXPECT_EQ(counts[20], 70);
        EXPECT_EQ(sums[20], 70 * (pairSum * 0.0625));
    }
}

// Means of 4095 against 0 give pair sums past 2^31, which int32 lanes would
// wrap to a negative, winning score; such a payload must go to the general
// path and score as the plain loop does.
TEST(CompareKernels, MeansPastTheKernelRangeScoreLikeThePlainLoop) {
    Payload a(2, 0), b(2, 0);
    for (int ch = 0; ch < 3; ++ch)
        for (int k = 0; k < 64; ++k) {
            a.Mean(ch, 0, k) = 4095;  // against b's second 1 at shift +1
            b.Mean(ch, 1, k) = 0;
            a.Mean(ch, 1, k) = 100;   // against b's second 0 at shift -1
            b.Mean(ch, 0, k) = 101;
        }
    a.Count(0) = a.Count(1) = b.Count(0) = b.Count(1) = 1;
    for (const Level &level : Levels()) {
        SCOPED_TRACE(level.name);
        MaskGuard guard(level.features);
        const double got = uxq::CompareFingerprints(a.data.data(), a.Size(), b.data.data(), b.Size(), 1);
        const double expected = Reference(a, b, 1);
        EXPECT_EQ(expected, 192.0 * 0.0625 / 100.0);
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " vs " << expected;
    }
}

}  // namespace

#include "compare/compare_scoring.h"

#include <algorithm>
#include <cstddef>

#include "compare/compare_payload.h"

namespace uxq {

namespace {

constexpr double kNoScore = 10000.0;
constexpr double kTwoTo53 = 9007199254740992.0;

// The 32-bit difference as a double; its square is the same whatever its sign.
inline double Difference(int32_t a, int32_t b) {
    return static_cast<double>(
        static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}

// Sum of the 192 squared mean differences of one pair of seconds, added
// cell by cell, red, green, blue, as the score defines it.
double PairSumInOrder(const ComparePayloadView &a, size_t i, const ComparePayloadView &b,
                      size_t j) {
    const size_t ai = i * kCompareCells, bj = j * kCompareCells;
    const int32_t *ar = a.means[0] + ai, *ag = a.means[1] + ai, *ab = a.means[2] + ai;
    const int32_t *br = b.means[0] + bj, *bg = b.means[1] + bj, *bb = b.means[2] + bj;
    double t = 0.0;
    for (int k = 0; k < 64; ++k) {
        const double dr = Difference(ar[k], br[k]);
        t += dr * dr;
        const double dg = Difference(ag[k], bg[k]);
        t += dg * dg;
        const double db = Difference(ab[k], bb[k]);
        t += db * db;
    }
    return t;
}

// The same sum in eight independent partial sums, which the compiler can
// vectorise and which do not wait on each other. While every square and
// every partial sum is an integer below 2^53, all additions are exact and
// the order cannot change the result. Additions of non-negative values never
// fall, so a result below 2^53 proves that this held; otherwise the caller
// adds again in order.
double PairSumUnordered(const ComparePayloadView &a, size_t i, const ComparePayloadView &b,
                        size_t j) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0, s6 = 0.0, s7 = 0.0;
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t *x = a.means[ch] + i * kCompareCells;
        const int32_t *y = b.means[ch] + j * kCompareCells;
        for (int k = 0; k < 64; k += 8) {
            const double d0 = Difference(x[k], y[k]), d1 = Difference(x[k + 1], y[k + 1]);
            const double d2 = Difference(x[k + 2], y[k + 2]), d3 = Difference(x[k + 3], y[k + 3]);
            const double d4 = Difference(x[k + 4], y[k + 4]), d5 = Difference(x[k + 5], y[k + 5]);
            const double d6 = Difference(x[k + 6], y[k + 6]), d7 = Difference(x[k + 7], y[k + 7]);
            s0 += d0 * d0;
            s1 += d1 * d1;
            s2 += d2 * d2;
            s3 += d3 * d3;
            s4 += d4 * d4;
            s5 += d5 * d5;
            s6 += d6 * d6;
            s7 += d7 * d7;
        }
    }
    return ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7));
}

// Means of real frames are a few hundred at most and never come near 2^53;
// the ordered path keeps the sum exact for any payload.
double PairSum(const ComparePayloadView &a, size_t i, const ComparePayloadView &b, size_t j) {
    const double t = PairSumUnordered(a, i, b, j);
    return t < kTwoTo53 ? t : PairSumInOrder(a, i, b, j);
}

}  // namespace

double CompareFingerprints(const int32_t *firstData, uint32_t firstSize,
                           const int32_t *secondData, uint32_t secondSize, int32_t maxShift) {
    const uint32_t nA = firstSize / kCompareSecondBytes;
    const uint32_t nB = secondSize / kCompareSecondBytes;
    if (maxShift < 0 || nA == 0 || nB == 0 || firstData == nullptr || secondData == nullptr) {
        return kNoScore;
    }
    const ComparePayloadView a = ComparePayloadOf(firstData, nA);
    const ComparePayloadView b = ComparePayloadOf(secondData, nB);

    // Shifts below -(nA - 1) or above nB - 1 pair no second: skip them, so a
    // huge maxShift costs nothing.
    const int64_t lowest = std::max(-static_cast<int64_t>(maxShift), 1 - static_cast<int64_t>(nA));
    const int64_t highest = std::min(static_cast<int64_t>(maxShift), static_cast<int64_t>(nB) - 1);

    double best = kNoScore;
    for (int64_t o = lowest; o <= highest; ++o) {
        // Seconds i of the first payload with 0 <= i + o < nB.
        const int64_t begin = std::max<int64_t>(0, -o);
        const int64_t end = std::min<int64_t>(nA, static_cast<int64_t>(nB) - o);
        double sum = 0.0;
        int64_t count = 0;
        for (int64_t i = begin; i < end; ++i) {
            const int64_t j = i + o;
            if (a.counts[i] == 0 || b.counts[j] == 0) continue;
            sum = sum + PairSum(a, static_cast<size_t>(i), b, static_cast<size_t>(j)) * 0.0625;
            ++count;
        }
        if (count != 0) {
            const double score = (sum / 100.0) / static_cast<double>(count);
            if (score <= best) best = score;
        }
    }
    return best;
}

}  // namespace uxq

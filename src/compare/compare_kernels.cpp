#include "compare/compare_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace uxq {

namespace {

constexpr uint32_t kOutOfRangeBits = ~static_cast<uint32_t>(kCompareKernelMeanMax);
constexpr double kTwoTo53 = 9007199254740992.0;

// ---------------------------------------------------------------------------
// Plain C++ kernels: any processor.

uint32_t LoadSecondGeneric(const int32_t *red, const int32_t *green, const int32_t *blue,
                           int16_t *out, uint32_t *bits) {
    const int32_t *const channels[3] = {red, green, blue};
    uint32_t any = 0, squares = 0;
    for (int ch = 0; ch < 3; ++ch) {
        for (int k = 0; k < kCompareCells; ++k) {
            const auto v = static_cast<uint32_t>(channels[ch][k]);
            any |= v;
            squares += v * v;
            out[ch * kCompareCells + k] = static_cast<int16_t>(v & 0xffffu);
        }
    }
    *bits |= any;
    return squares;
}

void SecondSumsGeneric(const int16_t *a, uint32_t aSquares, const int16_t *b,
                       const uint32_t *bSquares, const double *weights, const int32_t *flags,
                       int32_t shifts, double *sums, int32_t *counts) {
    for (int32_t k = 0; k < shifts; ++k) {
        const int16_t *y = b + static_cast<ptrdiff_t>(k) * kCompareSecondMeans;
        uint32_t dot = 0;
        for (int m = 0; m < kCompareSecondMeans; ++m) {
            dot += static_cast<uint32_t>(static_cast<int32_t>(a[m]) * static_cast<int32_t>(y[m]));
        }
        const uint32_t pair = aSquares + bSquares[k] - 2u * dot;
        sums[k] = sums[k] + static_cast<double>(static_cast<int32_t>(pair)) * weights[k];
        counts[k] += flags[k];
    }
}

#if defined(__SSE2__)
// ---------------------------------------------------------------------------
// SSE2 kernels (part of every x86-64): eight shifts per pass, 16-bit
// multiply-adds into int32 lanes.

uint32_t LoadSecondSse2(const int32_t *red, const int32_t *green, const int32_t *blue,
                        int16_t *out, uint32_t *bits) {
    const int32_t *const channels[3] = {red, green, blue};
    __m128i any = _mm_setzero_si128();
    __m128i squares = _mm_setzero_si128();
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t *in = channels[ch];
        for (int k = 0; k < kCompareCells; k += 8) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + k));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + k + 4));
            any = _mm_or_si128(any, _mm_or_si128(lo, hi));
            const __m128i words = _mm_packs_epi32(lo, hi);
            squares = _mm_add_epi32(squares, _mm_madd_epi16(words, words));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + ch * kCompareCells + k), words);
        }
    }
    alignas(16) uint32_t lanes[4], sq[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), any);
    _mm_store_si128(reinterpret_cast<__m128i *>(sq), squares);
    *bits |= lanes[0] | lanes[1] | lanes[2] | lanes[3];
    return sq[0] + sq[1] + sq[2] + sq[3];
}

// The four int32 lanes of x0..x3 added up: one total per vector, in order.
inline __m128i Totals4(__m128i x0, __m128i x1, __m128i x2, __m128i x3) {
    const __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(x0, x1), _mm_unpackhi_epi32(x0, x1));
    const __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(x2, x3), _mm_unpackhi_epi32(x2, x3));
    return _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
}

// Adds four pairs' sums (int32, exact) to sums and flags to counts.
inline void AddFour(__m128i dots, __m128i aSquares, const uint32_t *bSquares, const double *weights,
                    const int32_t *flags, double *sums, int32_t *counts) {
    const __m128i pair = _mm_sub_epi32(
        _mm_add_epi32(aSquares, _mm_loadu_si128(reinterpret_cast<const __m128i *>(bSquares))),
        _mm_add_epi32(dots, dots));
    const __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(pair), _mm_loadu_pd(weights));
    const __m128d hi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(pair, _MM_SHUFFLE(1, 0, 3, 2))),
                                  _mm_loadu_pd(weights + 2));
    _mm_storeu_pd(sums, _mm_add_pd(_mm_loadu_pd(sums), lo));
    _mm_storeu_pd(sums + 2, _mm_add_pd(_mm_loadu_pd(sums + 2), hi));
    __m128i *c = reinterpret_cast<__m128i *>(counts);
    _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i *>(flags))));
}

void SecondSumsSse2(const int16_t *a, uint32_t aSquares, const int16_t *b, const uint32_t *bSquares,
                    const double *weights, const int32_t *flags, int32_t shifts, double *sums,
                    int32_t *counts) {
    const __m128i aSq = _mm_set1_epi32(static_cast<int32_t>(aSquares));
    for (int32_t k = 0; k < shifts; k += 8) {
        const int16_t *y = b + static_cast<ptrdiff_t>(k) * kCompareSecondMeans;
        __m128i acc[8];
        for (int s = 0; s < 8; ++s) acc[s] = _mm_setzero_si128();
        for (int m = 0; m < kCompareSecondMeans; m += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + m));
            for (int s = 0; s < 8; ++s) {
                const __m128i v =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + s * kCompareSecondMeans + m));
                acc[s] = _mm_add_epi32(acc[s], _mm_madd_epi16(x, v));
            }
        }
        AddFour(Totals4(acc[0], acc[1], acc[2], acc[3]), aSq, bSquares + k, weights + k, flags + k,
                sums + k, counts + k);
        AddFour(Totals4(acc[4], acc[5], acc[6], acc[7]), aSq, bSquares + k + 4, weights + k + 4,
                flags + k + 4, sums + k + 4, counts + k + 4);
    }
}
#endif

// ---------------------------------------------------------------------------
// The exact general path: double arithmetic, any means.

// The 32-bit difference as a double; its square is the same whatever its sign.
inline double Difference(int32_t a, int32_t b) {
    return static_cast<double>(
        static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}

// Sum of the 192 squared mean differences of one pair of seconds, added
// cell by cell, red, green, blue, as the score defines it.
double PairSumInOrder(const ComparePayloadView &a, size_t i, const ComparePayloadView &b, size_t j) {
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
double PairSumUnordered(const ComparePayloadView &a, size_t i, const ComparePayloadView &b, size_t j) {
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

// ---------------------------------------------------------------------------
// Tables.

CompareScoreKernels GenericKernels() {
    CompareScoreKernels k;
    k.loadSecond = LoadSecondGeneric;
    k.secondSums = SecondSumsGeneric;
    return k;
}

CompareScoreKernels BuildKernels(uint32_t features) {
    CompareScoreKernels k = GenericKernels();
#if defined(__SSE2__)
    k.loadSecond = LoadSecondSse2;
    k.secondSums = SecondSumsSse2;
#endif
    if (!(features & kCpuAvx2)) return k;
    FillCompareScoreKernelsAvx2(k);
    if (!(features & kCpuAvx512)) return k;
    FillCompareScoreKernelsAvx512(k);
    if (!(features & kCpuAvx512Vnni)) return k;
    FillCompareScoreKernelsAvx512Vnni(k);
    return k;
}

// Working memory of CompareShiftSums, on its stack (about 50 KiB). Ring
// entries: the window (shifts rounded up to kCompareShiftGroup, at most
// kCompareKernelShifts), each second stored twice, at s and s + window, so
// that any window is contiguous.
struct alignas(64) ScratchMemory {
    int16_t ring[2 * kCompareKernelShifts * kCompareSecondMeans];
    int16_t first[kCompareSecondMeans];  // the first payload's current second
    double weights[2 * kCompareKernelShifts];
    uint32_t squares[2 * kCompareKernelShifts];
    int32_t flags[2 * kCompareKernelShifts];
};
static_assert(kCompareKernelShifts % kCompareShiftGroup == 0, "runs are whole groups");
static_assert(sizeof(ScratchMemory) <= 52 * 1024, "the scratch must stay small enough for any thread's stack");

int32_t WindowFor(int32_t shifts) {
    shifts = std::max<int32_t>(1, std::min(shifts, kCompareKernelShifts));
    return (shifts + kCompareShiftGroup - 1) / kCompareShiftGroup * kCompareShiftGroup;
}

}  // namespace

const CompareScoreKernels &CompareScoreKernelsFor(uint32_t features) {
    if (!(features & kCpuAvx2)) {
        static const CompareScoreKernels portable = BuildKernels(0);
        return portable;
    }
    if (!(features & kCpuAvx512)) {
        static const CompareScoreKernels avx2 = BuildKernels(kCpuAvx2);
        return avx2;
    }
    if (!(features & kCpuAvx512Vnni)) {
        static const CompareScoreKernels avx512 = BuildKernels(kCpuAvx2 | kCpuAvx512);
        return avx512;
    }
    static const CompareScoreKernels vnni = BuildKernels(kCpuAvx2 | kCpuAvx512 | kCpuAvx512Vnni);
    return vnni;
}

const CompareScoreKernels &CompareScoreKernelsGeneric() {
    static const CompareScoreKernels generic = GenericKernels();
    return generic;
}

bool CompareShiftSums(const CompareScoreKernels &kernels, const ComparePayloadView &a,
                      const ComparePayloadView &b, int64_t firstShift, int32_t shifts,
                      double *sums, int32_t *counts) {
    if (shifts < 1 || shifts > kCompareKernelShifts) return false;
    const int32_t window = WindowFor(shifts);
    // Left uninitialised: every entry is written before it is read.
    ScratchMemory scratch;
    std::fill(sums, sums + window, 0.0);
    std::fill(counts, counts + window, 0);

    const int64_t nA = a.seconds;
    const int64_t nB = b.seconds;
    const int64_t lastShift = firstShift + shifts - 1;
    // The first payload's seconds that pair at any shift of the run, and the
    // second payload's seconds that those pairs reach.
    const int64_t iBegin = std::max<int64_t>(0, -lastShift);
    const int64_t iEnd = std::min<int64_t>(nA, nB - firstShift);
    if (iBegin >= iEnd) return true;
    const int64_t jLow = std::max<int64_t>(0, iBegin + firstShift);
    const int64_t jHigh = std::min<int64_t>(nB, iEnd + lastShift);

    uint32_t bits = 0;
    // Ring entry s and s + window hold the same second. Seconds that no
    // real pair reaches, or without frames, are zeros of weight 0.
    auto put = [&](int64_t j, int32_t s) {
        int16_t *out = scratch.ring + static_cast<ptrdiff_t>(s) * kCompareSecondMeans;
        uint32_t squares = 0;
        double weight = 0.0;
        int32_t flag = 0;
        if (j >= jLow && j < jHigh && b.counts[j] != 0) {
            const size_t at = static_cast<size_t>(j) * kCompareCells;
            squares = kernels.loadSecond(b.means[0] + at, b.means[1] + at, b.means[2] + at, out, &bits);
            weight = 0.0625;
            flag = 1;
        } else {
            std::memset(out, 0, kCompareSecondMeans * sizeof(int16_t));
        }
        std::memcpy(out + static_cast<ptrdiff_t>(window) * kCompareSecondMeans, out,
                    kCompareSecondMeans * sizeof(int16_t));
        scratch.squares[s] = scratch.squares[s + window] = squares;
        scratch.weights[s] = scratch.weights[s + window] = weight;
        scratch.flags[s] = scratch.flags[s + window] = flag;
    };

    // Each payload streams through once; ask for its means a few seconds
    // ahead of their use, so that the loads find them in the cache.
    constexpr int64_t kAhead = 12;
    auto prefetch = [](const ComparePayloadView &p, int64_t s) {
        if (s < 0 || s >= p.seconds) return;
        const size_t at = static_cast<size_t>(s) * kCompareCells;
        for (int ch = 0; ch < 3; ++ch)
            for (int line = 0; line < kCompareCells; line += 16) __builtin_prefetch(p.means[ch] + at + line);
    };

    // Second i meets seconds i + firstShift .. i + firstShift + window - 1,
    // from ring entry `start` on.
    for (int32_t s = 0; s + 1 < window; ++s) put(iBegin + firstShift + s, s);
    int32_t start = 0;
    for (int64_t i = iBegin; i < iEnd; ++i) {
        // The window's newest second takes the place of the one just left.
        put(i + firstShift + window - 1, start == 0 ? window - 1 : start - 1);
        prefetch(a, i + kAhead);
        prefetch(b, i + firstShift + window - 1 + kAhead);
        if (a.counts[i] != 0) {
            const size_t at = static_cast<size_t>(i) * kCompareCells;
            const uint32_t aSquares = kernels.loadSecond(a.means[0] + at, a.means[1] + at,
                                                         a.means[2] + at, scratch.first, &bits);
            if ((bits & kOutOfRangeBits) != 0) return false;
            kernels.secondSums(scratch.first, aSquares,
                               scratch.ring + static_cast<ptrdiff_t>(start) * kCompareSecondMeans,
                               scratch.squares + start, scratch.weights + start,
                               scratch.flags + start, window, sums, counts);
        }
        start = start + 1 == window ? 0 : start + 1;
    }
    return (bits & kOutOfRangeBits) == 0;
}

void CompareShiftSumsExact(const ComparePayloadView &a, const ComparePayloadView &b,
                           int64_t firstShift, int32_t shifts, double *sums, int32_t *counts) {
    const int64_t nA = a.seconds;
    const int64_t nB = b.seconds;
    for (int32_t k = 0; k < shifts; ++k) {
        const int64_t o = firstShift + k;
        // Seconds i of the first payload with 0 <= i + o < nB.
        const int64_t begin = std::max<int64_t>(0, -o);
        const int64_t end = std::min<int64_t>(nA, nB - o);
        double sum = 0.0;
        int32_t count = 0;
        for (int64_t i = begin; i < end; ++i) {
            const int64_t j = i + o;
            if (a.counts[i] == 0 || b.counts[j] == 0) {
                continue;
            }
            sum = sum + PairSum(a, static_cast<size_t>(i), b, static_cast<size_t>(j)) * 0.0625;
            ++count;
        }
        sums[k] = sum;
        counts[k] = count;
    }
}

}  // namespace uxq

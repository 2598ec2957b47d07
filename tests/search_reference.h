// Plain, literal implementations of the search accumulator and the search,
// written for clarity rather than speed. The library's code is compared with
// these on random input.
#ifndef UXQ_TESTS_SEARCH_REFERENCE_H
#define UXQ_TESTS_SEARCH_REFERENCE_H

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

struct SearchRecord {
    std::vector<int32_t> data;  // 28 x slots
    int32_t slots = 0;
    double first = -1.0;
};

inline SearchRecord Init(int32_t seconds) {
    SearchRecord r;
    r.slots = seconds * 10;
    r.data.assign(static_cast<size_t>(r.slots) * 28, 0);
    return r;
}

inline int32_t AddFrame(SearchRecord &r, const uint8_t *buffer, int32_t width, int32_t height,
                        int32_t stride, double timestamp) {
    if (width == 0 || height == 0 || buffer == nullptr || stride == 0) return 0;
    if (r.first < 0.0) r.first = timestamp;
    const double q = (timestamp - r.first) / 100.0;
    int32_t slot = -1;
    if (q > -2147483649.0 && q < 2147483648.0) slot = static_cast<int32_t>(q);
    if (slot < 0 || slot >= r.slots) return 0;
    uint64_t sums[3][4] = {};
    uint64_t totals[3] = {};
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t c = 0; c < width; ++c) {
            const uint8_t *p = buffer + static_cast<int64_t>(row) * stride + 3 * c;
            int q4 = 0;
            if (c > width / 2) q4 += 1;
            if (row > height / 2) q4 += 2;
            sums[0][q4] += p[2];
            totals[0] += p[2];
            sums[1][q4] += p[1];
            totals[1] += p[1];
            sums[2][q4] += p[0];
            totals[2] += p[0];
        }
    }
    const int64_t S = r.slots;
    for (int ch = 0; ch < 3; ++ch) {
        for (int q4 = 0; q4 < 4; ++q4) {
            const uint64_t share = totals[ch] == 0 ? 0 : 100 * sums[ch][q4] / totals[ch];
            r.data[ch * 4 * S + 4 * slot + q4] += static_cast<int32_t>(share);
        }
    }
    r.data[12 * S + slot] += 1;
    return 1;
}

inline void Build(SearchRecord &r) {
    const int64_t S = r.slots;
    int32_t running[3][4] = {};
    for (int64_t i = 0; i < S; ++i) {
        const int32_t n = r.data[12 * S + i];
        if (n == 0) continue;
        for (int ch = 0; ch < 3; ++ch) {
            for (int q4 = 0; q4 < 4; ++q4) {
                int32_t &v = r.data[ch * 4 * S + 4 * i + q4];
                v /= n;
                running[ch][q4] += v;
                r.data[(16 + ch * 4) * S + 4 * i + q4] = running[ch][q4];
            }
        }
    }
}

// Leaves each value to the compiler's flags.
struct AsCompiled {
    static double Round(double x) { return x; }
};

// The sweep exactly as described: every offset of the range, every fragment
// slot, pairs outside the video skipped one by one. `Rounding::Round` is
// applied to every product and sum of a slot's distance and to the running
// sum of distances; a test passes one that forces each rounding.
template <class Rounding = AsCompiled>
inline int32_t Search(const int32_t *a, int32_t sizeA, int32_t startSlot, const int32_t *b,
                      int32_t sizeB, int32_t startSecond, double *outDiff, int32_t maxDiff) {
    const int64_t nA = sizeA < 0 ? 0 : sizeA / 112;
    const int64_t nB = sizeB < 0 ? 0 : sizeB / 112;
    const int64_t half = nA / 2;
    double best = DBL_MAX;
    int64_t held = 0;
    for (int64_t d = 10 * static_cast<int64_t>(startSecond) - half; d <= nB - half - 1; ++d) {
        double sum = 0.0;
        int64_t count = 0;
        for (int64_t i = startSlot; i < nA; ++i) {
            const int64_t j = i + d;
            if (j < 0 || j >= nB) continue;
            if (a[12 * nA + i] == 0 && b[12 * nB + j] == 0) continue;
            double ss = 0.0;
            for (int ch = 0; ch < 3; ++ch) {
                for (int q4 = 0; q4 < 4; ++q4) {
                    const double diff = static_cast<double>(
                        static_cast<int64_t>(a[ch * 4 * nA + 4 * i + q4]) - b[ch * 4 * nB + 4 * j + q4]);
                    ss = Rounding::Round(ss + Rounding::Round(diff * diff));
                }
            }
            sum = Rounding::Round(sum + std::sqrt(ss));
            ++count;
        }
        if (count == 0) continue;
        const double score = sum * 100.0 / static_cast<double>(count);
        if (score < best) {
            best = score;
            held = d >= 0 ? d : 0;
        }
    }
    if (static_cast<double>(maxDiff) > best) {
        *outDiff = best;
        return static_cast<int32_t>(held / 10);
    }
    *outDiff = DBL_MAX;
    return INT_MAX;
}

}  // namespace reference

#endif

// Plain, literal implementations of the compare accumulator and the compare
// score, written for clarity rather than speed. The library's code is
// compared with these on random input.
#ifndef UXQ_TESTS_COMPARE_REFERENCE_H
#define UXQ_TESTS_COMPARE_REFERENCE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace reference {

// AddFrame written the obvious way: a division per pixel for the cell column.
struct ReferenceAccumulator {
    // Number of one-second slots; a frame whose second falls outside [0, seconds) returns 1 but
    // stores nothing.
    int32_t seconds;
    // Timestamp of the first frame that passes the size checks; while it stays negative, each call
    // re-anchors, so a negative first timestamp keeps no anchor.
    double anchor = -1.0;
    // Six blocks of seconds*64 ints, each indexed second*64+cell: three channel shares, then three
    // channel means. The frame counts follow, one per second, giving 385 ints or 1540 bytes per
    // second.
    std::vector<int32_t> data;
    // Per-frame scratch, cleared for each stored frame; only column 4 of channelSums is used,
    // holding each channel's total over the whole picture.
    uint64_t channelSums[3][5] = {};
    uint64_t cellSums[3][64] = {};
    uint64_t cellMeans[3][64] = {};

    explicit ReferenceAccumulator(int32_t n) : seconds(n), data(static_cast<size_t>(n) * 385) {}

    // Returns 0 when the checks reject the frame and 1 otherwise, including frames that land
    // outside the stored seconds.
    int32_t Add(const uint8_t *buffer, int32_t width, int32_t height, int32_t stride,
                double timestamp) {
        if (width == 0 || height == 0 || buffer == nullptr || stride == 0) return 0;
        const int64_t pixels = static_cast<int64_t>(width) * height;
        if (std::llabs(pixels) < 64 || pixels > INT32_MAX || pixels < INT32_MIN) return 0;
        if (width > (1 << 28) || height > (1 << 28)) return 0;
        if (anchor < 0.0) anchor = timestamp;
        // Seconds since the anchor, truncated: 2500 past the anchor gives q = 2.5 and second 2.
        // NaN, or a value outside int32, becomes -1 and is dropped.
        const double q = (timestamp - anchor) / 1000.0;
        const int32_t s = (std::isnan(q) || q <= -2147483649.0 || q >= 2147483648.0)
                              ? -1
                              : static_cast<int32_t>(q);
        if (s < 0 || s >= seconds) return 1;
        std::memset(channelSums, 0, sizeof channelSums);
        std::memset(cellSums, 0, sizeof cellSums);
        std::memset(cellMeans, 0, sizeof cellMeans);
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t c = 0; c < width; ++c) {
                // Three bytes per pixel; channel 0 sums byte 2 and channel 2 sums byte 0.
                const uint8_t *p = buffer + static_cast<ptrdiff_t>(r) * stride + c * 3;
                // Cell of an 8x8 grid: in a 100x50 frame, row 30 is band 240/50 = 4 and column 70
                // is band 560/100 = 5, so k = 37.
                const int32_t k = ((r * 8) / height) * 8 + (c * 8) / width;
                if (k < 64) {
                    cellSums[0][k] += p[2];
                    cellSums[1][k] += p[1];
                    cellSums[2][k] += p[0];
                }
                channelSums[0][4] += p[2];
                channelSums[1][4] += p[1];
                channelSums[2][4] += p[0];
            }
        }
        // Pixels per cell, truncated: 100x50 gives 5000/64 = 78, so each cell mean is its integer
        // sum divided by 78.
        const int32_t d = (width * height) / 64;
        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < 64; ++k)
                cellMeans[ch][k] = cellSums[ch][k] / static_cast<uint64_t>(static_cast<int64_t>(d));
        // Rescales cell sums to 1024ths of the channel total after the means were taken from the
        // raw sums; a channel totalling zero keeps its sums.
        for (int ch = 0; ch < 3; ++ch)
            if (channelSums[ch][4] != 0)
                for (int k = 0; k < 64; ++k)
                    cellSums[ch][k] = cellSums[ch][k] * 1024 / channelSums[ch][4];
        const size_t n = static_cast<size_t>(seconds);
        for (int k = 0; k < 64; ++k) {
            const size_t e = static_cast<size_t>(s) * 64 + k;
            for (int ch = 0; ch < 3; ++ch) {
                int32_t &share = data[n * 64 * ch + e];
                int32_t &mean = data[n * 64 * (3 + ch) + e];
                // Adding through uint32 makes overflow wrap instead of being signed overflow.
                share = static_cast<int32_t>(static_cast<uint32_t>(share) +
                                             static_cast<uint32_t>(cellSums[ch][k]));
                mean = static_cast<int32_t>(static_cast<uint32_t>(mean) +
                                            static_cast<uint32_t>(cellMeans[ch][k]));
            }
        }
        // Frames stored in second s, the divisor Build uses.
        data[n * 384 + s] += 1;
        return 1;
    }

    // Turns sums into per-second averages by dividing all six blocks by that second's frame count,
    // truncating; seconds without frames stay as they are. Counts are not reset, so a second call
    // divides again.
    void Build() {
        const size_t n = static_cast<size_t>(seconds);
        for (size_t s = 0; s < n; ++s) {
            const int32_t count = data[n * 384 + s];
            if (count == 0) continue;
            for (int block = 0; block < 6; ++block)
                for (int k = 0; k < 64; ++k) data[n * 64 * block + s * 64 + k] /= count;
        }
    }
};

// The score written out plainly: every shift, every second, additions in
// the defining order.
inline double ReferenceScore(const int32_t *a, uint32_t aSize, const int32_t *b, uint32_t bSize,
                      int32_t maxShift) {
    // Whole seconds per payload; bytes short of a further 1540 are ignored.
    const int64_t nA = aSize / 1540, nB = bSize / 1540;
    // Returned when no shift pairs any seconds; a negative maxShift runs no shift at all.
    double best = 10000.0;
    for (int64_t o = -static_cast<int64_t>(maxShift); o <= maxShift; ++o) {
        double sum = 0.0;
        int32_t count = 0;
        for (int64_t i = 0; i < nA; ++i) {
            // Shift o pairs second i of a with second i+o of b; the pair counts only when both
            // seconds have frames.
            const int64_t j = i + o;
            if (j < 0 || j >= nB || a[nA * 384 + i] == 0 || b[nB * 384 + j] == 0) continue;
            double t = 0.0;
            // Additions run cell by cell with channels inside, an order the bit-exact comparison
            // depends on.
            for (int k = 0; k < 64; ++k) {
                for (int ch = 0; ch < 3; ++ch) {
                    const int32_t x = a[nA * 64 * (3 + ch) + i * 64 + k];
                    const int32_t y = b[nB * 64 * (3 + ch) + j * 64 + k];
                    // The difference is taken through uint32 so it wraps instead of overflowing,
                    // then squared as a double.
                    const auto d = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
                    t += std::pow(std::fabs(static_cast<double>(d)), 2.0);
                }
            }
            // Each pair adds its squared distance over 16: one red mean 4 apart gives t = 16, adds
            // 1, and scores 1 / 100 / 1 = 0.01.
            sum = sum + t * 0.0625;
            count = count + 1;
        }
        if (count != 0) {
            const double score = (sum / 100.0) / count;
            // Keeps the lowest score over all shifts.
            if (!(score > best)) best = score;
        }
    }
    return best;
}

}  // namespace reference

#endif

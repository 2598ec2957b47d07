// The compare payload's layout, in one place for the accumulator, the
// scoring and their kernels. A payload of n seconds is 385 x n int32 values:
// six blocks of 64 x n ([second][cell], cells row by row of the 8 x 8 grid)
// holding the red, green and blue cell shares (in 1/1024 of the channel)
// and the red, green and blue cell means, then n frame counts.
#ifndef UXQ_COMPARE_PAYLOAD_H
#define UXQ_COMPARE_PAYLOAD_H

#include <cstddef>
#include <cstdint>

#include "common/payload_blocks.h"

namespace uxq {

// Cells per second (an 8 x 8 grid): the values per second of each block but
// the counts.
constexpr int32_t kCompareCells = 64;
// int32 values and bytes per second.
constexpr int32_t kCompareSecondValues = 6 * kCompareCells + 1;
constexpr int32_t kCompareSecondBytes = 1540;
static_assert(kCompareSecondBytes == kCompareSecondValues * 4, "385 int32 values per second");
// The length of a second in ms, the unit of the payload.
constexpr double kCompareSecondMilliseconds = 1000.0;
// Largest number of seconds: seconds x 1540 bytes must fit an int32.
constexpr int32_t kCompareMaxSeconds = 1394469;

// The blocks, in payload order; all but the counts are 64 x seconds long.
enum CompareBlock : int {
    kCompareRedShares, kCompareGreenShares, kCompareBlueShares,  // [second][cell]
    kCompareRedMeans, kCompareGreenMeans, kCompareBlueMeans,     // [second][cell]
    kCompareCounts,                                              // [second]
    kCompareBlockCount
};
static_assert(kCompareCounts * kCompareCells + 1 == kCompareSecondValues,
              "six blocks of 64 values per second, then one count");

// Offset in values of a block in a payload of `seconds` seconds.
constexpr size_t CompareBlockOffset(CompareBlock block, size_t seconds) {
    return BlockOffset(block, kCompareCells, seconds);
}

// Read-only view of the blocks of a compare payload. shares[0..2] and
// means[0..2] are red, green, blue; a second's 64 cells start at
// means[channel] + 64 x second.
struct ComparePayloadView {
    const int32_t *shares[3];
    const int32_t *means[3];
    const int32_t *counts;
    int64_t seconds;
};

inline ComparePayloadView ComparePayloadOf(const int32_t *data, int64_t seconds) {
    const auto b = BlocksOf<kCompareBlockCount>(data, kCompareCells, static_cast<size_t>(seconds));
    return {{b[kCompareRedShares], b[kCompareGreenShares], b[kCompareBlueShares]},
            {b[kCompareRedMeans], b[kCompareGreenMeans], b[kCompareBlueMeans]},
            b[kCompareCounts],
            seconds};
}

}  // namespace uxq

#endif

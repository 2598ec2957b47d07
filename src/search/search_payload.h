// The search payload's layout, in one place for the accumulator, the search
// and their kernels. A payload of n 100-ms slots is 28 x n int32 values in
// seven blocks of 4 x n: the red, green and blue quadrant shares
// ([slot][quadrant], whole percent), the frame counts ([slot], then 3 x n
// reserved zeros), and the red, green and blue running totals of the shares.
#ifndef UXQ_SEARCH_PAYLOAD_H
#define UXQ_SEARCH_PAYLOAD_H

#include <cstddef>
#include <cstdint>

#include "common/payload_blocks.h"

namespace uxq {

// int32 values and bytes per 100-ms slot.
constexpr int32_t kSearchSlotValues = 28;
constexpr int32_t kSearchSlotBytes = 112;
static_assert(kSearchSlotBytes == kSearchSlotValues * 4, "28 int32 values per slot");
// Values per slot in each block: the four quadrants (the counts block holds
// the count and three reserved zeros in as many).
constexpr int32_t kSearchQuadrants = 4;
// Slots per second, and the length of a slot in ms.
constexpr int32_t kSearchSlotsPerSecond = 10;
constexpr double kSearchSlotMilliseconds = 100.0;
// Largest number of seconds a search accumulator covers: seconds x 1120
// bytes must fit the int32 size that building reports.
constexpr int32_t kSearchMaxSeconds = 1917396;

// The blocks, in payload order; each is 4 x slots values long.
enum SearchBlock : int {
    kSearchRedShares, kSearchGreenShares, kSearchBlueShares,  // [slot][quadrant]
    kSearchCounts,                                            // [slot], then reserved
    kSearchRedRunningTotals, kSearchGreenRunningTotals, kSearchBlueRunningTotals,
    kSearchBlockCount
};
static_assert(kSearchBlockCount * kSearchQuadrants == kSearchSlotValues, "seven blocks of four");

// Offset in values of a block in a payload of `slots` slots.
constexpr size_t SearchBlockOffset(SearchBlock block, size_t slots) {
    return BlockOffset(block, kSearchQuadrants, slots);
}

// Read-only view of the blocks of a search payload. shares[0..2] and
// runningTotals[0..2] are red, green, blue; a slot's four quadrants start at
// shares[channel] + 4 x slot.
struct SearchPayloadView {
    const int32_t *shares[3];
    const int32_t *counts;
    const int32_t *runningTotals[3];
    int64_t slots;
};

inline SearchPayloadView SearchPayloadOf(const int32_t *data, int64_t slots) {
    const auto b = BlocksOf<kSearchBlockCount>(data, kSearchQuadrants, static_cast<size_t>(slots));
    return {{b[kSearchRedShares], b[kSearchGreenShares], b[kSearchBlueShares]},
            b[kSearchCounts],
            {b[kSearchRedRunningTotals], b[kSearchGreenRunningTotals], b[kSearchBlueRunningTotals]},
            slots};
}

}  // namespace uxq

#endif

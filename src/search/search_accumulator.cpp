/*
 * Accumulates colour layout per time slot. Each frame's red, green and blue sums are split over
 * four quadrants, turned into percentage shares, and added to the slot its timestamp falls in,
 * alongside a frame count. Build then replaces each slot's summed shares by their average over its
 * count and writes per-channel, per-quadrant running totals over the non-empty slots. It returns
 * the record's own array. Allocation, slot lookup and release come from the shared accumulator
 * rules, driven by kShape.
 */
#include "search/search_accumulator.h"

#include <cstddef>

#include "common/accumulator_rules.h"
#include "common/channel_sums.h"

namespace uxq {

namespace {

// The record's members and the payload's slots.
constexpr AccumulatorShape<UXQSearch, kSearchBlockCount> kShape = {
    &UXQSearch::Data,
    {&UXQSearch::RedShares, &UXQSearch::GreenShares, &UXQSearch::BlueShares, &UXQSearch::Counts,
     &UXQSearch::RedRunningTotals, &UXQSearch::GreenRunningTotals,
     &UXQSearch::BlueRunningTotals},
    &UXQSearch::SlotCount,
    &UXQSearch::FirstTimestamp,
    kSearchSlotsPerSecond,
    kSearchSlotMilliseconds,
    kSearchSlotValues,
    kSearchQuadrants,
    kSearchMaxSeconds};

}  // namespace

void SearchAccumulator_Init(int32_t seconds, UXQSearch *search) {
    InitRecord(kShape, seconds, search);
}

int32_t SearchAccumulator_AddFrame(const uint8_t *buffer, int32_t width, int32_t height,
                                   int32_t stride, double timestamp, UXQSearch *search) {
    if (FrameMissing(buffer, width, height, stride)) return 0;
    // UnitOf maps the timestamp to a slot index; a negative index or one at or past SlotCount
    // drops the frame before any pixel is read.
    const int32_t slot = UnitOf(kShape, timestamp, search);
    if (slot < 0 || slot >= search->SlotCount) return 0;

    // sums[channel][quadrant], channel 0 red, 1 green, 2 blue.
    uint64_t sums[3][4] = {};
    if (width > 0 && height > 0) {
        const int32_t halfWidth = width / 2;
        const int32_t halfHeight = height / 2;
        // Columns 0 .. halfWidth are the first half (strict comparison
        // c > halfWidth for the second), likewise for rows.
        const int32_t leftColumns = halfWidth + 1 < width ? halfWidth + 1 : width;
        const int32_t topRows = halfHeight + 1 < height ? halfHeight + 1 : height;
        const int32_t columnStarts[3] = {0, leftColumns, width};
        const int32_t rowStarts[3] = {0, topRows, height};
        for (int half = 0; half < 2; ++half) {
            // Each run's sums arrive in blue, green, red order, so channel 0 (red) reads index 2
            // below.
            uint64_t runSums[2][3];  // [left, right][blue, green, red]
            SumChannels(buffer, stride, rowStarts[half], rowStarts[half + 1], columnStarts, 2,
                        runSums);
            for (int side = 0; side < 2; ++side) {
                // Quadrant index 2 * half + side: 0 top-left, 1 top-right, 2 bottom-left, 3
                // bottom-right.
                sums[0][2 * half + side] = runSums[side][2];
                sums[1][2 * half + side] = runSums[side][1];
                sums[2][2 * half + side] = runSums[side][0];
            }
        }
    }

    int32_t *const blocks[3] = {search->RedShares, search->GreenShares, search->BlueShares};
    for (int channel = 0; channel < 3; ++channel) {
        const uint64_t total =
            sums[channel][0] + sums[channel][1] + sums[channel][2] + sums[channel][3];
        int32_t *cell = blocks[channel] + static_cast<ptrdiff_t>(slot) * kSearchQuadrants;
        // Each share is the quadrant's percentage of the channel total, truncated: sums 1, 1, 1, 0
        // give 33, 33, 33, 0. A channel with total 0 adds 0 everywhere instead of dividing by
        // zero.
        for (int q = 0; q < kSearchQuadrants; ++q)
            AddWrapping(cell[q], total == 0 ? 0 : 100 * sums[channel][q] / total);
    }
    // Frames per slot, the divisor Build uses for averaging.
    AddWrapping(search->Counts[slot], 1);
    return 1;
}

int32_t *SearchAccumulator_Build(int32_t *outSize, UXQSearch *search) {
    int32_t totals[3][4] = {};
    int32_t *const shares[3] = {search->RedShares, search->GreenShares, search->BlueShares};
    int32_t *const running[3] = {search->RedRunningTotals, search->GreenRunningTotals,
                                 search->BlueRunningTotals};
    for (int32_t i = 0; i < search->SlotCount; ++i) {
        const int32_t n = search->Counts[i];
        // Slots without frames are skipped: their shares stay as they are and their running-total
        // cells are not written.
        if (n == 0) continue;
        for (int channel = 0; channel < 3; ++channel) {
            int32_t *value = shares[channel] + static_cast<ptrdiff_t>(i) * kSearchQuadrants;
            int32_t *total = running[channel] + static_cast<ptrdiff_t>(i) * kSearchQuadrants;
            for (int q = 0; q < kSearchQuadrants; ++q) {
                // The summed shares are replaced in place by Average over the slot's n frames.
                value[q] = Average(value[q], n);
                AddWrapping(totals[channel][q], static_cast<uint32_t>(value[q]));
                // Each cell holds the sum of averaged shares of this and every earlier non-empty
                // slot: averages 40 then 25 give 40 then 65.
                total[q] = totals[channel][q];
            }
        }
    }
    *outSize = search->SlotCount * kSearchSlotBytes;
    return search->Data;
}

void SearchAccumulator_Clear(UXQSearch *search) {
    ReleaseArray(kShape, search);
}

}  // namespace uxq

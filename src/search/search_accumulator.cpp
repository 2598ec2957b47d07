#include "search/search_accumulator.h"

#include <cstddef>

#include "common/accumulator_rules.h"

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
        for (int32_t r = 0; r < height; ++r) {
            const uint8_t *row = buffer + static_cast<ptrdiff_t>(r) * stride;
            const int q = r > halfHeight ? 2 : 0;
            uint64_t b0 = 0, g0 = 0, r0 = 0, b1 = 0, g1 = 0, r1 = 0;
            const uint8_t *p = row;
            for (int32_t c = 0; c < leftColumns; ++c, p += 3) {
                b0 += p[0];
                g0 += p[1];
                r0 += p[2];
            }
            for (int32_t c = leftColumns; c < width; ++c, p += 3) {
                b1 += p[0];
                g1 += p[1];
                r1 += p[2];
            }
            sums[0][q] += r0;
            sums[1][q] += g0;
            sums[2][q] += b0;
            sums[0][q + 1] += r1;
            sums[1][q + 1] += g1;
            sums[2][q + 1] += b1;
        }
    }

    int32_t *const blocks[3] = {search->RedShares, search->GreenShares, search->BlueShares};
    for (int channel = 0; channel < 3; ++channel) {
        const uint64_t total =
            sums[channel][0] + sums[channel][1] + sums[channel][2] + sums[channel][3];
        int32_t *cell = blocks[channel] + static_cast<ptrdiff_t>(slot) * kSearchQuadrants;
        for (int q = 0; q < kSearchQuadrants; ++q)
            AddWrapping(cell[q], total == 0 ? 0 : 100 * sums[channel][q] / total);
    }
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
        if (n == 0) continue;
        for (int channel = 0; channel < 3; ++channel) {
            int32_t *value = shares[channel] + static_cast<ptrdiff_t>(i) * kSearchQuadrants;
            int32_t *total = running[channel] + static_cast<ptrdiff_t>(i) * kSearchQuadrants;
            for (int q = 0; q < kSearchQuadrants; ++q) {
                value[q] = Average(value[q], n);
                AddWrapping(totals[channel][q], static_cast<uint32_t>(value[q]));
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

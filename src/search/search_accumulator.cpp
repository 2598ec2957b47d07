#include "search/search_accumulator.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace uxq {

namespace {

void DetachArray(UXQSearch *search) {
    search->Data = nullptr;
    search->RedShares = nullptr;
    search->GreenShares = nullptr;
    search->BlueShares = nullptr;
    search->Counts = nullptr;
    search->RedRunningTotals = nullptr;
    search->GreenRunningTotals = nullptr;
    search->BlueRunningTotals = nullptr;
    search->SlotCount = 0;
}

// Truncates a slot quotient toward zero; NaN and values outside the int32
// range count as below 0 (rejected).
int32_t SlotOf(double quotient) {
    if (!(quotient > -2147483649.0 && quotient < 2147483648.0)) return -1;
    return static_cast<int32_t>(quotient);
}

// int32 addition that wraps instead of overflowing (the values stay far
// below the limit in practice).
inline int32_t AddWrapping(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

void SearchAccumulator_Init(int32_t seconds, UXQSearch *search) {
    DetachArray(search);
    search->FirstTimestamp = -1.0;
    if (seconds < 0 || seconds > kSearchMaxSeconds) return;
    const size_t slots = static_cast<size_t>(seconds) * 10;
    // At least one element, so that a record of 0 seconds still owns an array.
    const size_t elements = slots == 0 ? 1 : slots * 28;
    int32_t *data = static_cast<int32_t *>(std::calloc(elements, sizeof(int32_t)));
    if (data == nullptr) return;
    search->Data = data;
    search->RedShares = data;
    search->GreenShares = data + 4 * slots;
    search->BlueShares = data + 8 * slots;
    search->Counts = data + 12 * slots;
    search->RedRunningTotals = data + 16 * slots;
    search->GreenRunningTotals = data + 20 * slots;
    search->BlueRunningTotals = data + 24 * slots;
    search->SlotCount = static_cast<int32_t>(slots);
}

int32_t SearchAccumulator_AddFrame(const uint8_t *buffer, int32_t width, int32_t height,
                                   int32_t stride, double timestamp, UXQSearch *search) {
    if (width == 0 || height == 0 || buffer == nullptr || stride == 0) return 0;
    if (search->FirstTimestamp < 0.0) search->FirstTimestamp = timestamp;
    const int32_t slot = SlotOf((timestamp - search->FirstTimestamp) / 100.0);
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
        int32_t *cell = blocks[channel] + static_cast<ptrdiff_t>(slot) * 4;
        for (int q = 0; q < 4; ++q) {
            const uint64_t share = total == 0 ? 0 : 100 * sums[channel][q] / total;
            cell[q] = AddWrapping(cell[q], static_cast<int32_t>(share));
        }
    }
    search->Counts[slot] = AddWrapping(search->Counts[slot], 1);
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
            int32_t *value = shares[channel] + static_cast<ptrdiff_t>(i) * 4;
            int32_t *total = running[channel] + static_cast<ptrdiff_t>(i) * 4;
            for (int q = 0; q < 4; ++q) {
                // Division in 64 bits: INT32_MIN / -1 cannot overflow there.
                value[q] = static_cast<int32_t>(static_cast<int64_t>(value[q]) / n);
                totals[channel][q] = AddWrapping(totals[channel][q], value[q]);
                total[q] = totals[channel][q];
            }
        }
    }
    *outSize = search->SlotCount * kSearchSlotBytes;
    return search->Data;
}

void SearchAccumulator_Clear(UXQSearch *search) {
    std::free(search->Data);
    DetachArray(search);
}

}  // namespace uxq

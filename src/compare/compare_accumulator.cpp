#include "compare/compare_accumulator.h"

#include <cstddef>
#include <cstring>

#include "common/accumulator_rules.h"
#include "common/channel_sums.h"

namespace uxq {

namespace {

// The record's members and the payload's seconds.
constexpr AccumulatorShape<UXQCompare, kCompareBlockCount> kShape = {
    &UXQCompare::Data,
    {&UXQCompare::RedCellShares, &UXQCompare::GreenCellShares, &UXQCompare::BlueCellShares,
     &UXQCompare::RedCellMeans, &UXQCompare::GreenCellMeans, &UXQCompare::BlueCellMeans,
     &UXQCompare::Counts},
    &UXQCompare::SecondCount,
    &UXQCompare::FirstTimestamp,
    1,  // a unit is a second
    kCompareSecondMilliseconds,
    kCompareSecondValues,
    kCompareCells,
    kCompareMaxSeconds};

// Frames that the cell arithmetic cannot take: fewer than 64 pixels (the
// mean divisor would be 0), or a pixel count, row x 8 or column x 8 that
// does not fit an int32.
bool FrameSizeUsable(int32_t width, int32_t height) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (pixels > INT32_MAX || pixels < INT32_MIN) return false;
    if (pixels < 64 && pixels > -64) return false;
    constexpr int32_t kLargestSide = INT32_MAX / 8 + 1;  // (side - 1) x 8 still fits
    return width <= kLargestSide && height <= kLargestSide;
}

}  // namespace

void CompareAccumulator_Init(int32_t seconds, UXQCompare *compare) {
    InitRecord(kShape, seconds, compare);
}

int32_t CompareAccumulator_AddFrame(const uint8_t *buffer, int32_t width, int32_t height,
                                    int32_t stride, double timestamp, UXQCompare *compare) {
    if (FrameMissing(buffer, width, height, stride) || !FrameSizeUsable(width, height)) return 0;
    // A frame outside the record is dropped but still counts as taken.
    const int32_t s = UnitOf(kShape, timestamp, compare);
    if (s < 0 || s >= compare->SecondCount) return 1;

    std::memset(compare->ChannelSums, 0, sizeof(compare->ChannelSums));
    std::memset(compare->CellSums, 0, sizeof(compare->CellSums));
    std::memset(compare->CellMeans, 0, sizeof(compare->CellMeans));

    // Pixel pass. Column c lies in cell column (c * 8) / width, so the first
    // column of cell column cc is the smallest c with c * 8 >= cc * width;
    // summing each cell column's run of pixels avoids a division per pixel.
    // With a negative width or height no pixel is visited.
    if (width > 0 && height > 0) {
        int32_t columnStart[9];
        for (int32_t cc = 0; cc < 8; ++cc) {
            columnStart[cc] = static_cast<int32_t>((static_cast<int64_t>(cc) * width + 7) / 8);
        }
        columnStart[8] = width;
        // Likewise row r lies in cell row (r * 8) / height.
        int32_t rowStart[9];
        for (int32_t cr = 0; cr < 8; ++cr) {
            rowStart[cr] = static_cast<int32_t>((static_cast<int64_t>(cr) * height + 7) / 8);
        }
        rowStart[8] = height;
        for (int32_t cr = 0; cr < 8; ++cr) {
            uint64_t cellSums[8][3];  // [cell column][blue, green, red]
            SumChannels(buffer, stride, rowStart[cr], rowStart[cr + 1], columnStart, 8, cellSums);
            for (int32_t cc = 0; cc < 8; ++cc) {
                const int32_t k = cr * 8 + cc;
                compare->CellSums[0][k] += cellSums[cc][2];
                compare->CellSums[1][k] += cellSums[cc][1];
                compare->CellSums[2][k] += cellSums[cc][0];
            }
        }
        // Every visited pixel lies in a cell, so the channel totals are the
        // sums of the cells.
        for (int channel = 0; channel < 3; ++channel) {
            uint64_t total = 0;
            for (int32_t k = 0; k < kCompareCells; ++k) total += compare->CellSums[channel][k];
            compare->ChannelSums[channel][4] = total;
        }
    }

    // Means from the raw sums; d is negative only when no pixel was visited.
    const int32_t d = (width * height) / 64;
    const uint64_t divisor = static_cast<uint64_t>(static_cast<int64_t>(d));
    for (int channel = 0; channel < 3; ++channel) {
        for (int32_t k = 0; k < kCompareCells; ++k)
            compare->CellMeans[channel][k] = compare->CellSums[channel][k] / divisor;
    }

    // Shares in 1/1024 of the channel total, in place of the sums.
    for (int channel = 0; channel < 3; ++channel) {
        const uint64_t total = compare->ChannelSums[channel][4];
        if (total == 0) continue;
        for (int32_t k = 0; k < kCompareCells; ++k)
            compare->CellSums[channel][k] = (compare->CellSums[channel][k] * 1024) / total;
    }

    const size_t base = static_cast<size_t>(s) * kCompareCells;
    for (int32_t k = 0; k < kCompareCells; ++k) {
        AddWrapping(compare->RedCellShares[base + k], compare->CellSums[0][k]);
        AddWrapping(compare->GreenCellShares[base + k], compare->CellSums[1][k]);
        AddWrapping(compare->BlueCellShares[base + k], compare->CellSums[2][k]);
        AddWrapping(compare->RedCellMeans[base + k], compare->CellMeans[0][k]);
        AddWrapping(compare->GreenCellMeans[base + k], compare->CellMeans[1][k]);
        AddWrapping(compare->BlueCellMeans[base + k], compare->CellMeans[2][k]);
    }
    AddWrapping(compare->Counts[s], 1);
    return 1;
}

int32_t *CompareAccumulator_Build(int32_t *outSize, UXQCompare *compare) {
    const int32_t seconds = compare->SecondCount;
    int32_t *const blocks[6] = {compare->RedCellShares, compare->GreenCellShares,
                                compare->BlueCellShares, compare->RedCellMeans,
                                compare->GreenCellMeans, compare->BlueCellMeans};
    for (int32_t s = 0; s < seconds; ++s) {
        const int32_t n = compare->Counts[s];
        if (n == 0) continue;
        for (int32_t *block : blocks) {
            int32_t *values = block + static_cast<size_t>(s) * kCompareCells;
            for (int32_t k = 0; k < kCompareCells; ++k) values[k] = Average(values[k], n);
        }
    }
    *outSize = seconds * kCompareSecondBytes;
    return compare->Data;
}

void CompareAccumulator_Clear(UXQCompare *compare) {
    ReleaseArray(kShape, compare);
}

}  // namespace uxq

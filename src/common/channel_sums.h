// Per-channel sums of BGR pixels over rectangles of a frame: the pixel pass
// that the search and compare accumulators share. A band of rows is cut into
// runs of whole columns, and each run's blue, green and red bytes are summed
// over the band. Every path computes the same exact sums; they differ only in
// speed.
#ifndef UXQ_COMMON_CHANNEL_SUMS_H
#define UXQ_COMMON_CHANNEL_SUMS_H

#include <cstddef>
#include <cstdint>

namespace uxq {

// sums[run][byte] for the runs of columns columnStarts[run] ..
// columnStarts[run + 1] - 1 (pixel bytes in buffer order: 0 blue, 1 green,
// 2 red), over rows rowBegin .. rowEnd - 1, row r starting at
// buffer + r x stride. The sums are stored, not added to; an empty band or
// run stores 0. columnStarts holds runCount + 1 ascending non-negative
// values; only the bytes of the runs are read.
using SumChannelsFn = void (*)(const uint8_t *buffer, ptrdiff_t stride, int32_t rowBegin,
                               int32_t rowEnd, const int32_t *columnStarts, int32_t runCount,
                               uint64_t (*sums)[3]);

struct ChannelSumsKernels {
    SumChannelsFn sumChannels;
};

// The kernels for a set of CPU features (platform/cpu_features.h): the
// portable ones, replaced by the best that `features` allows. One table per
// level, built once.
const ChannelSumsKernels &ChannelSumsKernelsFor(uint32_t features);

// Sums with the kernels that this CPU allows (CpuFeatures()).
void SumChannels(const uint8_t *buffer, ptrdiff_t stride, int32_t rowBegin, int32_t rowEnd,
                 const int32_t *columnStarts, int32_t runCount, uint64_t (*sums)[3]);

// The kernel for processors without vector instructions, on 64-bit words;
// where the portable kernel uses vectors, only the tests call it.
void SumChannelsWords(const uint8_t *buffer, ptrdiff_t stride, int32_t rowBegin, int32_t rowEnd,
                      const int32_t *columnStarts, int32_t runCount, uint64_t (*sums)[3]);

// Fills in the AVX2 kernels (channel_sums_avx2.cpp); does nothing in a build
// for another processor.
void FillChannelSumsKernelsAvx2(ChannelSumsKernels &kernels);

}  // namespace uxq

#endif

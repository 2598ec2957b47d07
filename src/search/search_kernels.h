// Kernels of the search's sweep: for a run of offsets, each offset's sum of
// slot distances (added in ascending fragment-slot order, as the score needs
// them) and its number of compared pairs.
//
// The sweep is cut into tiles of fragment slots x offsets. Each tile's slots
// are repacked once into small arrays that stay in the first-level cache:
// every slot's four quadrant shares of one channel as the four bytes of a
// uint32 (little-endian, quadrant 0 lowest). The tile kernels slide these
// with several offsets in the lanes of a vector. The sum of the twelve
// squared differences is then exact integer arithmetic, its conversion to
// double is exact, and so is the correctly rounded root taken from a table:
// each slot distance is the very double the plain formula gives, and each
// lane adds its own distances in the plain order. Tiles holding a share
// outside 0..100 go to exact wider paths instead.
#ifndef UXQ_SEARCH_KERNELS_H
#define UXQ_SEARCH_KERNELS_H

#include <cstdint>

#include "search/search_payload.h"

namespace uxq {

// Offsets one call of SearchOffsetSums covers at most.
constexpr int32_t kSearchKernelOffsets = 576;
// Fragment slots per tile.
constexpr int32_t kSearchTileSlots = 512;
// Lanes a tile kernel may compute past the tile's last offset (and entries
// the video arrays hold past the last slot a real lane reads).
constexpr int32_t kSearchTilePadOffsets = 64;
// The shares the byte kernels take: 0 .. kSearchByteShareMax.
constexpr int32_t kSearchByteShareMax = 100;
// Entries of the root table: every sum of twelve squares of differences of
// byte shares, 0 .. 12 x 100 x 100.
constexpr int32_t kSearchRootCount = 12 * kSearchByteShareMax * kSearchByteShareMax + 1;

// One tile repacked for the kernels: fragment slots i0 .. i0 + slots - 1
// against offsets d0 .. d0 + offsets - 1. Fragment entry n is slot i0 + n;
// video entry n is slot i0 + d0 + n, so the pair (i0 + a, offset d0 + k)
// meets video entry a + k.
struct SearchTile {
    // [channel][entry]: the four quadrant shares as bytes.
    const uint32_t *fragment[3];
    // [entry]: 1 when the fragment slot is empty (count 0), else 0.
    const int32_t *fragmentEmpty;
    // [channel][entry]: likewise, zero outside the video. Readable up to
    // entry slots + offsets + kSearchTilePadOffsets - 2.
    const uint32_t *video[3];
    // [entry]: 0 outside the video, 1 for an empty slot, 2 for an occupied
    // one. A pair is compared when videoFlags > fragmentEmpty.
    const uint8_t *videoFlags;
    int32_t slots;
    int32_t offsets;
    // The correctly rounded square roots of 0 .. kSearchRootCount - 1.
    const double *roots;
};

// Tile kernels. Each adds to sums[k] the slot distances of offset k's pairs,
// fragment entries in ascending order, and to counts[k] their number; sums
// and counts hold at least offsets + kSearchTilePadOffsets entries, and the
// entries past `offsets` receive whatever the kernel computes there.
using SearchTileSumsFn = void (*)(const SearchTile &tile, double *sums, int32_t *counts);

struct SearchScoreKernels {
    // Every pair of the tile is compared (no video end, no skipped pair).
    SearchTileSumsFn tileSums;
    // Pairs are compared only where videoFlags > fragmentEmpty; the others
    // add nothing.
    SearchTileSumsFn tileSumsMasked;
};

// The kernels for a set of CPU features (see platform/cpu_features.h); one
// table per level, built once.
const SearchScoreKernels &SearchScoreKernelsFor(uint32_t features);

// For the offsets firstOffset + k, k = 0 .. offsets - 1 (at most
// kSearchKernelOffsets): sums[k] = the sum, in ascending order of fragment
// slots from firstSlot (0 or more), of the slot distances of the pairs that
// lie inside both payloads and are not both empty, and counts[k] = their
// number. Bit for bit the plain sweep's sums.
void SearchOffsetSums(const SearchScoreKernels &kernels, const SearchPayloadView &fragment,
                      int64_t firstSlot, const SearchPayloadView &video, int64_t firstOffset,
                      int32_t offsets, double *sums, int32_t *counts);

// The root table: roots[n] == std::sqrt(double(n)) for n < kSearchRootCount.
// Built on first use, thread-safe.
const double *SearchRootTable();

// Filled in by the instruction-set files (no-ops where they do not apply).
void FillSearchScoreKernelsAvx2(SearchScoreKernels &kernels);
void FillSearchScoreKernelsAvx512(SearchScoreKernels &kernels);
void FillSearchScoreKernelsAvx512Vnni(SearchScoreKernels &kernels);

}  // namespace uxq

#endif

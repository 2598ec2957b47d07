// What the search and compare payloads have in common: an array of int32
// values in blocks laid end to end, block after block in a fixed order, each
// holding `width` values for every unit (a 100-ms slot or a second).
#ifndef UXQ_COMMON_PAYLOAD_BLOCKS_H
#define UXQ_COMMON_PAYLOAD_BLOCKS_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace uxq {

// Offset in values of block number `block` in a payload of `units` units
// whose blocks are `width` values per unit. (A last, narrower block still
// starts at block x width x units.)
constexpr size_t BlockOffset(size_t block, size_t width, size_t units) {
    return block * width * units;
}

// Read-only pointers to the `kBlocks` blocks of a payload, in payload order.
template <size_t kBlocks>
std::array<const int32_t *, kBlocks> BlocksOf(const int32_t *data, size_t width, size_t units) {
    std::array<const int32_t *, kBlocks> blocks{};
    for (size_t b = 0; b < kBlocks; ++b) blocks[b] = data + BlockOffset(b, width, units);
    return blocks;
}

}  // namespace uxq

#endif

// The rules that the search and the compare accumulators share: how a record
// owns its array, which slot a frame falls into, and how values are added
// into and averaged in the payload.
#ifndef UXQ_COMMON_ACCUMULATOR_RULES_H
#define UXQ_COMMON_ACCUMULATOR_RULES_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/payload_blocks.h"

namespace uxq {

// An accumulator record and the payload it builds: the record's members that
// hold the array (the owner, the block pointers in payload order, the count
// of units - slots or seconds - and the anchor of unit 0), and the payload's
// units.
template <typename Record, size_t kBlocks>
struct AccumulatorShape {
    int32_t *Record::*data;
    int32_t *Record::*blocks[kBlocks];
    int32_t Record::*count;
    double Record::*anchor;
    int32_t unitsPerSecond;
    double unitMilliseconds;
    size_t unitValues;  // int32 values per unit in the whole payload
    size_t blockWidth;  // int32 values per unit in each block
    int32_t maxSeconds;
};

// Leaves the record without an array: every pointer NULL and a count of 0,
// so that every frame falls outside it and Build reports an empty payload.
template <typename Record, size_t kBlocks>
void DetachArray(const AccumulatorShape<Record, kBlocks> &shape, Record *record) {
    record->*shape.data = nullptr;
    for (int32_t *Record::*block : shape.blocks) record->*block = nullptr;
    record->*shape.count = 0;
}

// Prepares the record for `seconds` seconds: no anchor yet, and a new zeroed
// array with the blocks pointing into it. With `seconds` out of range or
// without memory, the record is left without an array. Zero seconds get an
// array too (of one value), so that every record accepted here owns an array
// and Build returns it, whatever its length.
template <typename Record, size_t kBlocks>
void InitRecord(const AccumulatorShape<Record, kBlocks> &shape, int32_t seconds, Record *record) {
    record->*shape.anchor = -1.0;
    if (seconds < 0 || seconds > shape.maxSeconds) {
        DetachArray(shape, record);
        return;
    }
    const int32_t units = seconds * shape.unitsPerSecond;
    const size_t n = static_cast<size_t>(units);
    const size_t values = n == 0 ? 1 : n * shape.unitValues;
    auto *data = static_cast<int32_t *>(std::calloc(values, sizeof(int32_t)));
    if (data == nullptr) {
        DetachArray(shape, record);
        return;
    }
    record->*shape.data = data;
    for (size_t b = 0; b < kBlocks; ++b)
        record->*shape.blocks[b] = data + BlockOffset(b, shape.blockWidth, n);
    record->*shape.count = units;
}

// Releases the record's array, if any, and leaves the record without one.
template <typename Record, size_t kBlocks>
void ReleaseArray(const AccumulatorShape<Record, kBlocks> &shape, Record *record) {
    std::free(record->*shape.data);
    DetachArray(shape, record);
}

// The unit (slot or second) of a frame, or -1. While the anchor is negative
// the frame becomes the anchor; the unit is the time since the anchor in
// whole units, truncated toward zero. NaN and quotients outside the int32
// range give -1. The caller checks the unit against the record's count.
template <typename Record, size_t kBlocks>
int32_t UnitOf(const AccumulatorShape<Record, kBlocks> &shape, double timestamp, Record *record) {
    double &anchor = record->*shape.anchor;
    if (anchor < 0.0) anchor = timestamp;
    const double quotient = (timestamp - anchor) / shape.unitMilliseconds;
    if (!(quotient > -2147483649.0 && quotient < 2147483648.0)) return -1;
    return static_cast<int32_t>(quotient);
}

// A frame that neither accumulator takes: no buffer, or a zero width, height
// or stride. It is refused before it can become the anchor.
inline bool FrameMissing(const uint8_t *buffer, int32_t width, int32_t height, int32_t stride) {
    return width == 0 || height == 0 || buffer == nullptr || stride == 0;
}

// Adds the low 32 bits of `value` to `target`, wrapping around instead of
// overflowing (the values stay far below the limit in practice).
inline void AddWrapping(int32_t &target, uint64_t value) {
    target = static_cast<int32_t>(static_cast<uint32_t>(target) + static_cast<uint32_t>(value));
}

// The average of `count` frames' sum, truncated toward zero. In 64 bits,
// where INT32_MIN / -1 cannot overflow.
inline int32_t Average(int32_t sum, int32_t count) {
    return static_cast<int32_t>(static_cast<int64_t>(sum) / count);
}

}  // namespace uxq

#endif

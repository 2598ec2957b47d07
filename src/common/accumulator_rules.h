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

// Where a record keeps its array: the member that owns it, the pointers to
// its blocks in payload order, and the member that counts the units (slots
// or seconds) it covers.
template <typename Record, size_t kBlocks>
struct RecordArray {
    int32_t *Record::*data;
    int32_t *Record::*blocks[kBlocks];
    int32_t Record::*count;
};

// Leaves the record without an array: every pointer NULL and a count of 0,
// so that every frame falls outside it and Build reports an empty payload.
template <typename Record, size_t kBlocks>
void DetachArray(const RecordArray<Record, kBlocks> &array, Record *record) {
    record->*array.data = nullptr;
    for (int32_t *Record::*block : array.blocks) record->*block = nullptr;
    record->*array.count = 0;
}

// Gives the record a new zeroed array of `units` units of `unitValues`
// values, its blocks `width` values per unit long; without memory, leaves it
// without an array. A record of zero units gets an array too (of one value),
// so that every accepted record, whatever its length, owns an array and
// Build returns it.
template <typename Record, size_t kBlocks>
void AttachNewArray(const RecordArray<Record, kBlocks> &array, int32_t units, size_t unitValues,
                    size_t width, Record *record) {
    const size_t n = static_cast<size_t>(units);
    const size_t values = n == 0 ? 1 : n * unitValues;
    auto *data = static_cast<int32_t *>(std::calloc(values, sizeof(int32_t)));
    if (data == nullptr) {
        DetachArray(array, record);
        return;
    }
    record->*array.data = data;
    for (size_t b = 0; b < kBlocks; ++b) record->*array.blocks[b] = data + BlockOffset(b, width, n);
    record->*array.count = units;
}

// Releases the record's array, if any, and leaves the record without one.
template <typename Record, size_t kBlocks>
void ReleaseArray(const RecordArray<Record, kBlocks> &array, Record *record) {
    std::free(record->*array.data);
    DetachArray(array, record);
}

// The slot of a frame: while the anchor is negative the frame becomes the
// anchor, then the time since the anchor in whole slots of `slotLength` ms,
// truncated toward zero. NaN and quotients outside the int32 range give -1,
// so the frame falls outside the record.
inline int32_t SlotOf(double timestamp, double slotLength, double &anchor) {
    if (anchor < 0.0) anchor = timestamp;
    const double quotient = (timestamp - anchor) / slotLength;
    if (!(quotient > -2147483649.0 && quotient < 2147483648.0)) return -1;
    return static_cast<int32_t>(quotient);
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

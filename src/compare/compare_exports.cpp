// The exported compare functions: thin entries to the accumulator and the
// scorer. Nothing below them throws (the arrays come from calloc), so no
// exception can cross the C interface.
#include <cstdlib>

#include "compare/compare_accumulator.h"
#include "compare/compare_scoring.h"
#include "uxq.h"

extern "C" {

UXQ_API void UXQCompare_Init(int32_t seconds, UXQCompare *compare) {
    if (compare == nullptr) return;
    uxq::CompareAccumulator_Init(seconds, compare);
}

// The range is checked here as well as in Init, so a bad count returns null before anything is
// allocated; calloc zeroes the working sums, which Init leaves as they are.
UXQ_API UXQCompare *UXQCompare_Init2(int32_t seconds) {
    if (seconds < 0 || seconds > uxq::kCompareMaxSeconds) return nullptr;
    UXQCompare *compare = static_cast<UXQCompare *>(std::calloc(1, sizeof(UXQCompare)));
    if (compare == nullptr) return nullptr;
    uxq::CompareAccumulator_Init(seconds, compare);
    // Init leaves Data null only when it could not allocate, so this frees the record and returns
    // null. Zero seconds still yield a record that owns a one-value array.
    if (compare->Data == nullptr) {
        std::free(compare);
        return nullptr;
    }
    return compare;
}

UXQ_API void UXQCompare_Clear(UXQCompare *compare) {
    if (compare == nullptr) return;
    uxq::CompareAccumulator_Clear(compare);
}

UXQ_API int32_t UXQCompare_Process(const uint8_t *buffer, int32_t width, int32_t height,
                                   int32_t stride, double timestamp, UXQCompare *compare) {
    if (compare == nullptr) return 0;
    return uxq::CompareAccumulator_AddFrame(buffer, width, height, stride, timestamp, compare);
}

UXQ_API int32_t *UXQCompare_Build(int32_t *outSize, UXQCompare *compare) {
    // Whenever outSize can be written, it is set to 0, so a caller that gets null also reads a
    // defined size.
    if (compare == nullptr || outSize == nullptr) {
        if (outSize != nullptr) *outSize = 0;
        return nullptr;
    }
    // The returned array belongs to the record and stays valid until UXQCompare_Clear releases it.
    return uxq::CompareAccumulator_Build(outSize, compare);
}

UXQ_API double UXQCompare_Compare(const int32_t *firstData, uint32_t firstSize,
                                  const int32_t *secondData, uint32_t secondSize,
                                  int32_t maxShift) {
    return uxq::CompareFingerprints(firstData, firstSize, secondData, secondSize, maxShift);
}

}  // extern "C"

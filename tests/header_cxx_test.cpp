// The public header comes first and compiles alone as C++.
#include "uxq.h"

#include <cstddef>

static_assert(sizeof(UXQRect) == 16, "UXQRect is four int32");
static_assert(sizeof(UXQGuid) == 16, "a GUID is 16 bytes");
static_assert(offsetof(UXQFingerprintSource, StartTime) == 512, "Filename is 256 units");
static_assert(offsetof(UXQFingerprintSource, IgnoredAreas) == 552, "24 reserved bytes before the areas");
static_assert(offsetof(UXQFingerprintSource, FileDuration) == 712, "ten areas");

int main() {
    UXQCompare_Init(1, nullptr);  // a NULL record is ignored
    return 0;
}

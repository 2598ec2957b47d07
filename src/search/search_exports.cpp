// The search exports, Test (listed with them in uxq.h) and DllMain (here
// because the search engine is the part every build of the library holds; the
// library has no start-up or shut-down work of its own). The search exports
// are thin entries to the accumulator and the search. Nothing here allocates
// except UXQSearch_Init2, and nothing throws.
#include <cfloat>
#include <climits>
#include <cstdlib>

#include "platform/platform.h"
#include "search/search_accumulator.h"
#include "search/search_scoring.h"
#include "uxq.h"

#ifdef _WIN32
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

extern "C" {

UXQ_API void UXQSearch_Init(int32_t seconds, UXQSearch *search) {
    if (search == nullptr) return;
    uxq::SearchAccumulator_Init(seconds, search);
}

UXQ_API UXQSearch *UXQSearch_Init2(int32_t seconds) {
    if (seconds < 0 || seconds > uxq::kSearchMaxSeconds) return nullptr;
    UXQSearch *search = static_cast<UXQSearch *>(std::calloc(1, sizeof(UXQSearch)));
    if (search == nullptr) return nullptr;
    uxq::SearchAccumulator_Init(seconds, search);
    if (search->Data == nullptr) {
        std::free(search);
        return nullptr;
    }
    return search;
}

UXQ_API void UXQSearch_Clear(UXQSearch *search) {
    if (search == nullptr) return;
    uxq::SearchAccumulator_Clear(search);
}

UXQ_API int32_t UXQSearch_Process(const uint8_t *buffer, int32_t width, int32_t height,
                                  int32_t stride, double timestamp, UXQSearch *search) {
    if (search == nullptr) return 0;
    return uxq::SearchAccumulator_AddFrame(buffer, width, height, stride, timestamp, search);
}

UXQ_API int32_t *UXQSearch_Build(int32_t *outSize, UXQSearch *search) {
    if (search == nullptr || outSize == nullptr) {
        if (outSize != nullptr) *outSize = 0;
        return nullptr;
    }
    return uxq::SearchAccumulator_Build(outSize, search);
}

UXQ_API int32_t UXQSearch_Search(const int32_t *fragmentData, int32_t fragmentSize,
                                 int32_t startSlot, const int32_t *videoData, int32_t videoSize,
                                 int32_t startSecond, double *outDiff, int32_t maxDiff) {
    double ignored;
    return uxq::SearchFingerprints(fragmentData, fragmentSize, startSlot, videoData, videoSize,
                                   startSecond, outDiff != nullptr ? outDiff : &ignored, maxDiff);
}

UXQ_API int32_t Test(void) { return uxq::ShowMessageBox("lala", "lalala"); }

}  // extern "C"

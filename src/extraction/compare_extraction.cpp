#include "extraction/compare_extraction.h"

#include <memory>

#include "compare/compare_accumulator.h"
#include "extraction/messages.h"
#include "extraction/source_record.h"

namespace uxq {

namespace {

// Holds the call's own accumulator and clears it on every way out. The
// record is large (its working sums), so it lives here rather than being
// copied about.
class ScopedCompareAccumulator {
public:
    explicit ScopedCompareAccumulator(int32_t seconds) : seconds_(seconds) {
        CompareAccumulator_Init(seconds, &compare_);
    }
    ~ScopedCompareAccumulator() { CompareAccumulator_Clear(&compare_); }
    // Drops every frame taken so far; false when the new array cannot be had.
    bool StartOver() {
        CompareAccumulator_Clear(&compare_);
        CompareAccumulator_Init(seconds_, &compare_);
        return compare_.Data != nullptr;
    }
    ScopedCompareAccumulator(const ScopedCompareAccumulator &) = delete;
    ScopedCompareAccumulator &operator=(const ScopedCompareAccumulator &) = delete;
    UXQCompare *get() { return &compare_; }
private:
    int32_t seconds_;
    UXQCompare compare_ = {};
};

}  // namespace

const char16_t *ExtractCompareFingerprint(const UXQFingerprintSource &source,
                                          UXQFingerPrint *fingerprint) {
    return ExtractCompareFingerprint(LinkedFrameSource(), source, fingerprint);
}

const char16_t *ExtractCompareFingerprint(const FrameSourceFunctions &frames,
                                          const UXQFingerprintSource &source,
                                          UXQFingerPrint *fingerprint) {
    int32_t duration = 0;
    int32_t seconds = 0;
    if (const char16_t *message =
            CheckExtractionRequest(source, fingerprint, kCompareMaxSeconds, duration, seconds)) {
        return message;
    }

    ScopedCompareAccumulator accumulator(seconds);
    if (accumulator.get()->Data == nullptr) return kMessageOutOfMemory;

    FrameSourceInfo info;
    VideoReader reader(frames);
    FrameLayout layout;
    if (const char16_t *message = OpenSourceVideo(source, info, reader, layout)) return message;

    // Sized and measured by the reader's frame size: the stream information
    // came from an earlier open of the file. Every frame is decoded, also
    // those after the covered duration: the accumulator drops them.
    const char16_t *message = PullFrames(
        reader, layout,
        [&](uint8_t *buffer, int32_t stride, int64_t timestamp) {
            CompareAccumulator_AddFrame(buffer, layout.width, layout.height, stride,
                                        static_cast<double>(timestamp), accumulator.get());
        },
        [](int64_t) {}, [&] { return accumulator.StartOver(); });
    reader.Reset();
    if (message != nullptr) return message;

    int32_t size = 0;
    const int32_t *payload = CompareAccumulator_Build(&size, accumulator.get());
    if (!FillFingerprint(payload, size, duration, source, info, *fingerprint)) {
        return kMessageOutOfMemory;
    }
    return nullptr;
}

}  // namespace uxq

#include "extraction/search_extraction.h"

#include <cstdio>
#include <memory>

#include "extraction/debug_bitmap.h"
#include "extraction/ignore_areas.h"
#include "extraction/messages.h"
#include "extraction/source_record.h"
#include "search/search_accumulator.h"

namespace uxq {

namespace {

// Holds the call's own accumulator and clears it on every way out.
class ScopedSearchAccumulator {
public:
    explicit ScopedSearchAccumulator(int32_t seconds) : seconds_(seconds) {
        SearchAccumulator_Init(seconds, &search_);
    }
    ~ScopedSearchAccumulator() { SearchAccumulator_Clear(&search_); }
    // Drops every frame taken so far; false when the new array cannot be had.
    bool StartOver() {
        SearchAccumulator_Clear(&search_);
        SearchAccumulator_Init(seconds_, &search_);
        return search_.Data != nullptr;
    }
    ScopedSearchAccumulator(const ScopedSearchAccumulator &) = delete;
    ScopedSearchAccumulator &operator=(const ScopedSearchAccumulator &) = delete;
    UXQSearch *get() { return &search_; }

private:
    int32_t seconds_;
    UXQSearch search_ = {};
};

// Prints "Processing: N% " lines whenever the share of the stream's
// duration reached by the last fetch has grown, up to 100.
class ProgressLines {
public:
    explicit ProgressLines(int64_t streamDuration) : duration_(streamDuration) {}

    void Report(int64_t timestamp) {
        if (duration_ <= 0) return;
        // Quotient first, then the scale: 2900 of 10000 ms gives 28.
        const double percentage =
            static_cast<double>(timestamp) / static_cast<double>(duration_) * 100.0;
        if (!(percentage > -2147483649.0 && percentage < 2147483648.0)) return;
        const int32_t value = static_cast<int32_t>(percentage);
        if (value > last_ && value <= 100) {
            std::printf("Processing: %d%% \n", value);
            std::fflush(stdout);
            last_ = value;
        }
    }

private:
    int64_t duration_;
    int32_t last_ = 0;
};

}  // namespace

const char16_t *ExtractSearchFingerprint(const UXQFingerprintSource &source,
                                         UXQFingerPrint *fingerprint) {
    return ExtractSearchFingerprint(LinkedFrameSource(), source, fingerprint);
}

const char16_t *ExtractSearchFingerprint(const FrameSourceFunctions &frames,
                                         const UXQFingerprintSource &source,
                                         UXQFingerPrint *fingerprint) {
    int32_t duration = 0;
    int32_t seconds = 0;
    if (const char16_t *message =
            CheckExtractionRequest(source, fingerprint, kSearchMaxSeconds, duration, seconds)) {
        return message;
    }

    ScopedSearchAccumulator accumulator(seconds);
    if (accumulator.get()->Data == nullptr) return kMessageOutOfMemory;

    FrameSourceInfo info;
    VideoReader reader(frames);
    FrameLayout layout;
    if (const char16_t *message = OpenSourceVideo(source, info, reader, layout)) return message;

    // Sized, blanked, written and measured by the reader's frame size: the
    // stream information came from an earlier open of the file.
    const bool areasSet = AnyAreaCounts(source.IgnoredAreas);
    ProgressLines progress(info.Duration);
    const char16_t *message = PullFrames(
        reader, layout,
        [&](uint8_t *buffer, int32_t stride, int64_t timestamp) {
            if (areasSet) {
                for (const UXQRect &area : source.IgnoredAreas) {
                    if (AreaCounts(area)) {
                        BlankArea(area, buffer, layout.width, layout.height, stride);
                    }
                }
                WriteDebugBitmap(kDebugBitmapName, buffer, layout.width, layout.height, stride);
            }
            SearchAccumulator_AddFrame(buffer, layout.width, layout.height, stride,
                                       static_cast<double>(timestamp), accumulator.get());
        },
        [&](int64_t timestamp) { progress.Report(timestamp); },
        [&] { return accumulator.StartOver(); });
    reader.Reset();
    if (message != nullptr) return message;

    int32_t size = 0;
    const int32_t *payload = SearchAccumulator_Build(&size, accumulator.get());
    if (!FillFingerprint(payload, size, duration, source, info, *fingerprint)) {
        return kMessageOutOfMemory;
    }

    std::fputs("Fingerprint created.\n", stdout);
    std::fflush(stdout);
    return nullptr;
}

}  // namespace uxq

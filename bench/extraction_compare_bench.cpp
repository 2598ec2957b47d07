// Throughput of the compare extraction, and of one-call search of a clip in
// a longer video, on test videos made with the ffmpeg command when the
// benchmark starts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "extraction/compare_extraction.h"
#include "extraction/composite_operations.h"
#include "extraction_bench_support.h"
#include "uxq.h"

namespace {

using uxqbench::kFrames;
using uxqbench::Videos;

const char *const kSizes[] = {"320x240", "1280x720"};
const char *const kCodecs[] = {"ffv1", "mpeg4"};

void BM_CompareExtraction(benchmark::State &state) {
    const std::u16string name = Videos().Get(kSizes[state.range(0)], kCodecs[state.range(1)]);
    if (name.empty()) {
        state.SkipWithError("ffmpeg could not make the video");
        return;
    }
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    std::memcpy(source.Filename, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    source.StopTime = kFrames * 40;
    int64_t frames = 0;
    for (auto _ : state) {
        UXQFingerPrint fingerprint = {};
        if (uxq::ExtractCompareFingerprint(source, &fingerprint) != nullptr) {
            state.SkipWithError("extraction failed");
            break;
        }
        std::free(fingerprint.Data);
        frames += kFrames;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kSizes[state.range(0)]) + " " + kCodecs[state.range(1)]);
}
BENCHMARK(BM_CompareExtraction)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// A 4-second clip searched in a 60-second video, both 320 x 240 MPEG-4:
// two extractions and the sweep.
void BM_SearchOneFileInAnother(benchmark::State &state) {
    const std::u16string clip = Videos().Get("320x240", "mpeg4", 100);
    const std::u16string video = Videos().Get("320x240", "mpeg4", 1500);
    if (clip.empty() || video.empty()) {
        state.SkipWithError("ffmpeg could not make the videos");
        return;
    }
    // Progress lines would flood the output; send them nowhere while timing.
    uxqbench::SilencedStdout silenced;
    for (auto _ : state) {
        benchmark::DoNotOptimize(uxq::SearchVideoFileInAnother(clip.c_str(), video.c_str(), 1000));
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 1600), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchOneFileInAnother)->Unit(benchmark::kMillisecond);

}  // namespace

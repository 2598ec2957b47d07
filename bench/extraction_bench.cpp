// Throughput of the frame source and of the search extraction on a test
// video made with the ffmpeg command when the benchmark starts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extraction/search_extraction.h"
#include "frame_source.h"
#include "extraction_bench_support.h"
#include "uxq.h"

namespace {

using uxqbench::kFrames;
using uxqbench::Videos;

const char *const kSizes[] = {"320x240", "1280x720"};
const char *const kCodecs[] = {"ffv1", "mpeg4"};

void BM_FrameSourceDecode(benchmark::State &state) {
    const std::u16string name = Videos().Get(kSizes[state.range(0)], kCodecs[state.range(1)]);
    if (name.empty()) {
        state.SkipWithError("ffmpeg could not make the video");
        return;
    }
    FrameSourceInfo info;
    FFReadInfo(name.c_str(), &info);
    int64_t frames = 0;
    for (auto _ : state) {
        FrameReader *reader = FFReaderOpenFile(name.c_str());
        int32_t stride = -1;
        int64_t timestamp = 0;
        FFReaderGetFrame(reader, nullptr, &stride, &timestamp);
        std::vector<uint8_t> buffer(static_cast<size_t>(stride) * info.Height);
        while (FFReaderGetFrame(reader, buffer.data(), &stride, &timestamp) != 0) ++frames;
        FFReaderClose(reader);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kSizes[state.range(0)]) + " " + kCodecs[state.range(1)]);
}
BENCHMARK(BM_FrameSourceDecode)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_SearchExtraction(benchmark::State &state) {
    const std::u16string name = Videos().Get(kSizes[state.range(0)], kCodecs[state.range(1)]);
    if (name.empty()) {
        state.SkipWithError("ffmpeg could not make the video");
        return;
    }
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    std::memcpy(source.Filename, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    source.StopTime = kFrames * 40;
    // Progress lines would flood the output; send them nowhere while timing.
    uxqbench::SilencedStdout silenced;
    int64_t frames = 0;
    for (auto _ : state) {
        UXQFingerPrint fingerprint = {};
        const char16_t *message = uxq::ExtractSearchFingerprint(source, &fingerprint);
        if (message != nullptr) {
            state.SkipWithError("extraction failed");
            break;
        }
        std::free(fingerprint.Data);
        frames += kFrames;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kSizes[state.range(0)]) + " " + kCodecs[state.range(1)]);
}
BENCHMARK(BM_SearchExtraction)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

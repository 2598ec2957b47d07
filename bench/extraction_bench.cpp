// Throughput of the frame source and of the search extraction on test videos
// made with the ffmpeg command when the benchmark starts; the search
// extraction of a 30-second 720p H.264 file against the ffmpeg command that
// merely decodes it to BGR24; and the peak memory of an extraction of a
// two-hour file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// The 30-second 1280x720 H.264 file of the extraction-against-ffmpeg pair.
std::string Video720p30s() {
    return Videos().Make("720p30s.mp4",
                         "-f lavfi -i testsrc2=size=1280x720:rate=25 -t 30 -c:v libx264 -pix_fmt yuv420p");
}

// The search extraction of the whole file, as UXQSearch_GetFingerprintForVideoFile
// makes it; the payload's size in bytes, or -1 when the extraction failed.
int64_t ExtractWhole(const std::string &path) {
    const std::u16string name(path.begin(), path.end());
    FrameSourceInfo info;
    if (FFReadInfo(name.c_str(), &info) != 0) return -1;
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    std::memcpy(source.Filename, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    source.StopTime = info.Duration;
    uxqbench::SilencedStdout silenced;
    UXQFingerPrint fingerprint = {};
    if (uxq::ExtractSearchFingerprint(source, &fingerprint) != nullptr) return -1;
    const int64_t size = fingerprint.DataSize;
    std::free(fingerprint.Data);
    return size;
}

void BM_ExtractSearch720p30s(benchmark::State &state) {
    const std::string path = Video720p30s();
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the video");
        return;
    }
    for (auto _ : state) {
        if (ExtractWhole(path) < 0) {
            state.SkipWithError("extraction failed");
            break;
        }
    }
}
BENCHMARK(BM_ExtractSearch720p30s)->Name("extract_search/library/720p30s")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// What the extraction is measured against: FFmpeg decoding the same file
// into BGR24 and throwing the frames away, with its own threads.
void BM_FfmpegDecode720p30s(benchmark::State &state) {
    const std::string path = Video720p30s();
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the video");
        return;
    }
    const std::string command =
        "ffmpeg -v error -i " + path + " -an -pix_fmt bgr24 -f null - < /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
}
BENCHMARK(BM_FfmpegDecode720p30s)->Name("extract_search/ffmpeg/720p30s")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Resident memory of this process in kB: the peak since the last reset
// ("VmHWM") or the current value ("VmRSS"); -1 when unknown.
int64_t StatusKb(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::strtoll(line.c_str() + length + 1, nullptr, 10);
        }
    }
    return -1;
}

// Growth of the peak resident memory over an extraction of the file, in kB:
// the peak is reset to the current size first (Linux's clear_refs "5").
int64_t PeakGrowthKb(const std::string &path, int64_t *payloadBytes) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush()) return -1;
    }
    const int64_t before = StatusKb("VmRSS");
    *payloadBytes = ExtractWhole(path);
    const int64_t peak = StatusKb("VmHWM");
    if (before < 0 || peak < 0 || *payloadBytes < 0) return -1;
    return peak - before;
}

// Peak memory of an extraction must not grow with the video's length beyond
// the payload: a one-minute and a two-hour file at 64x36, one frame a
// second, after a warm-up extraction that brings the decoder's threads and
// the allocator's arenas to their steady size.
void BM_ExtractSearchPeakMemory(benchmark::State &state) {
    const std::string brief = Videos().Make(
        "64x36_60s.mp4", "-f lavfi -i testsrc2=size=64x36:rate=1 -t 60 -c:v libx264 -pix_fmt yuv420p");
    const std::string longer = Videos().Make(
        "64x36_7200s.mp4",
        "-f lavfi -i testsrc2=size=64x36:rate=1 -t 7200 -c:v libx264 -pix_fmt yuv420p");
    if (brief.empty() || longer.empty()) {
        state.SkipWithError("ffmpeg could not make the videos");
        return;
    }
    int64_t briefPayload = 0;
    int64_t longerPayload = 0;
    int64_t briefGrowth = -1;
    int64_t longerGrowth = -1;
    for (auto _ : state) {
        PeakGrowthKb(brief, &briefPayload);
        briefGrowth = PeakGrowthKb(brief, &briefPayload);
        longerGrowth = PeakGrowthKb(longer, &longerPayload);
    }
    if (briefGrowth < 0 || longerGrowth < 0) {
        state.SkipWithError("no peak memory figures (extraction failed or no /proc)");
        return;
    }
    state.counters["peak_growth_60s_kB"] = static_cast<double>(briefGrowth);
    state.counters["peak_growth_7200s_kB"] = static_cast<double>(longerGrowth);
    state.counters["payload_60s_kB"] = static_cast<double>(briefPayload) / 1024.0;
    state.counters["payload_7200s_kB"] = static_cast<double>(longerPayload) / 1024.0;
}
BENCHMARK(BM_ExtractSearchPeakMemory)->Name("extract_search/peak_memory/64x36_7200s")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

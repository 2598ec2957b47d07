// Throughput of the compare extraction, and of one-call search of a clip in
// a longer video, on test videos made with the ffmpeg command when the
// benchmark starts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "extraction/compare_extraction.h"
#include "extraction/composite_operations.h"
#include "uxq.h"

namespace {

constexpr int kFrames = 100;

// Videos of kFrames frames of FFmpeg's test source, made once and removed at
// exit.
class CompareBenchVideos {
public:
    CompareBenchVideos() {
        char pattern[] = "/tmp/uxq_compare_bench_XXXXXX";
        if (mkdtemp(pattern) != nullptr) directory_ = pattern;
    }
    ~CompareBenchVideos() {
        std::error_code ignored;
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    }
    // Empty when ffmpeg failed.
    std::u16string Get(const std::string &size, const std::string &codec, int frames = kFrames) {
        const std::string path =
            directory_ + "/" + size + "_" + codec + "_" + std::to_string(frames) + ".mkv";
        if (!std::filesystem::exists(path)) {
            const std::string command =
                "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                ":rate=25 -frames:v " + std::to_string(frames) + " -c:v " + codec + " " + path;
            if (std::system(command.c_str()) != 0) return {};
        }
        return std::u16string(path.begin(), path.end());
    }

private:
    std::string directory_;
};

CompareBenchVideos &Videos() {
    static CompareBenchVideos videos;
    return videos;
}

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
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(uxq::SearchVideoFileInAnother(clip.c_str(), video.c_str(), 1000));
    }
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, 1);
    if (saved >= 0) close(saved);
    if (null >= 0) close(null);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 1600), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchOneFileInAnother)->Unit(benchmark::kMillisecond);

}  // namespace

// Throughput of the frame source and of the search extraction on a test
// video made with the ffmpeg command when the benchmark starts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extraction/search_extraction.h"
#include "frame_source.h"
#include "uxq.h"

namespace {

constexpr int kFrames = 100;

// A 4-second clip per format, made once and removed at exit.
class BenchVideos {
public:
    BenchVideos() {
        char pattern[] = "/tmp/uxq_extraction_bench_XXXXXX";
        if (mkdtemp(pattern) != nullptr) directory_ = pattern;
    }
    ~BenchVideos() {
        std::error_code ignored;
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    }
    // Empty when ffmpeg failed.
    std::u16string Get(const std::string &size, const std::string &codec) {
        const std::string path = directory_ + "/" + size + "_" + codec + ".mkv";
        if (!std::filesystem::exists(path)) {
            const std::string command =
                "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc=size=" + size +
                ":rate=25 -frames:v " + std::to_string(kFrames) + " -c:v " + codec + " " + path;
            if (std::system(command.c_str()) != 0) return {};
        }
        return std::u16string(path.begin(), path.end());
    }

private:
    std::string directory_;
};

BenchVideos &Videos() {
    static BenchVideos videos;
    return videos;
}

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
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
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
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, 1);
    if (saved >= 0) close(saved);
    if (null >= 0) close(null);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kSizes[state.range(0)]) + " " + kCodecs[state.range(1)]);
}
BENCHMARK(BM_SearchExtraction)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

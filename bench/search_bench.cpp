// Throughput of the search engine: accumulating full-HD frames and sliding a
// 30-second fragment over a one-hour video; and the search on each kernel
// path against the plain sweep: a 300-slot fragment in a 72,000-slot
// (two-hour) video, on random shares and on payloads fingerprinted from
// video. The video payloads come from clips of FFmpeg's test sources made
// when the benchmark starts, or from the file named by the environment
// variable UXQ_BENCH_SEARCH_VIDEO.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "extraction_bench_support.h"
#include "platform/cpu_features.h"
#include "search_reference.h"
#include "uxq.h"

namespace {

// Each iteration pushes the same random 1920x1080 frame of 3 bytes per pixel (stride 5760) into
// one accumulator at time 0.0, so the measure is the cost of one Process call. Bytes processed are
// iterations times 6,220,800 bytes.
void BM_SearchProcess1080p(benchmark::State &state) {
    const int32_t width = 1920, height = 1080, stride = width * 3;
    std::vector<uint8_t> frame(static_cast<size_t>(stride) * height);
    std::mt19937 rng(1);
    for (auto &b : frame) b = static_cast<uint8_t>(rng());
    UXQSearch search;
    UXQSearch_Init(1, &search);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            UXQSearch_Process(frame.data(), width, height, stride, 0.0, &search));
    }
    UXQSearch_Clear(&search);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_SearchProcess1080p)->Unit(benchmark::kMillisecond);

// A payload holds 28 int32 values (112 bytes) per slot: three blocks of 4*slots shares, with each
// slot's four shares side by side in each block, then one count per slot at 12*slots, which is set
// to 3. The other 15*slots values stay zero. For example, with slots=300, share q=2 of block k=1
// for slot 5 lands at 1200+20+2 = 1222, and its count lands at 3605.
std::vector<int32_t> RandomPayload(int32_t slots, uint32_t seed) {
    std::vector<int32_t> data(static_cast<size_t>(slots) * 28, 0);
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < slots; ++i) {
        for (int k = 0; k < 3; ++k)
            for (int q = 0; q < 4; ++q) data[k * 4 * slots + 4 * i + q] = static_cast<int32_t>(rng() % 101);
        data[12 * slots + i] = 3;
    }
    return data;
}

// The same fragment is searched in every iteration with threshold 1000. Sizes go to the search in
// bytes, as slots times 112.
void BM_SearchFragmentInHour(benchmark::State &state) {
    const int32_t videoSlots = 36000, fragmentSlots = 300;
    const auto video = RandomPayload(videoSlots, 2);
    const auto fragment = RandomPayload(fragmentSlots, 3);
    double diff;
    for (auto _ : state) {
        benchmark::DoNotOptimize(UXQSearch_Search(fragment.data(), fragmentSlots * 112, 0,
                                                  video.data(), videoSlots * 112, 0, &diff, 1000));
    }
    // Offsets from -150 to 35849, each pairing the fragment slots that fall
    // inside the video.
    int64_t pairs = 0;
    // The pair count comes from this formula rather than from the search itself. At d=-150, lo=150
    // and hi=300, giving 150 pairs. Interior offsets give 300 pairs each. At d=35849, hi=min(300,
    // 151), giving 151 pairs.
    for (int64_t d = -fragmentSlots / 2; d <= videoSlots - fragmentSlots / 2 - 1; ++d) {
        const int64_t lo = d < 0 ? -d : 0;
        const int64_t hi = std::min<int64_t>(fragmentSlots, videoSlots - d);
        pairs += hi - lo;
    }
    state.counters["slot pairs/s"] = benchmark::Counter(
        static_cast<double>(pairs) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchFragmentInHour)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// search_search/<path>/<work>

constexpr int32_t kVideoSlots = 72000;
constexpr int32_t kFragmentSlots = 300;
constexpr int kFragments = 8;  // distinct fragments, cycled

// A non-empty error makes every benchmark that uses this work skip instead of searching.
struct SearchWork {
    std::vector<int32_t> video;
    std::vector<std::vector<int32_t>> fragments;
    std::string error;
};

// Slot i of a payload of n slots: its twelve shares and its count.
void CopySlot(const int32_t *from, int64_t fromSlots, int64_t i, int32_t *to, int64_t toSlots, int64_t j) {
    // Share k goes to block k/4 at lane k%4, so k=5 goes to block 1, lane 1. Each side's block
    // stride uses its own slot count, which lets slots move between payloads of different lengths.
    for (int k = 0; k < 12; ++k) to[k / 4 * 4 * toSlots + 4 * j + k % 4] = from[k / 4 * 4 * fromSlots + 4 * i + k % 4];
    to[12 * toSlots + j] = from[12 * fromSlots + i];
}

// Fragments cut from the video at distinct places, each share moved by up
// to +-noise within 0..100.
void CutFragments(SearchWork &work, int noise, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int f = 0; f < kFragments; ++f) {
        std::vector<int32_t> fragment(static_cast<size_t>(kFragmentSlots) * 28, 0);
        // Starts are odd multiples of 72000/16 = 4500 plus 0..99. Fragment 0 starts at 4500..4599
        // and fragment 7 at 67500..67599, ending by slot 67898. Fragments lie 9000 slots apart, so
        // they never overlap and always fit inside the video.
        const int64_t first = (f * 2 + 1) * (kVideoSlots / (2 * kFragments)) + static_cast<int64_t>(rng() % 100);
        for (int64_t i = 0; i < kFragmentSlots; ++i) {
            CopySlot(work.video.data(), kVideoSlots, first + i, fragment.data(), kFragmentSlots, i);
            for (int k = 0; k < 12; ++k) {
                int32_t &v = fragment[k / 4 * 4 * kFragmentSlots + 4 * i + k % 4];
                // With noise=2, rng()%5-2 gives -2..2, and the result is clamped to 0..100. Counts
                // are copied unchanged.
                const int delta = static_cast<int>(rng() % (2 * noise + 1)) - noise;
                v = std::min(100, std::max(0, v + delta));
            }
        }
        work.fragments.push_back(std::move(fragment));
    }
}

const SearchWork &RandomWork() {
    // The payload is built once, on the first call, and shared by all four random benchmarks. That
    // first call happens before the timed loop. Fragment seeds 100..107 differ from the video's
    // seed 11, so these fragments are not cut from the video.
    static const SearchWork work = [] {
        SearchWork w;
        w.video = RandomPayload(kVideoSlots, 11);
        for (int f = 0; f < kFragments; ++f) w.fragments.push_back(RandomPayload(kFragmentSlots, 100 + f));
        return w;
    }();
    return work;
}

// A directory for the clips, removed at exit.
struct TemporaryDirectory {
    std::string path;
    TemporaryDirectory() {
        // mkdtemp fills in the X's in place. When it fails, path stays empty, and VideoWork
        // reports that as a clip failure.
        char pattern[] = "/tmp/uxq_search_bench_XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

const TemporaryDirectory &ClipDirectory() {
    // The static keeps the directory until program exit, when the destructor removes the clips
    // with any error ignored.
    static const TemporaryDirectory directory;
    return directory;
}

// The search payload of a video file, or an empty vector.
std::vector<int32_t> FingerprintFile(const std::u16string &name, int64_t *slots) {
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    // Names of 256 or more units, a failed fill, or a non-positive StopTime all return empty and
    // leave *slots untouched. The caller's 0 then marks the failure.
    if (name.size() >= 256 || UXQFillSource(name.c_str(), &source) != 0 || source.StopTime <= 0) return {};
    UXQFingerPrint fingerprint;
    std::memset(&fingerprint, 0, sizeof fingerprint);
    {
        // The library's output is silenced only while this call runs. A non-null result is a
        // failure, which also returns empty.
        uxqbench::SilencedStdout silenced;
        if (UXQSearch_GetFingerprintForVideoFile(source, &fingerprint) != nullptr) return {};
    }
    *slots = fingerprint.DataSize / 112;
    std::vector<int32_t> data(fingerprint.Data, fingerprint.Data + fingerprint.DataSize / 4);
    std::free(fingerprint.Data);
    return data;
}

// Payloads of real video: fingerprints of a few clips (or of the given
// file), laid end to end, alternately forwards and backwards, until the
// video payload holds kVideoSlots slots.
const SearchWork &VideoWork() {
    static const SearchWork work = [] {
        SearchWork w;
        std::vector<std::vector<int32_t>> clips;
        std::vector<int64_t> clipSlots;
        std::vector<std::u16string> names;
        if (const char *file = std::getenv("UXQ_BENCH_SEARCH_VIDEO")) {
            const std::string narrow(file);
            names.emplace_back(narrow.begin(), narrow.end());
        } else {
            // Sources that already carry options get ":" before the size and rate. For example,
            // "mandelbrot" becomes "mandelbrot=size=160x120:rate=25", while the life source keeps
            // its options and gains ":size=160x120:rate=25". Each clip lasts 60 seconds.
            for (const char *source : {"mandelbrot", "testsrc2", "life=mold=10:ratio=0.5:life_color=#00ff00"}) {
                const std::string name = ClipDirectory().path + "/clip" + std::to_string(names.size()) + ".mkv";
                const std::string filter = std::string(source) + (std::strchr(source, '=') ? ":" : "=") +
                                           "size=160x120:rate=25";
                const std::string command = "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i \"" +
                                            filter + "\" -t 60 -c:v mpeg4 -q:v 5 " + name;
                // A missing temporary directory or a non-zero exit from ffmpeg stops the build.
                // Every video benchmark then skips with this error.
                if (ClipDirectory().path.empty() || std::system(command.c_str()) != 0) {
                    w.error = "ffmpeg could not make the clips";
                    return w;
                }
                names.emplace_back(name.begin(), name.end());
            }
        }
        for (const std::u16string &name : names) {
            int64_t slots = 0;
            std::vector<int32_t> clip = FingerprintFile(name, &slots);
            if (slots <= 0) {
                w.error = "could not fingerprint the video";
                return w;
            }
            clips.push_back(std::move(clip));
            clipSlots.push_back(slots);
        }
        w.video.assign(static_cast<size_t>(kVideoSlots) * 28, 0);
        int64_t j = 0;
        // Round r copies clip r%3. Rounds 3..5 run backwards, rounds 6..8 forwards again, and so
        // on. Copying stops mid-clip once j reaches 72000.
        for (size_t round = 0; j < kVideoSlots; ++round) {
            const size_t c = round % clips.size();
            const bool backwards = (round / clips.size()) % 2 == 1;
            for (int64_t i = 0; i < clipSlots[c] && j < kVideoSlots; ++i, ++j)
                CopySlot(clips[c].data(), clipSlots[c], backwards ? clipSlots[c] - 1 - i : i, w.video.data(),
                         kVideoSlots, j);
        }
        // Fragments are cut only after the video is complete, with each share moved by at most 2.
        CutFragments(w, 2, 21);
        return w;
    }();
    return work;
}

enum class Path { kPlain, kPortable, kAvx2, kAvx512 };

// The portable path runs with mask 0, the AVX2 path with only kCpuAvx2, and the plain and AVX-512
// paths with kCpuAllFeatures. AVX-512 additionally needs kCpuAvx512 among the detected features,
// or the benchmark skips.
void BM_Search(benchmark::State &state, Path path, const SearchWork &(*make)()) {
    const SearchWork &work = make();
    if (!work.error.empty()) {
        state.SkipWithError(work.error.c_str());
        return;
    }
    uint32_t mask = uxq::kCpuAllFeatures;
    if (path == Path::kPortable) mask = 0;
    if (path == Path::kAvx2) mask = uxq::kCpuAvx2;
    if ((uxq::DetectedCpuFeatures() & mask) != mask ||
        (path == Path::kAvx512 && !(uxq::DetectedCpuFeatures() & uxq::kCpuAvx512))) {
        state.SkipWithError("this CPU lacks the path");
        return;
    }
    const uxq::ScopedCpuFeatureMask guard(mask);
    size_t f = 0;
    double diff = 0.0;
    // Iteration n searches fragment n%8 with threshold INT32_MAX, and both outputs are kept alive.
    for (auto _ : state) {
        const std::vector<int32_t> &fragment = work.fragments[f];
        f = (f + 1) % work.fragments.size();
        int32_t position;
        if (path == Path::kPlain) {
            position = reference::Search(fragment.data(), kFragmentSlots * 112, 0, work.video.data(),
                                         kVideoSlots * 112, 0, &diff, INT32_MAX);
        } else {
            position = UXQSearch_Search(fragment.data(), kFragmentSlots * 112, 0, work.video.data(),
                                        kVideoSlots * 112, 0, &diff, INT32_MAX);
        }
        benchmark::DoNotOptimize(position);
        benchmark::DoNotOptimize(diff);
    }
    // Every iteration counts the full 300 x 72000 = 21,600,000 pairs, not the edge-trimmed count
    // that BM_SearchFragmentInHour uses.
    state.counters["slot pairs/s"] = benchmark::Counter(
        static_cast<double>(kFragmentSlots) * kVideoSlots * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_Search, plain_random, Path::kPlain, RandomWork)->Name("search_search/plain/random")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, portable_random, Path::kPortable, RandomWork)->Name("search_search/portable/random")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, avx2_random, Path::kAvx2, RandomWork)->Name("search_search/avx2/random")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, avx512_random, Path::kAvx512, RandomWork)->Name("search_search/avx512/random")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, plain_video, Path::kPlain, VideoWork)->Name("search_search/plain/video")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, portable_video, Path::kPortable, VideoWork)->Name("search_search/portable/video")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, avx2_video, Path::kAvx2, VideoWork)->Name("search_search/avx2/video")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, avx512_video, Path::kAvx512, VideoWork)->Name("search_search/avx512/video")->Unit(benchmark::kMillisecond);

}  // namespace

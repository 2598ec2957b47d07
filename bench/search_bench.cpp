// Throughput of the search engine: accumulating full-HD frames and sliding a
// 30-second fragment over a one-hour video.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "uxq.h"

namespace {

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

}  // namespace

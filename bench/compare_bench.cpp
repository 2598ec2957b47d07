// Speed of the compare engine: one full-HD frame into the accumulator, and
// the comparison of two two-hour payloads over shifts of up to 10 seconds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "uxq.h"

namespace {

void BM_CompareProcess1080p(benchmark::State &state) {
    constexpr int32_t kWidth = 1920, kHeight = 1080, kStride = kWidth * 3;
    std::vector<uint8_t> frame(static_cast<size_t>(kStride) * kHeight);
    std::mt19937 rng(1);
    for (uint8_t &b : frame) b = static_cast<uint8_t>(rng());
    UXQCompare record;
    UXQCompare_Init(1, &record);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            UXQCompare_Process(frame.data(), kWidth, kHeight, kStride, 0.0, &record));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
    UXQCompare_Clear(&record);
}
BENCHMARK(BM_CompareProcess1080p)->Unit(benchmark::kMillisecond);

// A two-hour payload with means of real-looking size and every second filled.
std::vector<int32_t> TwoHourPayload(uint32_t seed) {
    constexpr size_t kSeconds = 7200;
    std::vector<int32_t> data(kSeconds * 385);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < kSeconds * 384; ++i) data[i] = static_cast<int32_t>(rng() % 256);
    for (size_t s = 0; s < kSeconds; ++s) data[kSeconds * 384 + s] = 25;
    return data;
}

void BM_CompareTwoHours(benchmark::State &state) {
    const std::vector<int32_t> a = TwoHourPayload(1), b = TwoHourPayload(2);
    const auto size = static_cast<uint32_t>(a.size() * sizeof(int32_t));
    for (auto _ : state) {
        benchmark::DoNotOptimize(UXQCompare_Compare(a.data(), size, b.data(), size, 10));
    }
}
BENCHMARK(BM_CompareTwoHours)->Unit(benchmark::kMillisecond);

}  // namespace

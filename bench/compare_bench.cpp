// Speed of the compare engine: one full-HD frame into the accumulator, and
// the comparison of two two-hour payloads over shifts of up to 10 seconds;
// and the comparison on each kernel path against the plain score: two
// 7,200-second payloads over shifts of up to 30 seconds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compare_reference.h"
#include "platform/cpu_features.h"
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

// ---------------------------------------------------------------------------
// compare_compare/<path>/7200s_shift30

constexpr size_t kPairSeconds = 7200;
constexpr int32_t kPairMaxShift = 30;
constexpr int kPairs = 8;  // distinct pairs of payloads, cycled

struct PayloadPair {
    std::vector<int32_t> first, second;
};

// Pairs as a comparison meets them: the second payload is the first one
// moved by a few seconds, every mean off by up to +-3 (within 0..255), and
// some seconds of each without frames.
const std::vector<PayloadPair> &Pairs() {
    static const std::vector<PayloadPair> pairs = [] {
        std::vector<PayloadPair> out;
        std::mt19937 rng(2024);
        const size_t n = kPairSeconds;
        for (int p = 0; p < kPairs; ++p) {
            PayloadPair pair;
            pair.first.assign(n * 385, 0);
            pair.second.assign(n * 385, 0);
            for (size_t v = 0; v < n * 384; ++v) pair.first[v] = static_cast<int32_t>(rng() % 256);
            for (size_t s = 0; s < n; ++s) pair.first[n * 384 + s] = rng() % 100 == 0 ? 0 : 25;
            const size_t moved = 1 + static_cast<size_t>(p) * 3;
            for (size_t block = 0; block < 6; ++block) {
                for (size_t s = 0; s < n; ++s) {
                    for (size_t k = 0; k < 64; ++k) {
                        const int32_t v = pair.first[block * 64 * n + ((s + moved) % n) * 64 + k] +
                                          static_cast<int32_t>(rng() % 7) - 3;
                        pair.second[block * 64 * n + s * 64 + k] = v < 0 ? 0 : v > 255 ? 255 : v;
                    }
                }
            }
            for (size_t s = 0; s < n; ++s) pair.second[n * 384 + s] = rng() % 100 == 0 ? 0 : 24;
            out.push_back(std::move(pair));
        }
        return out;
    }();
    return pairs;
}

// `features` < 0: the tests' plain score; else UXQCompare_Compare limited to
// those CPU features.
void CompareCompare(benchmark::State &state, int64_t features) {
    const std::vector<PayloadPair> &pairs = Pairs();
    const auto size = static_cast<uint32_t>(kPairSeconds * 1540);
    uxq::ScopedCpuFeatureMask guard(features < 0 ? uxq::kCpuAllFeatures : static_cast<uint32_t>(features));
    size_t next = 0;
    for (auto _ : state) {
        const PayloadPair &pair = pairs[next];
        next = (next + 1) % pairs.size();
        const double score =
            features < 0
                ? reference::ReferenceScore(pair.first.data(), size, pair.second.data(), size, kPairMaxShift)
                : UXQCompare_Compare(pair.first.data(), size, pair.second.data(), size, kPairMaxShift);
        benchmark::DoNotOptimize(score);
    }
    state.SetItemsProcessed(state.iterations() * (2 * kPairMaxShift + 1) *
                            static_cast<int64_t>(kPairSeconds));
}

// One benchmark per path this machine can run (the avx512 path with VNNI
// where the CPU has it).
const bool kRegistered = [] {
    struct Path {
        const char *name;
        int64_t features;
    };
    const Path paths[] = {
        {"plain", -1},
        {"portable", 0},
        {"avx2", uxq::kCpuAvx2},
        {"avx512", uxq::kCpuAvx2 | uxq::kCpuAvx512 | uxq::kCpuAvx512Vnni},
    };
    for (const Path &path : paths) {
        const uint32_t needs = static_cast<uint32_t>(path.features) & (uxq::kCpuAvx2 | uxq::kCpuAvx512);
        if (path.features > 0 && (uxq::DetectedCpuFeatures() & needs) != needs) continue;
        benchmark::RegisterBenchmark(
            (std::string("compare_compare/") + path.name + "/7200s_shift30").c_str(),
            [features = path.features](benchmark::State &state) { CompareCompare(state, features); })
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

// Image comparison of two 1920 x 1080 pictures: time per call and the peak
// memory one call needs.
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "uxq.h"

namespace {

constexpr int32_t kRows = 1080;
constexpr int32_t kCols = 1920;

std::vector<uint8_t> RandomPicture(uint32_t seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(kRows) * kCols * 3);
    std::mt19937 generator(seed);
    for (auto &byte : bytes) byte = static_cast<uint8_t>(generator());
    return bytes;
}

// A copy with every byte one step off: about 48 dB, so no SSIM is computed.
std::vector<uint8_t> NearCopy(const std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> copy = bytes;
    for (auto &byte : copy) byte = byte == 255 ? 254 : byte + 1;
    return copy;
}

// Reads a "Vm...:  <n> kB" line of /proc/self/status, in bytes; -1 if absent.
long long StatusBytes(const std::string &key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0 && line[key.size()] == ':') {
            std::istringstream fields(line.substr(key.size() + 1));
            long long kib = -1;
            fields >> kib;
            return kib * 1024;
        }
    }
    return -1;
}

// Resets the process's peak resident size so the next reading covers only
// what follows; false where the kernel does not allow it.
bool ResetPeakResident() {
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
}

void RunCompare(benchmark::State &state, const std::vector<uint8_t> &first,
                const std::vector<uint8_t> &second) {
    // The PSNR text goes to std::cout; keep it out of the report.
    std::ostringstream sink;
    std::streambuf *const saved = std::cout.rdbuf(sink.rdbuf());

    for (auto _ : state) {
        benchmark::DoNotOptimize(
            UXQImageCompare_Compare(first.data(), kRows, kCols, second.data(), kRows, kCols));
        sink.str(std::string());
    }

    // One more call, alone, for its peak resident growth over the resident
    // size before it (freed blocks handed back first so they are not reused
    // unseen).
    malloc_trim(0);
    const bool reset = ResetPeakResident();
    if (reset) {
        const long long before = StatusBytes("VmRSS");
        benchmark::DoNotOptimize(
            UXQImageCompare_Compare(first.data(), kRows, kCols, second.data(), kRows, kCols));
        const long long peak = StatusBytes("VmHWM");
        if (before >= 0 && peak >= before) {
            state.counters["call_peak_MiB"] = static_cast<double>(peak - before) / (1024.0 * 1024.0);
        }
    }
    std::cout.rdbuf(saved);

    if (!reset) {
        // No reset possible: fall back to the peak of the whole process.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["process_maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRows) * kCols);
}

void BM_CompareImages_Ssim(benchmark::State &state) {
    // Two unrelated noise pictures: far below 35 dB, so the SSIM runs.
    static const std::vector<uint8_t> first = RandomPicture(1u);
    static const std::vector<uint8_t> second = RandomPicture(2u);
    RunCompare(state, first, second);
}
BENCHMARK(BM_CompareImages_Ssim)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompareImages_PsnrOnly(benchmark::State &state) {
    static const std::vector<uint8_t> first = RandomPicture(3u);
    static const std::vector<uint8_t> second = NearCopy(first);
    RunCompare(state, first, second);
}
BENCHMARK(BM_CompareImages_PsnrOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The accumulators' pixel pass: UXQSearch_Process and UXQCompare_Process on
// every kernel level, against the tests' plain references and against the
// time it takes just to read the same frames once. Every benchmark cycles
// through the same eight frames of a size and reports their bytes.
//
//   search_process/<plain|portable|avx2>/<w>x<h>
//   compare_process/<plain|portable|avx2>/<w>x<h>
//   read_floor/<w>x<h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "compare_reference.h"
#include "platform/cpu_features.h"
#include "search_reference.h"
#include "uxq.h"

namespace {

// Dimensions in pixels. Each frame is BGR, so rows are 3 * width bytes apart, which is the stride
// every pass below is given.
struct Size {
    int width, height;
};
// Register makes its own set of benchmarks for each entry. For example, one 1920x1080 frame is
// 1920 * 1080 * 3 = 6,220,800 bytes.
const Size kSizes[] = {{1920, 1080}, {1280, 720}};

struct Path {
    const char *name;
    uint32_t features;  // the mask the library runs with
};
// The portable path runs with mask 0, so the library may use none of the listed instruction sets.
const Path kPaths[] = {{"portable", 0}, {"avx2", uxq::kCpuAvx2}};

// Returns true and marks the run as skipped when any bit of `features` is missing from the
// detected set. A mask of 0 always passes, since x & 0 == 0.
bool Unsupported(benchmark::State &state, uint32_t features) {
    if ((uxq::DetectedCpuFeatures() & features) == features) return false;
    state.SkipWithError("this CPU lacks the instruction set");
    return true;
}

// Bytes per iteration are taken from the first frame. This holds because all frames of one
// DistinctFrames call share one size. frames/s counts one frame per iteration, as a rate over the
// measured time.
void Finish(benchmark::State &state, const std::vector<std::vector<uint8_t>> &frames) {
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frames[0].size()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void SearchPlain(benchmark::State &state, Size size) {
    const auto &frames = uxqbench::DistinctFrames(size.width, size.height);
    reference::SearchRecord record = reference::Init(1);
    size_t next = 0;
    for (auto _ : state) {
        // `next` is incremented before the modulo, so the reset check below sees 1, 2, 3 and so
        // on. The first reset comes after 4096 frames.
        const std::vector<uint8_t> &frame = frames[next++ % frames.size()];
        // The slot's sums are reset now and then so that they never overflow.
        if (next % 4096 == 0) record = reference::Init(1);
        benchmark::DoNotOptimize(reference::AddFrame(record, frame.data(), size.width, size.height,
                                                     3 * size.width, 0.0));
    }
    Finish(state, frames);
}

void SearchLibrary(benchmark::State &state, Size size, Path path) {
    // Checked before the guard is made, so the mask below never asks for features this CPU lacks.
    if (Unsupported(state, path.features)) return;
    // Lives until the function returns, so both the timed loop and UXQSearch_Clear run under
    // path.features.
    const uxq::ScopedCpuFeatureMask guard(path.features);
    const auto &frames = uxqbench::DistinctFrames(size.width, size.height);
    UXQSearch search;
    UXQSearch_Init(1, &search);
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> &frame = frames[next++ % frames.size()];
        benchmark::DoNotOptimize(
            UXQSearch_Process(frame.data(), size.width, size.height, 3 * size.width, 0.0, &search));
    }
    // Runs after the loop has ended, so its cost is not part of the timing.
    UXQSearch_Clear(&search);
    Finish(state, frames);
}

void ComparePlain(benchmark::State &state, Size size) {
    const auto &frames = uxqbench::DistinctFrames(size.width, size.height);
    reference::ReferenceAccumulator record(1);
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> &frame = frames[next++ % frames.size()];
        benchmark::DoNotOptimize(
            record.Add(frame.data(), size.width, size.height, 3 * size.width, 0.0));
    }
    Finish(state, frames);
}

void CompareLibrary(benchmark::State &state, Size size, Path path) {
    if (Unsupported(state, path.features)) return;
    const uxq::ScopedCpuFeatureMask guard(path.features);
    const auto &frames = uxqbench::DistinctFrames(size.width, size.height);
    UXQCompare compare;
    UXQCompare_Init(1, &compare);
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> &frame = frames[next++ % frames.size()];
        benchmark::DoNotOptimize(
            UXQCompare_Process(frame.data(), size.width, size.height, 3 * size.width, 0.0, &compare));
    }
    UXQCompare_Clear(&compare);
    Finish(state, frames);
}

void ReadFloor(benchmark::State &state, Size size) {
    // uxqbench::ReadFloor uses AVX2 instructions on x86 builds and must be called only where the
    // CPU has them.
    if (Unsupported(state, uxq::kCpuAvx2)) return;
    const auto &frames = uxqbench::DistinctFrames(size.width, size.height);
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> &frame = frames[next++ % frames.size()];
        benchmark::DoNotOptimize(uxqbench::ReadFloor(frame.data(), frame.size()));
    }
    Finish(state, frames);
}

// Each size registers one read_floor benchmark, plus plain, portable and avx2 for both
// search_process and compare_process. That is 7 names per size, 14 in all.
int Register() {
    for (const Size &size : kSizes) {
        const std::string work = std::to_string(size.width) + "x" + std::to_string(size.height);
        benchmark::RegisterBenchmark(("read_floor/" + work).c_str(), ReadFloor, size)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("search_process/plain/" + work).c_str(), SearchPlain, size)
            ->Unit(benchmark::kMicrosecond);
        for (const Path &path : kPaths)
            benchmark::RegisterBenchmark(
                ("search_process/" + std::string(path.name) + "/" + work).c_str(), SearchLibrary,
                size, path)
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("compare_process/plain/" + work).c_str(), ComparePlain, size)
            ->Unit(benchmark::kMicrosecond);
        for (const Path &path : kPaths)
            benchmark::RegisterBenchmark(
                ("compare_process/" + std::string(path.name) + "/" + work).c_str(), CompareLibrary,
                size, path)
                ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}

// Initialised during static initialisation, so every benchmark is registered before the benchmark
// library's main runs them.
const int kRegistered = Register();

}  // namespace

// Saving and loading a two-hour search fingerprint (72,000 slots, about
// 8 MB) in both file formats.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "uxq.h"

namespace {

// 72,000 slots of 28 int32 values: 2,016,000 values, or 8,064,000 bytes.
struct TwoHourRecord {
    std::vector<int32_t> payload = std::vector<int32_t>(72000 * 28);
    UXQFingerPrint fp;
    TwoHourRecord() {
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<int32_t>(i % 101);
        std::memset(&fp, 0, sizeof fp);
        // fp borrows the vector's buffer, so fp.Data must not be freed. A copy of the record would
        // leave fp.Data pointing into the source's vector.
        fp.Data = payload.data();
        fp.DataSize = static_cast<int32_t>(payload.size() * 4);
    }
};

const std::u16string kPath = u"bench_fingerprint.fp";

void BM_Save(benchmark::State &state) {
    TwoHourRecord r;
    // Argument 0 selects UXQFingerprintSave and argument 1 the legacy format.
    const auto save = state.range(0) ? UXQFingerprintSaveLegacy : UXQFingerprintSave;
    for (auto _ : state) benchmark::DoNotOptimize(save(&r.fp, kPath.c_str()));
    state.SetBytesProcessed(state.iterations() * r.fp.DataSize);
}

void BM_Load(benchmark::State &state) {
    TwoHourRecord r;
    const bool legacy = state.range(0) != 0;
    (legacy ? UXQFingerprintSaveLegacy : UXQFingerprintSave)(&r.fp, kPath.c_str());
    const auto load = legacy ? UXQFingerprintLoadLegacy : UXQFingerprintLoad;
    for (auto _ : state) {
        UXQFingerPrint fp;
        std::memset(&fp, 0, sizeof fp);
        benchmark::DoNotOptimize(load(&fp, kPath.c_str()));
        // Freed each iteration, so memory does not build up across loads.
        std::free(fp.Data);
    }
    // Counts bytes by the in-memory payload size, not by the file's size.
    state.SetBytesProcessed(state.iterations() * r.fp.DataSize);
}

}  // namespace

BENCHMARK(BM_Save)->ArgName("legacy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->ArgName("legacy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

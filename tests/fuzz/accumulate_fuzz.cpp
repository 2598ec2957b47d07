// Frames made from the input into the search and compare accumulators and
// into the plain references, checked after every frame: the result, the
// array, the anchor time and the compare record's working members; builds
// in between and at the end must give the same payloads.
//
// Input: the kernel mask, the seconds of each accumulator, then per frame a
// header (width, height, row padding, a flag byte, a time) and its pixels.
// Each frame lies in a block of exactly the bytes its rows reach, so any
// read outside the frame is an AddressSanitizer report.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compare/compare_accumulator.h"
#include "compare_reference.h"
#include "fuzz_input.h"
#include "search/search_accumulator.h"
#include "search_reference.h"

namespace {

using fuzzinput::Check;

enum FrameFlags : uint8_t {
    kUpward = 1 << 0,         // negative stride, first row at the end of the block
    kNegativeWidth = 1 << 1,
    kNegativeHeight = 1 << 2,
    kTightRows = 1 << 3,      // stride below 3 x width: rows overlap
    kExactTime = 1 << 4,      // time as 8 raw bytes (any double, NaN included)
    kNullBuffer = 1 << 5,
    kZeroStride = 1 << 6,
    kBuildAfter = 1 << 7,     // build both records after this frame
};

constexpr int kMaxFrames = 48;
constexpr int kMaxSide = 96;

struct Records {
    UXQSearch search{};
    UXQCompare compare{};
    reference::SearchRecord searchReference;
    reference::ReferenceAccumulator compareReference;

    Records(int32_t searchSeconds, int32_t compareSeconds)
        : searchReference(reference::Init(searchSeconds)), compareReference(compareSeconds) {
        uxq::SearchAccumulator_Init(searchSeconds, &search);
        uxq::CompareAccumulator_Init(compareSeconds, &compare);
    }
    ~Records() {
        uxq::SearchAccumulator_Clear(&search);
        uxq::CompareAccumulator_Clear(&compare);
    }
    Records(const Records &) = delete;
    Records &operator=(const Records &) = delete;

    bool SameDouble(double a, double b) const { return std::memcmp(&a, &b, sizeof a) == 0; }

    void CheckSearch() const {
        const size_t values = searchReference.data.size();
        Check(search.SlotCount == searchReference.slots);
        Check(values == 0 || std::memcmp(search.Data, searchReference.data.data(), values * 4) == 0);
        Check(SameDouble(search.FirstTimestamp, searchReference.first));
    }

    void CheckCompare() const {
        const size_t values = compareReference.data.size();
        Check(compare.SecondCount == compareReference.seconds);
        Check(values == 0 ||
              std::memcmp(compare.Data, compareReference.data.data(), values * 4) == 0);
        Check(SameDouble(compare.FirstTimestamp, compareReference.anchor));
        Check(std::memcmp(compare.ChannelSums, compareReference.channelSums,
                          sizeof compare.ChannelSums) == 0);
        Check(std::memcmp(compare.CellSums, compareReference.cellSums, sizeof compare.CellSums) == 0);
        Check(std::memcmp(compare.CellMeans, compareReference.cellMeans,
                          sizeof compare.CellMeans) == 0);
    }

    void Build() {
        int32_t size = -1;
        const int32_t *payload = uxq::SearchAccumulator_Build(&size, &search);
        reference::Build(searchReference);
        Check(size == searchReference.slots * 112);
        Check(payload == search.Data);
        CheckSearch();

        size = -1;
        payload = uxq::CompareAccumulator_Build(&size, &compare);
        compareReference.Build();
        Check(size == compareReference.seconds * 1540);
        Check(payload == compare.Data);
        CheckCompare();
    }
};

// One frame: its block, the pointer to its first row and its geometry.
struct Frame {
    std::vector<uint8_t> block;
    const uint8_t *first = nullptr;
    int32_t width = 0, height = 0, stride = 0;
};

Frame MakeFrame(fuzzinput::Input &in, uint8_t flags) {
    Frame f;
    const int32_t columns = 1 + in.Byte() % kMaxSide;
    const int32_t rows = 1 + in.Byte() % kMaxSide;
    const int32_t padding = in.Byte() % 8;
    int32_t pitch = columns * 3 + padding;
    if (flags & kTightRows) pitch = 1 + padding % (columns * 3);
    // The rows' extent: row r covers r x stride .. r x stride + 3 x columns.
    const size_t bytes = static_cast<size_t>(rows - 1) * pitch + columns * 3;
    f.block.resize(bytes);
    const size_t got = in.Bytes(f.block.data(), bytes);
    // Short inputs repeat what they gave (or leave a black frame).
    for (size_t i = got; got > 0 && i < bytes; ++i) f.block[i] = f.block[i - got];
    const bool upward = (flags & kUpward) != 0;
    f.first = upward ? f.block.data() + static_cast<size_t>(rows - 1) * pitch : f.block.data();
    f.stride = upward ? -pitch : pitch;
    f.width = (flags & kNegativeWidth) ? -columns : columns;
    f.height = (flags & kNegativeHeight) ? -rows : rows;
    if (flags & kNullBuffer) f.first = nullptr;
    if (flags & kZeroStride) f.stride = 0;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzinput::Input in(data, size);
    fuzzinput::ChooseKernels(in);
    const uint8_t seconds = in.Byte();
    Records records(seconds % 8, (seconds >> 3) % 8);
    records.CheckSearch();
    records.CheckCompare();

    double time = 0.0;
    for (int n = 0; n < kMaxFrames && in.Remaining() > 0; ++n) {
        const uint8_t flags = in.Byte();
        if (flags & kExactTime) {
            time = in.Take<double>();
        } else {
            // Steps of a quarter millisecond, backwards too.
            time += in.Take<int16_t>() * 0.25;
        }
        const Frame f = MakeFrame(in, flags);

        const int32_t searchAdded = uxq::SearchAccumulator_AddFrame(
            f.first, f.width, f.height, f.stride, time, &records.search);
        const int32_t expectedSearch = reference::AddFrame(records.searchReference, f.first, f.width,
                                                           f.height, f.stride, time);
        Check(searchAdded == expectedSearch);
        records.CheckSearch();

        const int32_t compareAdded = uxq::CompareAccumulator_AddFrame(
            f.first, f.width, f.height, f.stride, time, &records.compare);
        const int32_t expectedCompare =
            records.compareReference.Add(f.first, f.width, f.height, f.stride, time);
        Check(compareAdded == expectedCompare);
        records.CheckCompare();

        if (flags & kBuildAfter) records.Build();
    }
    records.Build();
    return 0;
}

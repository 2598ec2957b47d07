// Both extractions on a mutated video file: the input is written to a file,
// described with UXQFillSource and fingerprinted for search and for
// compare. Beyond the sanitizers it checks what the extractions promise: a
// fixed message or a whole fingerprint of the requested length, the record
// untouched on failure, and the same answer from both.
//
// The fingerprint covers at most a minute whatever duration the file claims,
// and files whose frames would exceed a few megapixels are passed over, so
// that one input stays within the fuzzer's time and memory limits.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/log.h>
}

#include "extraction/compare_extraction.h"
#include "extraction/messages.h"
#include "extraction/search_extraction.h"
#include "frame_source.h"
#include "fuzz_input.h"
#include "uxq.h"

namespace {

using fuzzinput::Check;
using fuzzinput::Utf16;

constexpr int64_t kLongestMs = 60000;
constexpr int64_t kLargestFrame = 4 << 20;  // pixels

const std::string &InputPath() {
    static const std::string path = "extraction-input-" + std::to_string(::getpid());
    return path;
}

bool KnownMessage(const char16_t *message) {
    const char16_t *const known[] = {
        uxq::kMessageFingerprintNull, uxq::kMessageDurationZero,  uxq::kMessageSourceInfo,
        uxq::kMessageNoVideoStream,   uxq::kMessageSourceFile,    uxq::kMessageStrideZero,
        uxq::kMessageDurationRange,   uxq::kMessageOutOfMemory};
    for (const char16_t *k : known) {
        if (message == k) return true;
    }
    return false;
}

// Runs one extraction into a record filled with a pattern; checks the
// outcome and returns its message.
template <typename Extract>
const char16_t *Run(Extract extract, const UXQFingerprintSource &source, int32_t slotBytes,
                    int32_t slotMs, const FrameSourceInfo &info) {
    UXQFingerPrint record;
    std::memset(&record, 0xA5, sizeof record);
    const UXQFingerPrint untouched = record;
    const char16_t *message = extract(source, &record);
    if (message != nullptr) {
        Check(KnownMessage(message));
        Check(std::memcmp(&record, &untouched, sizeof record) == 0);
        return message;
    }
    const int64_t duration = source.StopTime - source.StartTime;
    Check(record.Data != nullptr);
    Check(record.DataSize == static_cast<int32_t>(duration / slotMs) * slotBytes);
    Check(record.Duration == duration);
    Check(record.Width == info.Width && record.Height == info.Height);
    std::free(record.Data);
    return nullptr;
}

uint64_t Hash(const uint8_t *data, size_t size) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// Ignore areas for a frame of about width x height pixels.
void ChooseAreas(uint64_t seed, int32_t width, int32_t height, UXQFingerprintSource &source) {
    std::mt19937_64 random(seed);
    const int32_t extremes[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
    auto coordinate = [&](int32_t side) -> int32_t {
        const int64_t span = 2 * static_cast<int64_t>(side > 0 ? side : 1) + 2;
        if (random() % 8 == 0) return extremes[random() % 5];
        return static_cast<int32_t>(static_cast<int64_t>(random() % (2 * span)) - span / 2);
    };
    const int count = 1 + static_cast<int>(random() % 10);
    for (int i = 0; i < count; ++i) {
        UXQRect &area = source.IgnoredAreas[random() % 10];
        area.Left = coordinate(width);
        area.Right = coordinate(width);
        area.Top = coordinate(height);
        area.Bottom = coordinate(height);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    av_log_set_level(AV_LOG_QUIET);
    // One decoding thread: FFmpeg's frame threads each zero a decoder
    // context of their own, which would take most of every run.
    av_cpu_force_count(1);
    // The search extraction prints progress lines; the fuzzer reports on
    // standard error.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzzinput::WriteInputFile(InputPath(), data, size)) return 0;
    const std::u16string name = Utf16(InputPath());

    FrameSourceInfo info;
    std::memset(&info, 0, sizeof info);
    if (FFReadInfo(name.c_str(), &info) == 0 &&
        static_cast<int64_t>(info.Width) * info.Height > kLargestFrame) {
        return 0;
    }

    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    if (UXQFillSource(name.c_str(), &source) != 0) return 0;
    if (source.StopTime > kLongestMs) source.StopTime = kLongestMs;
    const uint64_t hash = Hash(data, size);
    if (hash % 4 == 0) ChooseAreas(hash, info.Width, info.Height, source);

    const auto search = [](const UXQFingerprintSource &s, UXQFingerPrint *r) {
        return uxq::ExtractSearchFingerprint(s, r);
    };
    const auto compare = [](const UXQFingerprintSource &s, UXQFingerPrint *r) {
        return uxq::ExtractCompareFingerprint(s, r);
    };
    const char16_t *searchMessage = Run(search, source, 1120, 1000, info);
    const char16_t *compareMessage = Run(compare, source, 1540, 1000, info);
    Check(searchMessage == compareMessage);
    return 0;
}

/*
 * Builds the clips and expected results that the extraction tests check against. Each clip is
 * written to a video file and read back through the frame source, and its known frames are fed
 * straight to the search or compare accumulator to get a reference payload. Expected progress text
 * is recomputed from the clip's times. The two Extraction records bundle these helpers with the
 * values that differ between the accumulators, and each points at the other as its twin.
 */
#include "support/extractions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "extraction/compare_extraction.h"
#include "extraction/search_extraction.h"

namespace uxqtest {

// Frame i gets seed seedStep x i + seedFirst and time 40 x i ms, so seedStep 3 and seedFirst 1
// give seeds 1, 4, 7 at 0, 40 and 80 ms. The write and the info read are EXPECTs, so a failure
// marks the test but the clip is still returned.
Clip MakeClip(const std::string &name, int count, uint32_t seedStep, uint32_t seedFirst,
              VideoFormat format) {
    Clip clip;
    clip.path = ScratchPath(name);
    for (int i = 0; i < count; ++i) {
        clip.frames.push_back(PatternImage(kClipWidth, kClipHeight, seedStep * i + seedFirst));
        clip.times.push_back(40 * i);
    }
    VideoOptions options;
    options.format = format;
    EXPECT_TRUE(WriteVideo(clip.path, clip.frames, options));
    EXPECT_EQ(FFReadInfo(ToUtf16(clip.path).c_str(), &clip.info), 0);
    return clip;
}

// The image comes by value, so the caller's frame stays as it was. An area whose four edges are
// all zero or less is skipped. Right and Bottom are exclusive, so an area from 0 to 2 clears
// columns 0 and 1.
BgrImage Blanked(BgrImage image, const std::vector<UXQRect> &areas) {
    for (const UXQRect &a : areas) {
        if (a.Left <= 0 && a.Top <= 0 && a.Right <= 0 && a.Bottom <= 0) continue;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (y >= a.Top && y < a.Bottom && x >= a.Left && x < a.Right) {
                    std::memset(&image.pixels[(static_cast<size_t>(y) * image.width + x) * 3], 0, 3);
                }
            }
        }
    }
    return image;
}

std::vector<int32_t> SearchReferencePayload(const std::vector<BgrImage> &frames,
                                            const std::vector<int64_t> &times, int32_t seconds,
                                            const std::vector<UXQRect> &areas) {
    UXQSearch search;
    UXQSearch_Init(seconds, &search);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Frames are blanked before processing, and each time is handed over as a double.
        const BgrImage frame = Blanked(frames[i], areas);
        UXQSearch_Process(frame.pixels.data(), frame.width, frame.height, frame.width * 3,
                          static_cast<double>(times[i]), &search);
    }
    int32_t size = 0;
    const int32_t *data = UXQSearch_Build(&size, &search);
    // Build reports its size in bytes, and size / 4 turns it into a count of int32 values. The
    // copy is taken before UXQSearch_Clear runs.
    std::vector<int32_t> payload(data, data + size / 4);
    UXQSearch_Clear(&search);
    return payload;
}

std::vector<int32_t> CompareReferencePayload(const std::vector<BgrImage> &frames,
                                             const std::vector<int64_t> &times, int32_t seconds) {
    UXQCompare compare;
    UXQCompare_Init(seconds, &compare);
    for (size_t i = 0; i < frames.size(); ++i) {
        const BgrImage &frame = frames[i];
        UXQCompare_Process(frame.pixels.data(), frame.width, frame.height, frame.width * 3,
                           static_cast<double>(times[i]), &compare);
    }
    int32_t size = 0;
    const int32_t *data = UXQCompare_Build(&size, &compare);
    std::vector<int32_t> payload;
    // Data is copied only for a positive size, so an empty build gives an empty payload. Compare
    // frames are never blanked.
    if (size > 0) payload.assign(data, data + size / 4);
    UXQCompare_Clear(&compare);
    return payload;
}

// Each time becomes t / duration x 100, truncated. A line is added only when that value rises
// above the last one printed and is at most 100: with duration 2000, time 40 prints 2% and time 80
// prints 4%. A duration of zero or less prints nothing.
std::string ExpectedProgress(const std::vector<int64_t> &fetched, int64_t duration) {
    std::string out;
    int last = 0;
    for (int64_t t : fetched) {
        if (duration <= 0) break;
        const double p = static_cast<double>(t) / static_cast<double>(duration) * 100.0;
        // A percentage outside the int range is skipped before the cast.
        if (!(p > -2147483649.0 && p < 2147483648.0)) continue;
        const int value = static_cast<int>(p);
        if (value > last && value <= 100) {
            out += "Processing: " + std::to_string(value) + "% \n";
            last = value;
        }
    }
    return out;
}

// The times {0, 40, 80} give {40, 80, 80}. The list must not be empty, since the code takes back()
// and begin() + 1.
std::vector<int64_t> FetchedTimes(const std::vector<int64_t> &times) {
    std::vector<int64_t> fetched(times.begin() + 1, times.end());
    fetched.push_back(times.back());
    return fetched;
}

namespace {

const char16_t *ExtractSearch(const uxq::FrameSourceFunctions &frames, const UXQFingerprintSource &source,
                              UXQFingerPrint *fingerprint) {
    return uxq::ExtractSearchFingerprint(frames, source, fingerprint);
}

const char16_t *ExtractCompare(const uxq::FrameSourceFunctions &frames, const UXQFingerprintSource &source,
                               UXQFingerPrint *fingerprint) {
    return uxq::ExtractCompareFingerprint(frames, source, fingerprint);
}

}  // namespace

// The values follow the field order of Extraction.
const Extraction kSearchExtraction = {
    "search",
    1120,
    1917397000LL,
    3,
    1,
    50,
    4,
    true,
    "Fingerprint created.\n",
    UXQSearch_GetFingerprintForVideoFile,
    ExtractSearch,
    [](const Clip &clip, int32_t seconds) { return SearchReferencePayload(clip.frames, clip.times, seconds); },
    [](const Clip &clip) {
        return ExpectedProgress(FetchedTimes(clip.times), clip.info.Duration) + "Fingerprint created.\n";
    },
    [](const UXQFingerPrint &fingerprint, int32_t seconds) {
        // Only a read of one second is checked, and any other length passes without checks.
        if (seconds != 1) return;
        // Only the frames of the first second count: 25 of the 50.
        int counted = 0;
        for (int slot = 0; slot < 10; ++slot) counted += fingerprint.Data[12 * 10 + slot];
        EXPECT_EQ(counted, 25);
    },
    &kCompareExtraction,
};

const Extraction kCompareExtraction = {
    "compare",
    1540,
    1394470000LL,
    5,
    2,
    75,
    8,
    false,
    "",
    UXQCompare_GetFingerprintForVideoFile,
    ExtractCompare,
    [](const Clip &clip, int32_t seconds) { return CompareReferencePayload(clip.frames, clip.times, seconds); },
    [](const Clip &) { return std::string(); },
    [](const UXQFingerPrint &fingerprint, int32_t seconds) {
        // Only a read of ten seconds is checked.
        if (seconds != 10) return;
        // A file shorter than the duration: the seconds after its frames stay empty.
        const int32_t *counts = fingerprint.Data + 10 * 384;
        // Fifty frames 40 ms apart run from 0 to 1960 ms. Frames 0 to 960 ms fall in second 0 and
        // frames 1000 to 1960 ms in second 1, which is 25 each.
        EXPECT_EQ(counts[0], 25);
        EXPECT_EQ(counts[1], 25);
        for (int s = 2; s < 10; ++s) EXPECT_EQ(counts[s], 0) << s;
    },
    &kSearchExtraction,
};

// Both records, search first.
const Extraction *const kExtractions[2] = {&kSearchExtraction, &kCompareExtraction};

}  // namespace uxqtest

// The two extractions side by side for the extraction tests: clips of known
// frames, the payload each accumulator gives for them, the progress lines,
// and what tells one extraction from the other.
#ifndef UXQ_TESTS_SUPPORT_EXTRACTIONS_H
#define UXQ_TESTS_SUPPORT_EXTRACTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "extraction/video_reader.h"
#include "frame_source.h"
#include "support/capture.h"
#include "support/fake_frame_source.h"
#include "support/test_video.h"
#include "uxq.h"

namespace uxqtest {

constexpr int kClipWidth = 32;
constexpr int kClipHeight = 24;

// A video of frames the test knows, 40 ms apart.
struct Clip {
    std::string path;
    std::vector<BgrImage> frames;
    std::vector<int64_t> times;
    FrameSourceInfo info = {};  // as the frame source reads it
};

// Frame i is PatternImage(kClipWidth, kClipHeight, seedStep x i + seedFirst).
Clip MakeClip(const std::string &name, int count, uint32_t seedStep, uint32_t seedFirst,
              VideoFormat format = VideoFormat::Ffv1Matroska);

// Blanks the areas pixel by pixel, the plain way: a pixel turns black when
// it lies inside an area that counts.
BgrImage Blanked(BgrImage image, const std::vector<UXQRect> &areas);

// The payload that UXQSearch_Process gives for these frames and times,
// blanked by the areas.
std::vector<int32_t> SearchReferencePayload(const std::vector<BgrImage> &frames,
                                            const std::vector<int64_t> &times, int32_t seconds,
                                            const std::vector<UXQRect> &areas = {});

// The payload that UXQCompare_Process gives for these frames and times.
std::vector<int32_t> CompareReferencePayload(const std::vector<BgrImage> &frames,
                                             const std::vector<int64_t> &times, int32_t seconds);

// Progress lines for the times that the fetches after each frame left, the
// plain way.
std::string ExpectedProgress(const std::vector<int64_t> &fetched, int64_t duration);

// Times left by the fetches that follow each frame of a real clip: the next
// frame's, and the last frame's again after the fetch that ends the stream.
std::vector<int64_t> FetchedTimes(const std::vector<int64_t> &times);

// One extraction as the tests drive it.
struct Extraction {
    const char *name;  // "search" or "compare", for test and file names
    int32_t secondBytes;
    int64_t firstStopBeyondAccumulator;  // from 0: the shortest duration out of range
    // The clips' pictures: seedStep x i + seedFirst for frame i.
    uint32_t seedStep;
    uint32_t seedFirst;
    int formatClipFrames;  // frames of the clip that the format test reads
    int32_t scriptedSide;  // the scripted source's frames are this wide and high
    // Only the search extraction blanks the ignore areas, writes the debug
    // bitmap and prints its progress and a closing line.
    bool blanksAreas;
    const char *closingLine;

    const char16_t *(*extract)(UXQFingerprintSource, UXQFingerPrint *);
    const char16_t *(*extractFrom)(const uxq::FrameSourceFunctions &, const UXQFingerprintSource &,
                                   UXQFingerPrint *);
    std::vector<int32_t> (*referencePayload)(const Clip &, int32_t seconds);
    // What a successful extraction of the clip prints.
    std::string (*expectedOutput)(const Clip &);
    // Checks of the seconds' frame counts for a clip of 50 frames read for
    // `seconds` seconds.
    void (*checkCounts)(const UXQFingerPrint &, int32_t seconds);
    const Extraction *twin;
};

extern const Extraction kSearchExtraction;
extern const Extraction kCompareExtraction;
extern const Extraction *const kExtractions[2];

// A test in a directory of its own with a scripted source of three frames of
// side x side, every byte 100, 40 ms apart, and a source record of one
// second that names "scripted.mkv".
class ScriptedExtraction : public InOwnDirectory {
protected:
    explicit ScriptedExtraction(int32_t side) : side_(side) {}
    void SetUp() override {
        InOwnDirectory::SetUp();
        Fake() = UniformFake();
        source_ = SourceFor("scripted.mkv", 0, 1000);
    }
    FakeFrameSource UniformFake() const { return FakeFrameSource::Uniform(side_, side_, 3, 100, 40, 120); }

    int32_t side_;
    UXQFingerprintSource source_;
};

// An extraction of a file, and of the scripted frame source.
inline Result Extract(const Extraction &e, const UXQFingerprintSource &source, UXQFingerPrint *fingerprint) {
    return CaptureResult([&] { return e.extract(source, fingerprint); });
}

inline Result ExtractFake(const Extraction &e, const UXQFingerprintSource &source, UXQFingerPrint *fingerprint) {
    return CaptureResult([&] { return e.extractFrom(FakeFunctions(), source, fingerprint); });
}

}  // namespace uxqtest

#endif

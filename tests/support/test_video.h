// Test videos made at test time with the ffmpeg command: lossless files of
// frames the test knows, so decoded pixels and times can be checked exactly.
#ifndef UXQ_TESTS_SUPPORT_TEST_VIDEO_H
#define UXQ_TESTS_SUPPORT_TEST_VIDEO_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"
#include "uxq.h"

namespace uxqtest {

// A packed BGR24 picture: rows of width x 3 bytes, row 0 at the top.
struct BgrImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Deterministic picture with varied content; different seeds give pictures
// whose quadrant brightness differs.
BgrImage PatternImage(int width, int height, uint32_t seed);

// Picture of one colour.
BgrImage SolidImage(int width, int height, uint8_t blue, uint8_t green, uint8_t red);

enum class VideoFormat {
    Ffv1Matroska,  // FFV1 (BGR0) in Matroska
    RawNut,        // uncompressed BGR24 in NUT
};

struct VideoOptions {
    VideoFormat format = VideoFormat::Ffv1Matroska;
    int rateNum = 25;  // frames per second = rateNum / rateDen
    int rateDen = 1;
    int videoStreams = 1;  // the same frames, repeated in this many streams
    std::vector<std::string> extraOutputArgs;  // e.g. {"-output_ts_offset", "2"}
};

// Runs ffmpeg with these arguments (quiet, no stdin). True on exit status 0.
bool RunFfmpeg(const std::vector<std::string> &args);

// Encodes equally sized frames into `path` at the options' rate. Frame i has
// the time i x 1000 x rateDen / rateNum ms from the start of the stream.
bool WriteVideo(const std::string &path, const std::vector<BgrImage> &frames,
                const VideoOptions &options = VideoOptions());

// A WAV file of `milliseconds` of silence: a file without a video stream.
bool WriteWav(const std::string &path, int milliseconds);

// A zeroed source record naming `path`.
UXQFingerprintSource SourceFor(const std::string &path, int64_t startMs, int64_t stopMs);

}  // namespace uxqtest

#endif

// The same damaged file gives the same fingerprint on every run. Short clips
// from FFmpeg's test sources are encoded with codecs whose decoders conceal
// damage (H.264, HEVC, MPEG-4 part 2, VP9; B-frames where the codec has
// them), then bytes after the container's headers are changed at seeded
// offsets. Each damaged file is fingerprinted several times for search and
// for compare, every run in a process of its own (the fingerprint_once
// program, through libuxq.so), and all runs of a file must print the same
// outcome: the same message, or the same payload bytes. (Decoders that work
// on several frames at once in threads conceal damage in an order that
// depends on the threads' timing; the runs of a file go at the same time, so
// that they compete for the processors.)
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/test_video.h"

using namespace uxqtest;

namespace {

constexpr int kRuns = 6;           // processes per file, each making both fingerprints
constexpr int kDamagedBytes = 48;  // bytes changed per file

struct CodecCase {
    const char *name;
    const char *extension;
    std::vector<std::string> encoderArgs;
};

// The case's name in test names and messages, not its bytes.
void PrintTo(const CodecCase &codec, std::ostream *out) { *out << codec.name; }

// A damaged copy of the file: `count` bytes changed (XOR with a non-zero
// value) at offsets drawn from the seed between a fifth and nine tenths of
// the file, past the container's headers and before an index at the end.
bool Damage(const std::string &from, const std::string &to, uint32_t seed, int count) {
    std::vector<uint8_t> bytes = ReadBytes(from);
    if (bytes.size() < 10000) return false;
    std::mt19937 random(seed);
    const size_t low = bytes.size() / 5;
    const size_t span = bytes.size() * 9 / 10 - low;
    for (int i = 0; i < count; ++i) {
        const size_t offset = low + random() % span;
        bytes[offset] ^= static_cast<uint8_t>(1 + random() % 255);
    }
    return WriteBytes(to, bytes);
}

// Four seconds at 320 x 240 and 25 frames per second from one of FFmpeg's
// moving test sources.
bool Encode(const std::string &path, const std::string &source, const CodecCase &codec) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", source + "=size=320x240:rate=25",
                                     "-t", "4"};
    args.insert(args.end(), codec.encoderArgs.begin(), codec.encoderArgs.end());
    args.push_back(path);
    return RunFfmpeg(args);
}

class DamagedVideo : public ::testing::TestWithParam<CodecCase> {};

TEST_P(DamagedVideo, GivesTheSameFingerprintInEveryRun) {
    const CodecCase &codec = GetParam();
    // Three damaged files per codec: two sources, three damage seeds.
    struct Damaged {
        const char *source;
        uint32_t seed;
    };
    const Damaged damaged[] = {{"testsrc2", 11}, {"mandelbrot", 23}, {"testsrc2", 37}};
    std::vector<std::string> files;
    // The two clean clips at the same time.
    std::vector<std::future<bool>> encoded;
    for (const char *source : {"testsrc2", "mandelbrot"}) {
        const std::string clean = ScratchPath(std::string(codec.name) + "-" + source + codec.extension);
        encoded.push_back(std::async(std::launch::async, [clean, source, &codec] {
            return Encode(clean, source, codec);
        }));
    }
    for (std::future<bool> &done : encoded) ASSERT_TRUE(done.get()) << codec.name;
    for (const Damaged &d : damaged) {
        const std::string clean = ScratchPath(std::string(codec.name) + "-" + d.source + codec.extension);
        const std::string path = ScratchPath(std::string(codec.name) + "-" + d.source + "-damaged" +
                                             std::to_string(d.seed) + codec.extension);
        ASSERT_TRUE(Damage(clean, path, d.seed, kDamagedBytes)) << path;
        files.push_back(path);
    }

    int payloads = 0;
    for (const std::string &file : files) {
        // All runs of one file at once, each process making both
        // fingerprints: the decoders' threads then compete for the
        // processors as a busy host's would.
        const std::vector<std::vector<std::string>> commands(
            kRuns, std::vector<std::string>{UXQ_FINGERPRINT_ONCE, "both", file});
        const std::vector<ChildResult> results = RunConcurrently(commands);
        std::map<std::string, std::set<std::string>> outcomes;  // by extraction
        for (const ChildResult &r : results) {
            ASSERT_TRUE(r.started) << file;
            ASSERT_EQ(r.signal, 0) << file;
            ASSERT_EQ(r.exitStatus, 0) << file;
            std::istringstream lines(r.output);
            std::string line;
            int count = 0;
            while (std::getline(lines, line)) {
                ++count;
                outcomes[line.substr(0, line.find(' '))].insert(line);
                if (line.find(" payload: ") != std::string::npos) ++payloads;
            }
            // Both outcomes, or the one line for a file whose stream
            // information cannot be read.
            ASSERT_TRUE(count == 2 || r.output == "no source\n") << file << ":\n" << r.output;
        }
        for (const auto &[extraction, seen] : outcomes) {
            std::string listed;
            for (const std::string &outcome : seen) listed += "\n  " + outcome;
            EXPECT_EQ(seen.size(), 1u) << extraction << " extraction of " << file << ": " << seen.size()
                                       << " different outcomes in " << kRuns << " runs:" << listed;
        }
    }
    // The damage leaves the files readable: the check above compares
    // fingerprints, not only failure messages.
    EXPECT_GT(payloads, 0);
}

const std::vector<std::string> kH264 = {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3",
                                        "-pix_fmt", "yuv420p"};

INSTANTIATE_TEST_SUITE_P(
    Codec, DamagedVideo,
    ::testing::Values(
        CodecCase{"H264Matroska", ".mkv", kH264},
        CodecCase{"H264Mp4", ".mp4",
                  [] {
                      std::vector<std::string> args = kH264;
                      // The index before the frames, so that the damage
                      // reaches frame data only.
                      args.insert(args.end(), {"-movflags", "+faststart"});
                      return args;
                  }()},
        CodecCase{"HevcMatroska", ".mkv",
                  {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                   "log-level=none:bframes=3", "-pix_fmt", "yuv420p"}},
        CodecCase{"Mpeg4Avi", ".avi", {"-c:v", "mpeg4", "-bf", "2", "-q:v", "4"}},
        CodecCase{"Vp9Webm", ".webm",
                  {"-c:v", "libvpx-vp9", "-deadline", "good", "-cpu-used", "8", "-auto-alt-ref",
                   "1", "-lag-in-frames", "16", "-b:v", "400k", "-pix_fmt", "yuv420p"}}),
    [](const ::testing::TestParamInfo<CodecCase> &info) { return std::string(info.param.name); });

}  // namespace

// A video that changes between the opens of one call: the stream
// information is read from a small video, the frames from a large one. The
// frame source's information function is wrapped here: once the last read
// of the stream information before the reader's open has returned, a large
// video is renamed over the small one, so each open sees exactly the video
// meant for it. The call must decode into a buffer of the frames' own size
// (the address sanitizer reports any write past it) and fingerprint the
// frames it read; the record keeps the stream information of the first
// open.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/records.h"
#include "support/test_video.h"
#include "frame_source.h"
#include "uxq.h"

using namespace uxqtest;

namespace {

// The replacement armed by a test: after the `after`th read of the stream
// information of `path`, `replacement` is renamed over `path`.
struct Replacement {
    std::string path;
    std::string replacement;
    int after = 0;
    int reads = 0;
    bool done = false;
};

Replacement *armed = nullptr;

}  // namespace

// Takes the place of the frame source's function for this program: the
// library's calls reach this one, which calls the frame source's own.
extern "C" int32_t FFReadInfo(const char16_t *fileName, FrameSourceInfo *info) {
    using Function = int32_t (*)(const char16_t *, FrameSourceInfo *);
    static const Function real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "FFReadInfo"));
    const int32_t status = real(fileName, info);
    if (armed != nullptr && fileName != nullptr && !armed->done &&
        std::u16string(fileName) == ToUtf16(armed->path) && ++armed->reads == armed->after) {
        armed->done = std::rename(armed->replacement.c_str(), armed->path.c_str()) == 0;
    }
    return status;
}

namespace {

constexpr int kFrames = 10;
constexpr int kRate = 5;                                // frames per second
constexpr int64_t kDurationMs = 1000 * kFrames / kRate;  // 2 s

std::vector<uint8_t> MakeVideo(const std::string &name, int width, int height, uint32_t seed) {
    std::vector<BgrImage> frames;
    for (int i = 0; i < kFrames; ++i) frames.push_back(PatternImage(width, height, seed + 7 * i));
    VideoOptions options;
    options.rateNum = kRate;
    const std::string path = ScratchPath(name);
    EXPECT_TRUE(WriteVideo(path, frames, options));
    return ReadBytes(path);
}

// What one call gave: its message, its payload (or the position a search
// found) and the frame size of the record it filled (-1 where none).
struct Outcome {
    std::string message;
    std::vector<int32_t> payload;
    int32_t width = -1;
    int32_t height = -1;
};

// Takes the record's facts on success, and releases its payload.
Outcome FromRecord(const char16_t *message, UXQFingerPrint &fingerprint) {
    Outcome outcome;
    outcome.message = Narrow(message);
    if (message == nullptr) {
        outcome.payload = PayloadOf(fingerprint);
        outcome.width = fingerprint.Width;
        outcome.height = fingerprint.Height;
    }
    std::free(fingerprint.Data);
    return outcome;
}

struct CallPath {
    const char *name;
    int opens;  // opens of the video file in one call
    std::function<Outcome(const std::string &video)> run;
};

class ChangingFile : public InOwnDirectory {
protected:
    static void SetUpTestSuite() {
        small_ = new std::vector<uint8_t>(MakeVideo("small.mkv", 64, 48, 1));
        large_ = new std::vector<uint8_t>(MakeVideo("large.mkv", 640, 480, 100));
    }
    static void TearDownTestSuite() {
        delete small_;
        delete large_;
    }

    // The small video at changing.mkv, the large one beside it, to be
    // renamed over it after the `after`th read of its stream information.
    Replacement Prepare(int after) {
        Replacement swap;
        swap.path = directory_ + "/changing.mkv";
        swap.replacement = directory_ + "/replacement.mkv";
        swap.after = after;
        EXPECT_TRUE(WriteBytes(swap.path, *small_));
        EXPECT_TRUE(WriteBytes(swap.replacement, *large_));
        return swap;
    }

    // Runs the call on a file that holds the small video for every open but
    // the last, and the large one for the last: the large video replaces
    // the small one once the stream information was read for the last time
    // before the reader opens.
    Outcome RunChanging(const CallPath &path) {
        Replacement swap = Prepare(path.opens - 1);
        const std::string changing = swap.path;
        const std::string replacement = swap.replacement;
        armed = &swap;
        const Outcome outcome = path.run(changing);
        armed = nullptr;
        // Every open but the reader's read the stream information, and the
        // reader's open saw the large video.
        EXPECT_EQ(swap.reads, path.opens - 1);
        EXPECT_TRUE(swap.done);
        std::remove(changing.c_str());
        std::remove(replacement.c_str());
        return outcome;
    }

    static std::vector<uint8_t> *small_;
    static std::vector<uint8_t> *large_;
};

std::vector<uint8_t> *ChangingFile::small_ = nullptr;
std::vector<uint8_t> *ChangingFile::large_ = nullptr;

const std::vector<CallPath> &CallPaths() {
    static const std::vector<CallPath> paths = {
        {"search extraction", 2,
         [](const std::string &video) {
             UXQFingerprintSource source = SourceFor(video, 0, kDurationMs);
             UXQFingerPrint fingerprint = {};
             const Result result = CaptureResult(
                 [&] { return UXQSearch_GetFingerprintForVideoFile(source, &fingerprint); });
             return FromRecord(result.message, fingerprint);
         }},
        {"compare extraction", 2,
         [](const std::string &video) {
             UXQFingerprintSource source = SourceFor(video, 0, kDurationMs);
             UXQFingerPrint fingerprint = {};
             return FromRecord(UXQCompare_GetFingerprintForVideoFile(source, &fingerprint),
                               fingerprint);
         }},
        {"fingerprint and save", 3,
         [](const std::string &video) {
             const Result result = CaptureResult([&] {
                 return UXQSearch_GetFingerprintForVideoFileAndSave(ToUtf16(video).c_str(),
                                                                    u"saved.fp");
             });
             UXQFingerPrint fingerprint = {};
             if (UXQFingerprintLoad(&fingerprint, u"saved.fp") != 0) {
                 return Outcome{"(no file)", {}, -1, -1};
             }
             return FromRecord(result.message, fingerprint);
         }},
        {"one-call search", 3,
         [](const std::string &fragment) {
             int32_t position = -2;
             const std::string video = ScratchPath("large.mkv");
             ::testing::internal::CaptureStdout();
             const int32_t result = UXQSearch_SearchOneFileInAnother(
                 ToUtf16(fragment).c_str(), ToUtf16(video).c_str(), 1000, &position);
             ::testing::internal::GetCapturedStdout();
             EXPECT_EQ(position, result);
             return Outcome{"(success)", {result}, -1, -1};
         }},
    };
    return paths;
}

TEST_F(ChangingFile, FramesComeFromTheReaderAndTheRecordFromTheStreamInformation) {
    for (const CallPath &path : CallPaths()) {
        SCOPED_TRACE(path.name);
        const Outcome changing = RunChanging(path);
        const Outcome large = path.run(ScratchPath("large.mkv"));
        const Outcome small = path.run(ScratchPath("small.mkv"));

        EXPECT_EQ(changing.message, "(success)");
        EXPECT_EQ(large.message, "(success)");
        // The payload is that of the frames decoded: the large video's.
        EXPECT_EQ(changing.payload, large.payload);
        if (changing.width != -1) {
            EXPECT_NE(changing.payload, small.payload);
            // The record describes what the first open reported.
            EXPECT_EQ(changing.width, 64);
            EXPECT_EQ(changing.height, 48);
            EXPECT_EQ(large.width, 640);
            EXPECT_EQ(large.height, 480);
        } else {
            EXPECT_EQ(changing.payload, std::vector<int32_t>{0});  // found where it begins
        }
    }
}

TEST_F(ChangingFile, FrameSourceReaderTellsTheSizeOfItsOwnFrames) {
    Replacement swap = Prepare(1);
    const std::string changing = swap.path;
    armed = &swap;
    FrameSourceInfo info = {};
    ASSERT_EQ(FFReadInfo(ToUtf16(changing).c_str(), &info), 0);
    armed = nullptr;
    ASSERT_TRUE(swap.done);
    EXPECT_EQ(info.Width, 64);
    EXPECT_EQ(info.Height, 48);

    FrameReader *reader = FFReaderOpenFile(ToUtf16(changing).c_str());
    ASSERT_NE(reader, nullptr);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(FFReaderGetFrameSize(reader, &width, &height), 0);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    int32_t stride = -1;
    int64_t timestamp = 0;
    FFReaderGetFrame(reader, nullptr, &stride, &timestamp);
    ASSERT_EQ(stride, 3 * 640);
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * height);
    int frames = 0;
    while (FFReaderGetFrame(reader, buffer.data(), &stride, &timestamp) != 0) ++frames;
    EXPECT_EQ(frames, kFrames);
    FFReaderClose(reader);
    std::remove(changing.c_str());
}

}  // namespace

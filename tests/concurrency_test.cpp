// Many threads at once through libuxq.so, each on records and files of its
// own: every thread must get exactly what one thread alone gets, and a host
// thread that prints numbers meanwhile must see its own format throughout.
// Built with ThreadSanitizer as well, where any data race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/api_stream.h"
#include "support/test_video.h"
#include "support/per_thread_output.h"
#include "uxq.h"

namespace {

namespace api = uxqtest::api;
using api::Built;
using api::Fnv1a;

// Workers in the concurrent run; the lone reference run passes index kThreads, so its scratch
// files differ from every worker's.
constexpr int kThreads = 8;

// Holds every thread until all of them have arrived, so that the same calls
// run at the same moment; usable again for the next step.
class Barrier {
public:
    // Reusable barrier for count threads. Every thread must call Wait equally often, or some step
    // never releases.
    explicit Barrier(int count) : count_(count) {}
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Generation seen on arrival. Waiters leave only once it changes, which ignores spurious
        // wakeups and lets the next step reuse the barrier at once.
        const int generation = generation_;
        // With 8 threads, the eighth call resets the tally, bumps the generation, wakes the other
        // seven and returns without waiting.
        if (++arrived_ == count_) {
            arrived_ = 0;
            ++generation_;
            released_.notify_all();
            return;
        }
        released_.wait(lock, [&] { return generation_ != generation; });
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    const int count_;
    int arrived_ = 0;
    int generation_ = 0;
};

// The video files every thread reads: the pinned stream's video and clip,
// lossless, so that extraction sees exactly the pushed frames.
struct Videos {
    std::string video, clip;
    // Starts true and is ANDed with each write's result, so one failed write leaves it false.
    bool written = true;
};

const Videos &TestVideos() {
    // A function-local static, so the files are written once; threads arriving during that wait
    // for it to finish.
    static const Videos videos = [] {
        Videos made;
        auto write = [&made](const std::string &name, int first, int count) {
            std::vector<uxqtest::BgrImage> frames;
            for (int k = first; k < first + count; ++k) {
                frames.push_back({api::kWidth, api::kHeight, api::PackedFrame(k)});
            }
            const std::string path = uxqtest::ScratchPath(name);
            // The write runs before the AND, so the second video is still attempted when the first
            // fails.
            made.written = uxqtest::WriteVideo(path, frames) && made.written;
            return path;
        };
        made.video = write("video.mkv", api::kVideoFirstFrame, api::kVideoFrames);
        made.clip = write("clip.mkv", api::kClipFirstFrame, api::kClipFrames);
        return made;
    }();
    return videos;
}

// A 12 x 10 picture of noise, and copies of it that differ in every byte.
std::vector<uint8_t> Picture(uint32_t seed, int shift) {
    // 12 x 10 pixels at 3 bytes each: 360 bytes.
    std::vector<uint8_t> bytes(12 * 10 * 3);
    uint32_t state = 0x2545F491u;
    for (uint8_t &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // Each byte lands in 20..235, so a shift of 4 below never wraps past 0 or 255.
        byte = static_cast<uint8_t>(20 + ((state ^ seed * 0x9E3779B9u) >> 24) % 216);
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Odd bytes go up by shift and even bytes down, so every byte differs by exactly shift
        // from the unshifted picture of the same seed.
        bytes[i] = static_cast<uint8_t>(bytes[i] + (i % 2 ? shift : -shift));
    }
    return bytes;
}

// A fingerprint record as plain values: everything but the random ID.
struct Record {
    std::u16string message;
    std::vector<int32_t> payload;
    int64_t duration = 0, fileDuration = 0;
    std::u16string sourceName;
    int32_t width = 0, height = 0;
    double frameRate = 0.0;

    // The frame rate is compared by its bits, so records match only when bit-identical.
    bool operator==(const Record &o) const {
        return message == o.message && payload == o.payload && duration == o.duration &&
               fileDuration == o.fileDuration && sourceName == o.sourceName && width == o.width &&
               height == o.height && std::memcmp(&frameRate, &o.frameRate, sizeof frameRate) == 0;
    }
};

Record RecordOf(const char16_t *message, const UXQFingerPrint &fp) {
    Record r;
    // A null message means success; only then are the fingerprint fields read, with the payload
    // copied as DataSize/4 ints.
    r.message = message != nullptr ? message : u"(success)";
    if (message == nullptr) {
        r.payload.assign(fp.Data, fp.Data + fp.DataSize / 4);
        r.duration = fp.Duration;
        r.fileDuration = fp.FileDuration;
        r.sourceName = fp.SourceFilename;
        r.width = fp.Width;
        r.height = fp.Height;
        r.frameRate = fp.FrameRate;
    }
    return r;
}

// Everything one thread computes.
struct Outcome {
    // Frames pushed by the host, and the scores of the payloads.
    uint64_t videoSearchHash = 0, videoCompareHash = 0, clipSearchHash = 0, clipCompareHash = 0;
    int32_t found = 0, late = 0;
    double foundScore = 0.0, lateScore = 0.0, compareWide = 0.0, compareNarrow = 0.0;
    // Fingerprint files.
    int saved = -1, loaded = -1;
    std::vector<uint8_t> fileBytes;
    std::vector<int32_t> loadedPayload;
    int32_t foundFromLoaded = 0;
    double foundFromLoadedScore = 0.0;
    // Video files.
    Record searchExtraction, compareExtraction, clipExtraction, savedClip;
    int32_t oneFile = 0, oneFilePos = 0, oneSignature = 0, oneSignaturePos = 0;
    // Pictures.
    std::vector<double> pictureResults;
};

std::u16string Wide(const std::string &path) { return uxqtest::ToUtf16(path); }

// Zeroes the source before filling it; a failed fill is recorded as a test failure without
// stopping the thread.
UXQFingerprintSource SourceOf(const std::string &path) {
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    EXPECT_EQ(UXQFillSource(Wide(path).c_str(), &source), 0) << path;
    return source;
}

// The whole public pipeline for thread `index`, on records and files that
// only this thread uses. `barrier`, when given, lines the threads up before
// each step so that the same calls overlap.
Outcome RunPipeline(int index, Barrier *barrier) {
    // A barrier point. RunPipeline calls it exactly five times on every path, which keeps the
    // workers in lock step.
    auto step = [&] {
        if (barrier != nullptr) barrier->Wait();
    };
    Outcome out;
    // Scratch prefix unique to this index, so no two threads touch the same fingerprint files.
    const std::string own = uxqtest::ScratchPath("thread" + std::to_string(index));
    const Videos &videos = TestVideos();

    step();
    Built video, clip;
    api::Push(video, api::kVideoSeconds, api::kVideoFirstFrame, api::kVideoFrames);
    api::Push(clip, api::kClipSeconds, api::kClipFirstFrame, api::kClipFrames);
    out.videoSearchHash = Fnv1a(video.searchData, static_cast<size_t>(video.searchSize));
    out.videoCompareHash = Fnv1a(video.compareData, static_cast<size_t>(video.compareSize));
    out.clipSearchHash = Fnv1a(clip.searchData, static_cast<size_t>(clip.searchSize));
    out.clipCompareHash = Fnv1a(clip.compareData, static_cast<size_t>(clip.compareSize));
    // Searches the clip in the video from second 0, then again from kLateStartSecond; the test
    // checks both against the pinned values.
    out.found = UXQSearch_Search(clip.searchData, clip.searchSize, 0, video.searchData,
                                 video.searchSize, 0, &out.foundScore, 1);
    out.late = UXQSearch_Search(clip.searchData, clip.searchSize, 0, video.searchData,
                                video.searchSize, api::kLateStartSecond, &out.lateScore, 100000);
    // Compare scores of the clip against the video, with maxShift 10 and then 2.
    out.compareWide = UXQCompare_Compare(clip.compareData, clip.compareSize, video.compareData,
                                         video.compareSize, 10);
    out.compareNarrow = UXQCompare_Compare(clip.compareData, clip.compareSize, video.compareData,
                                           video.compareSize, 2);

    step();
    UXQFingerPrint fp;
    std::memset(&fp, 0, sizeof fp);
    // Borrows the video's search payload, which stays valid until the Release calls below.
    fp.Data = video.searchData;
    fp.DataSize = video.searchSize;
    fp.Duration = api::kVideoSeconds * 1000;
    fp.Width = api::kWidth;
    fp.Height = api::kHeight;
    fp.FrameRate = 25.0;
    const std::u16string fileName = Wide(own + ".fingerprint");
    // Saved, read back as raw bytes, then loaded again. The load allocates Data, which is freed
    // with std::free after the search that uses it.
    out.saved = UXQFingerprintSave(&fp, fileName.c_str());
    out.fileBytes = uxqtest::ReadBytes(own + ".fingerprint");
    UXQFingerPrint loaded;
    std::memset(&loaded, 0, sizeof loaded);
    out.loaded = UXQFingerprintLoad(&loaded, fileName.c_str());
    if (out.loaded == 0) {
        out.loadedPayload.assign(loaded.Data, loaded.Data + loaded.DataSize / 4);
        // Keeps fp's fields but points at the clip's payload, so the clip is searched in the
        // loaded video record.
        UXQFingerPrint fragment = fp;
        fragment.Data = clip.searchData;
        fragment.DataSize = clip.searchSize;
        out.foundFromLoaded = UXQSearch_Search2(&fragment, 0, &loaded, 0, &out.foundFromLoadedScore, 1);
        std::free(loaded.Data);
    }
    // Released only after every use of the pushed payloads.
    api::Release(clip);
    api::Release(video);

    step();  // both extractions through the frame source, all threads at once
    UXQFingerPrint extracted;
    std::memset(&extracted, 0, sizeof extracted);
    const char16_t *message = UXQSearch_GetFingerprintForVideoFile(SourceOf(videos.video), &extracted);
    out.searchExtraction = RecordOf(message, extracted);
    std::free(extracted.Data);  // NULL when the call failed
    // Cleared between calls, so each record starts empty and Data stays null unless the next call
    // sets it.
    std::memset(&extracted, 0, sizeof extracted);
    message = UXQCompare_GetFingerprintForVideoFile(SourceOf(videos.video), &extracted);
    out.compareExtraction = RecordOf(message, extracted);
    std::free(extracted.Data);  // NULL when the call failed
    std::memset(&extracted, 0, sizeof extracted);
    message = UXQSearch_GetFingerprintForVideoFile(SourceOf(videos.clip), &extracted);
    out.clipExtraction = RecordOf(message, extracted);
    std::free(extracted.Data);  // NULL when the call failed

    step();  // the one-call operations, all threads at once
    const std::u16string clipFile = Wide(own + "-clip.fingerprint");
    const std::u16string videoFile = Wide(own + "-video.fingerprint");
    message = UXQSearch_GetFingerprintForVideoFileAndSave(Wide(videos.clip).c_str(), clipFile.c_str());
    std::memset(&loaded, 0, sizeof loaded);
    const int loadedClip = UXQFingerprintLoad(&loaded, clipFile.c_str());
    // A failed load records only the text "(not loaded)", which can never equal the reference's
    // successful record.
    out.savedClip = RecordOf(loadedClip == 0 ? message : u"(not loaded)", loaded);
    if (loadedClip == 0) std::free(loaded.Data);
    UXQSearch_GetFingerprintForVideoFileAndSave(Wide(videos.video).c_str(), videoFile.c_str());
    // Searches the clip's saved fingerprint in the video's, then the clip file directly in the
    // video file.
    out.oneSignature = UXQSearch_SearchOneSignatureFileInAnother(clipFile.c_str(), videoFile.c_str(),
                                                                 1, &out.oneSignaturePos);
    out.oneFile = UXQSearch_SearchOneFileInAnother(Wide(videos.clip).c_str(),
                                                   Wide(videos.video).c_str(), 1, &out.oneFilePos);
    // The thread's three fingerprint files are deleted once used.
    std::remove((own + ".fingerprint").c_str());
    std::remove((own + "-clip.fingerprint").c_str());
    std::remove((own + "-video.fingerprint").c_str());

    step();  // pictures: identical, 4 apart in every byte (36.090 dB), unrelated
    const std::vector<uint8_t> base = Picture(1, 0), near = Picture(1, 4), other = Picture(2, 0);
    // Twenty rounds of three comparisons give 60 results, in the order identical, near, unrelated.
    for (int round = 0; round < 20; ++round) {
        for (const std::vector<uint8_t> *second : {&base, &near, &other}) {
            out.pictureResults.push_back(
                UXQImageCompare_Compare(base.data(), 10, 12, second->data(), 10, 12));
        }
    }
    return out;
}

// Every comparison is exact, doubles included: running beside other threads must not change a
// single bit of any result.
void ExpectSameOutcome(const Outcome &expected, const Outcome &actual) {
    EXPECT_EQ(actual.videoSearchHash, expected.videoSearchHash);
    EXPECT_EQ(actual.videoCompareHash, expected.videoCompareHash);
    EXPECT_EQ(actual.clipSearchHash, expected.clipSearchHash);
    EXPECT_EQ(actual.clipCompareHash, expected.clipCompareHash);
    EXPECT_EQ(actual.found, expected.found);
    EXPECT_EQ(actual.foundScore, expected.foundScore);
    EXPECT_EQ(actual.late, expected.late);
    EXPECT_EQ(actual.lateScore, expected.lateScore);
    EXPECT_EQ(actual.compareWide, expected.compareWide);
    EXPECT_EQ(actual.compareNarrow, expected.compareNarrow);
    EXPECT_EQ(actual.saved, expected.saved);
    EXPECT_EQ(actual.loaded, expected.loaded);
    EXPECT_TRUE(actual.fileBytes == expected.fileBytes);
    EXPECT_TRUE(actual.loadedPayload == expected.loadedPayload);
    EXPECT_EQ(actual.foundFromLoaded, expected.foundFromLoaded);
    EXPECT_EQ(actual.foundFromLoadedScore, expected.foundFromLoadedScore);
    EXPECT_TRUE(actual.searchExtraction == expected.searchExtraction);
    EXPECT_TRUE(actual.compareExtraction == expected.compareExtraction);
    EXPECT_TRUE(actual.clipExtraction == expected.clipExtraction);
    EXPECT_TRUE(actual.savedClip == expected.savedClip);
    EXPECT_EQ(actual.oneFile, expected.oneFile);
    EXPECT_EQ(actual.oneFilePos, expected.oneFilePos);
    EXPECT_EQ(actual.oneSignature, expected.oneSignature);
    EXPECT_EQ(actual.oneSignaturePos, expected.oneSignaturePos);
    EXPECT_TRUE(actual.pictureResults == expected.pictureResults);
}

TEST(Concurrency, EveryThreadGetsTheSingleThreadedResults) {
    ASSERT_TRUE(TestVideos().written) << "ffmpeg could not write the test videos";
    // The host's format is saved, then set to decimal with precision 6, so the host thread's 1.0/3
    // prints as 0.333333.
    const std::ios_base::fmtflags savedFlags = std::cout.flags();
    const std::streamsize savedPrecision = std::cout.precision();
    std::cout.flags(std::ios_base::dec | std::ios_base::skipws);
    std::cout.precision(6);
    const std::ios_base::fmtflags hostFlags = std::cout.flags();

    // From here on, cout text is kept apart by the thread that wrote it, so each thread's output
    // can be checked on its own.
    uxqtest::RouteToPerThreadOutput route(std::cout);

    // One thread alone first: its results are the reference, and the pinned
    // ones where the stream has them.
    const Outcome alone = RunPipeline(kThreads, nullptr);
    EXPECT_EQ(alone.videoSearchHash, api::kVideoSearchPayloadHash);
    EXPECT_EQ(alone.videoCompareHash, api::kVideoComparePayloadHash);
    EXPECT_EQ(alone.found, api::kClipSecond);
    EXPECT_EQ(alone.foundScore, 0.0);
    EXPECT_EQ(alone.late, api::kLateStartSecond);
    EXPECT_EQ(alone.lateScore, api::kLateScore);
    EXPECT_EQ(alone.compareWide, 0.0);
    EXPECT_EQ(alone.compareNarrow, api::kCompareScoreWithinTwoSeconds);
    EXPECT_EQ(alone.saved, 0);
    // The saved file holds 764 bytes plus 1120 for each second of video.
    EXPECT_EQ(alone.fileBytes.size(), 764u + api::kVideoSeconds * 1120u);
    EXPECT_EQ(alone.loaded, 0);
    EXPECT_EQ(alone.foundFromLoaded, api::kClipSecond);
    // The lossless files decode to the pushed frames at the pushed times.
    EXPECT_EQ(alone.searchExtraction.message, u"(success)");
    EXPECT_EQ(Fnv1a(alone.searchExtraction.payload.data(), alone.searchExtraction.payload.size() * 4),
              api::kVideoSearchPayloadHash);
    EXPECT_EQ(alone.compareExtraction.message, u"(success)");
    EXPECT_EQ(Fnv1a(alone.compareExtraction.payload.data(), alone.compareExtraction.payload.size() * 4),
              api::kVideoComparePayloadHash);
    EXPECT_EQ(Fnv1a(alone.clipExtraction.payload.data(), alone.clipExtraction.payload.size() * 4),
              alone.clipSearchHash);
    EXPECT_TRUE(alone.savedClip == alone.clipExtraction);
    EXPECT_EQ(alone.oneFile, api::kClipSecond);
    EXPECT_EQ(alone.oneFilePos, api::kClipSecond);
    EXPECT_EQ(alone.oneSignature, api::kClipSecond);
    EXPECT_EQ(alone.oneSignaturePos, api::kClipSecond);
    ASSERT_EQ(alone.pictureResults.size(), 60u);
    EXPECT_EQ(alone.pictureResults[0], 1.0);
    EXPECT_EQ(alone.pictureResults[1], 0.0);
    EXPECT_NE(alone.pictureResults[2], 0.0);  // a similarity, from -1 to 1
    EXPECT_GE(alone.pictureResults[2], -1.0);
    EXPECT_LE(alone.pictureResults[2], 1.0);
    // Each round writes the same three PSNR texts.
    const std::string aloneText = route.output().WrittenBy(std::this_thread::get_id());
    // Twenty identical rounds, so the length divides by 20 and the first twentieth is one round;
    // that round must open with the texts for the identical and near pictures.
    ASSERT_EQ(aloneText.size() % 20, 0u);
    const std::string oneRound = aloneText.substr(0, aloneText.size() / 20);
    EXPECT_EQ(oneRound.rfind("0.000dB36.090dB", 0), 0u) << oneRound;
    std::string twentyRounds;
    for (int round = 0; round < 20; ++round) twentyRounds += oneRound;
    EXPECT_EQ(aloneText, twentyRounds);

    // Then all threads at once, and a host thread printing meanwhile.
    std::vector<Outcome> outcomes(kThreads);
    std::vector<std::thread::id> ids(kThreads);
    Barrier barrier(kThreads);
    // Workers still running. The host prints until this reaches zero and it has written at least
    // 100 lines, so its output overlaps the workers'.
    std::atomic<int> running{kThreads};
    // Written by the host thread and read only after join, which orders the write before the read;
    // ids and outcomes work the same way.
    std::thread::id hostId;
    int hostLines = 0;
    std::thread host([&] {
        hostId = std::this_thread::get_id();
        while (running.load() > 0 || hostLines < 100) {
            std::cout << 1.0 / 3 << '\n';
            ++hostLines;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ids[i] = std::this_thread::get_id();
            // Each worker writes only its own slot, so no element is shared between threads.
            outcomes[i] = RunPipeline(i, &barrier);
            --running;
        });
    }
    for (std::thread &thread : threads) thread.join();
    host.join();

    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(::testing::Message() << "thread " << i);
        ExpectSameOutcome(alone, outcomes[i]);
        // Each worker must print exactly the lone run's text, whatever the others and the host
        // print meanwhile.
        EXPECT_EQ(route.output().WrittenBy(ids[i]), aloneText);
    }
    std::string hostExpected;
    // Every host line must come out in the host's format, which the library's printing must not
    // alter.
    for (int i = 0; i < hostLines; ++i) hostExpected += "0.333333\n";
    EXPECT_TRUE(route.output().WrittenBy(hostId) == hostExpected)
        << "the host's lines were written in another format";
    // The library must leave cout's flags and precision as the host set them.
    EXPECT_EQ(std::cout.flags(), hostFlags);
    EXPECT_EQ(std::cout.precision(), 6);
    // Restores the format cout had when the test began.
    std::cout.flags(savedFlags);
    std::cout.precision(savedPrecision);
}

}  // namespace

// Every export of libuxq.so with each of its pointer arguments NULL in turn,
// the other arguments valid: the call gives the export's failure value and
// leaves the other arguments, the files in the scratch folder and the
// standard output as they were. Out-pointers that an export takes as
// optional give the full result instead.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/test_video.h"
#include "uxq.h"

using namespace uxqtest;

namespace {

// Each padded row holds 32 * 3 = 96 pixel bytes plus 4 spare bytes, so kFrameStride is 100. Every
// Process call below passes this stride, and the spare bytes carry the 0xEE filler from Frame.
constexpr int32_t kFrameWidth = 32, kFrameHeight = 24, kFrameStride = kFrameWidth * 3 + 4;
// The video lasts 20 seconds. The fragment is seconds 8 to 12 of it (5 seconds), so a successful
// search over these payloads reports second 8.
constexpr int32_t kVideoSeconds = 20, kFragmentSecond = 8, kFragmentSeconds = 5;
// Sentinels that the tested calls never produce. After a call, a test can tell whether an
// out-pointer was written (to 0, INT32_MAX or DBL_MAX) or left alone.
constexpr int32_t kSizeSentinel = -777;
constexpr double kDiffSentinel = -1234.5;

// Copies an object's raw bytes so that a struct can be compared before and after a call. Callers
// memset their records first, so padding bytes are also predictable.
template <typename T>
std::vector<uint8_t> BytesOf(const T &value) {
    const auto *p = reinterpret_cast<const uint8_t *>(&value);
    return std::vector<uint8_t>(p, p + sizeof value);
}

// Takes a count of int32_t elements, not bytes: count 3 gives 12 bytes.
std::vector<uint8_t> BytesOf(const int32_t *data, size_t count) {
    const auto *p = reinterpret_cast<const uint8_t *>(data);
    return std::vector<uint8_t>(p, p + count * sizeof(int32_t));
}

// Frame k of a video whose content changes with every frame, rows padded.
std::vector<uint8_t> Frame(int k) {
    // The seed changes with k: k = 3 gives 21 + 9 = 30 and k = 4 gives 28 + 5 = 33. Each frame
    // therefore shows a different pattern.
    const BgrImage image =
        PatternImage(kFrameWidth, kFrameHeight, static_cast<uint32_t>(k * 7 + (k * k) % 11));
    // The whole buffer starts as 0xEE, and only the first 96 bytes of each row are overwritten.
    // The 4 trailing bytes stay as filler.
    std::vector<uint8_t> frame(static_cast<size_t>(kFrameStride) * kFrameHeight, 0xEE);
    // Copies each tightly packed 96-byte image row to offset y * 100 in the padded frame.
    for (int32_t y = 0; y < kFrameHeight; ++y)
        std::memcpy(&frame[static_cast<size_t>(y) * kFrameStride],
                    &image.pixels[static_cast<size_t>(y) * kFrameWidth * 3], kFrameWidth * 3);
    return frame;
}

// A search record and a compare record fed with two frames in the same slot
// and second, so that a Build would change the array (it divides by 2).
struct Accumulators {
    UXQSearch search;
    UXQCompare compare;
    // Both records cover one second. Frames at 0 ms and 10 ms both land in second 0, and each
    // Process is expected to return 1, meaning the frame was taken.
    Accumulators() {
        UXQSearch_Init(1, &search);
        UXQCompare_Init(1, &compare);
        for (int k = 0; k < 2; ++k) {
            const auto frame = Frame(k);
            EXPECT_EQ(UXQSearch_Process(frame.data(), kFrameWidth, kFrameHeight, kFrameStride,
                                        k * 10.0, &search),
                      1);
            EXPECT_EQ(UXQCompare_Process(frame.data(), kFrameWidth, kFrameHeight, kFrameStride,
                                         k * 10.0, &compare),
                      1);
        }
    }
    // Clears the embedded records. The records are members, so there is nothing to free.
    ~Accumulators() {
        UXQSearch_Clear(&search);
        UXQCompare_Clear(&compare);
    }
    // The struct's bytes followed by SlotCount * 28 int32 values of its array. A NULL-argument
    // call must leave both parts unchanged.
    std::vector<uint8_t> SearchState() const {
        std::vector<uint8_t> bytes = BytesOf(search);
        const std::vector<uint8_t> array =
            BytesOf(search.Data, static_cast<size_t>(search.SlotCount) * 28);
        bytes.insert(bytes.end(), array.begin(), array.end());
        return bytes;
    }
    // The same for the compare record, with SecondCount * 385 int32 values of its array.
    std::vector<uint8_t> CompareState() const {
        std::vector<uint8_t> bytes = BytesOf(compare);
        const std::vector<uint8_t> array =
            BytesOf(compare.Data, static_cast<size_t>(compare.SecondCount) * 385);
        bytes.insert(bytes.end(), array.begin(), array.end());
        return bytes;
    }
};

// What the cases work with, made once per process: payloads of a video and
// of a fragment cut from it (found at second kFragmentSecond), records
// holding them, their fingerprint files, a file that no call may change and,
// for the cases that need one, a video file (made by ffmpeg, so only when
// asked for).
struct World {
    // Search and compare payloads as int32 words. They are built once and are compared after every
    // case to show that no call wrote into them.
    std::vector<int32_t> videoSearch, fragmentSearch, videoCompare, fragmentCompare;
    // Search records whose Data points into videoSearch and fragmentSearch. They never own their
    // payload, so they are never freed.
    UXQFingerPrint videoRecord, fragmentRecord;
    std::string videoFingerprintFile, fragmentFingerprintFile, legacyFile, untouchable, videoFile;
    std::u16string videoFingerprintFile16, fragmentFingerprintFile16, legacyFile16, untouchable16,
        videoFile16;
    // A 6 x 5 picture for the image-compare cases.
    BgrImage picture = PatternImage(6, 5, 3);

    // Feeds 500 frames (20 s at 25 fps, 40 ms apart) to the video records. Frames 200 to 324 also
    // go to the fragment records, with timestamps restarted at zero: frame 200 is 0 ms and frame
    // 324 is 4960 ms.
    World() {
        UXQSearch video, fragment;
        UXQSearch_Init(kVideoSeconds, &video);
        UXQSearch_Init(kFragmentSeconds, &fragment);
        // Init2 hands back a heap record. It is cleared and then released with std::free further
        // down, unlike the stack records of the search side.
        UXQCompare *videoCompareRecord = UXQCompare_Init2(kVideoSeconds);
        UXQCompare *fragmentCompareRecord = UXQCompare_Init2(kFragmentSeconds);
        for (int k = 0; k < kVideoSeconds * 25; ++k) {
            const auto frame = Frame(k);
            UXQSearch_Process(frame.data(), kFrameWidth, kFrameHeight, kFrameStride, k * 40.0,
                              &video);
            UXQCompare_Process(frame.data(), kFrameWidth, kFrameHeight, kFrameStride, k * 40.0,
                               videoCompareRecord);
            // cut is the frame's index inside the fragment, negative before second 8.
            const int cut = k - kFragmentSecond * 25;
            if (cut >= 0 && cut < kFragmentSeconds * 25) {
                UXQSearch_Process(frame.data(), kFrameWidth, kFrameHeight, kFrameStride, cut * 40.0,
                                  &fragment);
                UXQCompare_Process(frame.data(), kFrameWidth, kFrameHeight, kFrameStride,
                                   cut * 40.0, fragmentCompareRecord);
            }
        }
        // Copies each built payload into a vector. Build reports its size in bytes, hence the
        // division by 4 in Take.
        videoSearch = Take(UXQSearch_Build, &video);
        fragmentSearch = Take(UXQSearch_Build, &fragment);
        videoCompare = Take(UXQCompare_Build, videoCompareRecord);
        fragmentCompare = Take(UXQCompare_Build, fragmentCompareRecord);
        UXQSearch_Clear(&video);
        UXQSearch_Clear(&fragment);
        UXQCompare_Clear(videoCompareRecord);
        UXQCompare_Clear(fragmentCompareRecord);
        std::free(videoCompareRecord);
        std::free(fragmentCompareRecord);
        // Seeds 1 and 2 fill every non-payload member with the bytes 0x31 and 0x32. The two
        // records differ, and their RecordState snapshots are fixed.
        videoRecord = RecordOf(videoSearch, 1);
        fragmentRecord = RecordOf(fragmentSearch, 2);

        // Files in the scratch folder. Every one of them is snapshotted byte by byte around each
        // case.
        videoFingerprintFile = ScratchPath("video.fp");
        fragmentFingerprintFile = ScratchPath("fragment.fp");
        legacyFile = ScratchPath("fragment.legacy");
        untouchable = ScratchPath("untouchable.bin");
        videoFingerprintFile16 = ToUtf16(videoFingerprintFile);
        fragmentFingerprintFile16 = ToUtf16(fragmentFingerprintFile);
        legacyFile16 = ToUtf16(legacyFile);
        untouchable16 = ToUtf16(untouchable);
        // Saves in both formats so that the load and signature-file cases have real, whole files
        // to read.
        EXPECT_EQ(UXQFingerprintSave(&videoRecord, videoFingerprintFile16.c_str()), 0);
        EXPECT_EQ(UXQFingerprintSave(&fragmentRecord, fragmentFingerprintFile16.c_str()), 0);
        EXPECT_EQ(UXQFingerprintSaveLegacy(&fragmentRecord, legacyFile16.c_str()), 0);
        // Nine bytes that no call may change. Cases that NULL a record or a source pass this file
        // as the target, so any write would show up.
        EXPECT_TRUE(WriteBytes(untouchable, {'n', 'o', 't', ' ', 'y', 'o', 'u', 'r', 's'}));
    }

    // Two seconds of 64 x 48 pictures at 10 frames per second.
    void MakeVideoFile() {
        // Runs once. Later calls reuse the file, and only cases marked VideoFile (and the world
        // test) trigger it.
        if (!videoFile.empty()) return;
        videoFile = ScratchPath("video.mkv");
        videoFile16 = ToUtf16(videoFile);
        std::vector<BgrImage> frames;
        // 20 frames at 10 fps make 2 seconds, which matches the 0 to 2000 ms range of Source and
        // the StopTime of 2000 checked below.
        for (int k = 0; k < 20; ++k)
            frames.push_back(PatternImage(64, 48, static_cast<uint32_t>(k)));
        VideoOptions options;
        options.rateNum = 10;
        EXPECT_TRUE(WriteVideo(videoFile, frames, options));
    }

    // Deduces the record type from the Build function's own signature, so one helper serves both
    // UXQSearch_Build and UXQCompare_Build.
    template <typename Record>
    static std::vector<int32_t> Take(int32_t *(*build)(int32_t *, Record *), Record *record) {
        int32_t size = 0;
        const int32_t *data = build(&size, record);
        return std::vector<int32_t>(data, data + size / 4);
    }

    // Takes the payload by non-const reference because the record's Data points into it. The
    // vector must outlive the record and must not be resized.
    static UXQFingerPrint RecordOf(std::vector<int32_t> &payload, int seed) {
        UXQFingerPrint record;
        std::memset(&record, 0x30 + seed, sizeof record);
        record.Data = payload.data();
        record.DataSize = static_cast<int32_t>(payload.size() * 4);
        return record;
    }

    // Sizes in bytes, as the exports take them: signed for search payloads, unsigned for compare
    // payloads.
    int32_t VideoSize() const { return static_cast<int32_t>(videoSearch.size() * 4); }
    int32_t FragmentSize() const { return static_cast<int32_t>(fragmentSearch.size() * 4); }
    uint32_t VideoCompareSize() const { return static_cast<uint32_t>(videoCompare.size() * 4); }
    uint32_t FragmentCompareSize() const {
        return static_cast<uint32_t>(fragmentCompare.size() * 4);
    }
    // The video file's whole 0 to 2000 ms range. It is only valid after MakeVideoFile has run.
    UXQFingerprintSource Source() const { return SourceFor(videoFile, 0, 2000); }
};

// A function-local static, built on first use and shared by every case in the process. A case that
// altered it would spoil the cases after it, which is why the test body checks its payloads.
World &TheWorld() {
    static World world;
    return world;
}

// Every file of the scratch folder with its bytes.
std::map<std::string, std::vector<uint8_t>> ScratchFiles() {
    // A map ordered by name. Comparing two snapshots shows any file created, removed or rewritten
    // by a call.
    std::map<std::string, std::vector<uint8_t>> files;
    // With no folder, the snapshot is empty both before and after the call.
    DIR *dir = ::opendir(ScratchDir().c_str());
    if (dir == nullptr) return files;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") files[name] = ReadBytes(ScratchPath(name));
    }
    ::closedir(dir);
    return files;
}

// Keeps the low byte of each UTF-16 unit, which is enough for the ASCII messages compared here. A
// NULL message gives an empty string.
std::string Narrow(const char16_t *text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

// A fingerprint record's members and its payload bytes.
std::vector<uint8_t> RecordState(const UXQFingerPrint &record) {
    // The record's members followed by its DataSize bytes of payload, since DataSize / 4 words
    // times 4 bytes gives DataSize.
    std::vector<uint8_t> bytes = BytesOf(record);
    const std::vector<uint8_t> payload =
        BytesOf(record.Data, static_cast<size_t>(record.DataSize) / 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Payloads cases need only the in-memory world; VideoFile cases also need the file made with
// ffmpeg.
enum class Needs { Payloads, VideoFile };

struct NullCase {
    const char *function;
    const char *nullArgument;
    Needs needs;
    bool prints;  // the call does its full work (an optional out-pointer) and prints as it does
    void (*run)(World &w);
};

// Lets gtest print a case as, for example, UXQSearch_Build(outSize NULL).
void PrintTo(const NullCase &c, std::ostream *os) {
    *os << c.function << "(" << c.nullArgument << " NULL)";
}

// ---------------------------------------------------------------------------
// Cases, in the order of the header.

void SearchOnPayloadsNullFragment(World &w) {
    // A copy kept to prove that the call did not write into the payload it was given.
    const std::vector<int32_t> video = w.videoSearch;
    double diff = kDiffSentinel;
    // The threshold of 100000 cannot itself cause a failure, so only the NULL fragment explains
    // INT32_MAX.
    EXPECT_EQ(UXQSearch_Search(nullptr, w.FragmentSize(), 0, w.videoSearch.data(), w.VideoSize(), 0,
                               &diff, 100000),
              INT32_MAX);
    // The failure must also replace the sentinel in outDiff with DBL_MAX.
    EXPECT_EQ(diff, DBL_MAX);
    EXPECT_EQ(w.videoSearch, video);
}

void SearchOnPayloadsNullVideo(World &w) {
    const std::vector<int32_t> fragment = w.fragmentSearch;
    double diff = kDiffSentinel;
    EXPECT_EQ(UXQSearch_Search(w.fragmentSearch.data(), w.FragmentSize(), 0, nullptr, w.VideoSize(),
                               0, &diff, 100000),
              INT32_MAX);
    EXPECT_EQ(diff, DBL_MAX);
    EXPECT_EQ(w.fragmentSearch, fragment);
}

// outDiff is optional here. With it NULL, the search still runs in full and, even with the tight
// threshold of 1, finds the fragment at second 8.
void SearchOnPayloadsNullDiff(World &w) {
    EXPECT_EQ(UXQSearch_Search(w.fragmentSearch.data(), w.FragmentSize(), 0, w.videoSearch.data(),
                               w.VideoSize(), 0, nullptr, 1),
              kFragmentSecond);
}

void SearchOnRecordsNullFragment(World &w) {
    const std::vector<uint8_t> video = RecordState(w.videoRecord);
    double diff = kDiffSentinel;
    EXPECT_EQ(UXQSearch_Search2(nullptr, 0, &w.videoRecord, 0, &diff, 100000), INT32_MAX);
    EXPECT_EQ(diff, DBL_MAX);
    EXPECT_EQ(RecordState(w.videoRecord), video);
}

void SearchOnRecordsNullVideo(World &w) {
    const std::vector<uint8_t> fragment = RecordState(w.fragmentRecord);
    double diff = kDiffSentinel;
    EXPECT_EQ(UXQSearch_Search2(&w.fragmentRecord, 0, nullptr, 0, &diff, 100000), INT32_MAX);
    EXPECT_EQ(diff, DBL_MAX);
    EXPECT_EQ(RecordState(w.fragmentRecord), fragment);
}

void SearchOnRecordsNullDiff(World &w) {
    const std::vector<uint8_t> fragment = RecordState(w.fragmentRecord),
                               video = RecordState(w.videoRecord);
    // The same optional outDiff through the record form. The records must come out byte for byte
    // as they went in.
    EXPECT_EQ(UXQSearch_Search2(&w.fragmentRecord, 0, &w.videoRecord, 0, nullptr, 1),
              kFragmentSecond);
    EXPECT_EQ(RecordState(w.fragmentRecord), fragment);
    EXPECT_EQ(RecordState(w.videoRecord), video);
}

// Exactly one argument is NULL. When the record is NULL, the target is the untouchable file, so an
// unwanted write would change the scratch snapshot.
void SaveFile(int (*save)(const UXQFingerPrint *, const char16_t *), World &w, bool nullRecord) {
    const std::vector<uint8_t> record = RecordState(w.fragmentRecord);
    EXPECT_EQ(save(nullRecord ? nullptr : &w.fragmentRecord,
                   nullRecord ? w.untouchable16.c_str() : nullptr),
              -1);
    EXPECT_EQ(RecordState(w.fragmentRecord), record);
}

// When the record is NULL, a real saved file is named, so only the NULL can cause the -1.
void LoadFile(int (*load)(UXQFingerPrint *, const char16_t *), const std::u16string &file,
              bool nullRecord) {
    UXQFingerPrint record;
    // The 0xA5 fill makes any write into the record visible when its bytes are compared
    // afterwards.
    std::memset(&record, 0xA5, sizeof record);
    const std::vector<uint8_t> before = BytesOf(record);
    EXPECT_EQ(load(nullRecord ? nullptr : &record, nullRecord ? file.c_str() : nullptr), -1);
    EXPECT_EQ(BytesOf(record), before);
}

// One entry per export and pointer argument. The parameterized test runs each entry and names it
// FUNCTION_ARGUMENT.
const NullCase kCases[] = {
    // Search fingerprints from frames pushed by the host.
    {"UXQSearch_Init", "search", Needs::Payloads, false,
     [](World &) { UXQSearch_Init(5, nullptr); }},
    {"UXQSearch_Clear", "search", Needs::Payloads, false,
     [](World &) { UXQSearch_Clear(nullptr); }},
    {"UXQSearch_Process", "buffer", Needs::Payloads, false,
     [](World &) {
         // Two frames already sit in one slot. A NULL buffer must return 0 and leave both the
         // struct and its array unchanged.
         Accumulators a;
         const std::vector<uint8_t> before = a.SearchState();
         EXPECT_EQ(
             UXQSearch_Process(nullptr, kFrameWidth, kFrameHeight, kFrameStride, 20.0, &a.search),
             0);
         EXPECT_EQ(a.SearchState(), before);
     }},
    {"UXQSearch_Process", "search", Needs::Payloads, false,
     [](World &) {
         const auto frame = Frame(1);
         EXPECT_EQ(
             UXQSearch_Process(frame.data(), kFrameWidth, kFrameHeight, kFrameStride, 0.0, nullptr),
             0);
     }},
    {"UXQSearch_Build", "outSize", Needs::Payloads, false,
     [](World &) {
         // The two-frame record makes this meaningful: a Build that went ahead would halve the
         // array, and the snapshot would differ.
         Accumulators a;
         const std::vector<uint8_t> before = a.SearchState();
         EXPECT_EQ(UXQSearch_Build(nullptr, &a.search), nullptr);
         EXPECT_EQ(a.SearchState(), before);
     }},
    {"UXQSearch_Build", "search", Needs::Payloads, false,
     [](World &) {
         // Starting from -777, the size must come back as 0. Build writes outSize even when the
         // record is NULL.
         int32_t size = kSizeSentinel;
         EXPECT_EQ(UXQSearch_Build(&size, nullptr), nullptr);
         EXPECT_EQ(size, 0);
     }},
    {"UXQSearch_Search", "fragmentData", Needs::Payloads, false, SearchOnPayloadsNullFragment},
    {"UXQSearch_Search", "videoData", Needs::Payloads, false, SearchOnPayloadsNullVideo},
    {"UXQSearch_Search", "outDiff", Needs::Payloads, false, SearchOnPayloadsNullDiff},

    // Fingerprint records and files.
    {"UXQFingerprintSave", "fingerprint", Needs::Payloads, false,
     [](World &w) { SaveFile(UXQFingerprintSave, w, true); }},
    {"UXQFingerprintSave", "fingerprintFile", Needs::Payloads, false,
     [](World &w) { SaveFile(UXQFingerprintSave, w, false); }},
    {"UXQFingerprintLoad", "fingerprint", Needs::Payloads, false,
     [](World &w) { LoadFile(UXQFingerprintLoad, w.videoFingerprintFile16, true); }},
    {"UXQFingerprintLoad", "fingerprintFile", Needs::Payloads, false,
     [](World &w) { LoadFile(UXQFingerprintLoad, w.videoFingerprintFile16, false); }},
    {"UXQFingerprintSaveLegacy", "fingerprint", Needs::Payloads, false,
     [](World &w) { SaveFile(UXQFingerprintSaveLegacy, w, true); }},
    {"UXQFingerprintSaveLegacy", "fingerprintFile", Needs::Payloads, false,
     [](World &w) { SaveFile(UXQFingerprintSaveLegacy, w, false); }},
    {"UXQFingerprintLoadLegacy", "fingerprint", Needs::Payloads, false,
     [](World &w) { LoadFile(UXQFingerprintLoadLegacy, w.legacyFile16, true); }},
    {"UXQFingerprintLoadLegacy", "fingerprintFile", Needs::Payloads, false,
     [](World &w) { LoadFile(UXQFingerprintLoadLegacy, w.legacyFile16, false); }},
    {"UXQSearch_Search2", "fragment", Needs::Payloads, false, SearchOnRecordsNullFragment},
    {"UXQSearch_Search2", "video", Needs::Payloads, false, SearchOnRecordsNullVideo},
    {"UXQSearch_Search2", "outDiff", Needs::Payloads, false, SearchOnRecordsNullDiff},

    // Compare fingerprints from frames pushed by the host.
    {"UXQCompare_Init", "compare", Needs::Payloads, false,
     [](World &) { UXQCompare_Init(5, nullptr); }},
    {"UXQCompare_Clear", "compare", Needs::Payloads, false,
     [](World &) { UXQCompare_Clear(nullptr); }},
    {"UXQCompare_Process", "buffer", Needs::Payloads, false,
     [](World &) {
         Accumulators a;
         const std::vector<uint8_t> before = a.CompareState();
         EXPECT_EQ(
             UXQCompare_Process(nullptr, kFrameWidth, kFrameHeight, kFrameStride, 20.0, &a.compare),
             0);
         EXPECT_EQ(a.CompareState(), before);
     }},
    {"UXQCompare_Process", "compare", Needs::Payloads, false,
     [](World &) {
         const auto frame = Frame(1);
         EXPECT_EQ(UXQCompare_Process(frame.data(), kFrameWidth, kFrameHeight, kFrameStride, 0.0,
                                      nullptr),
                   0);
     }},
    {"UXQCompare_Build", "outSize", Needs::Payloads, false,
     [](World &) {
         Accumulators a;
         const std::vector<uint8_t> before = a.CompareState();
         EXPECT_EQ(UXQCompare_Build(nullptr, &a.compare), nullptr);
         EXPECT_EQ(a.CompareState(), before);
     }},
    {"UXQCompare_Build", "compare", Needs::Payloads, false,
     [](World &) {
         int32_t size = kSizeSentinel;
         EXPECT_EQ(UXQCompare_Build(&size, nullptr), nullptr);
         EXPECT_EQ(size, 0);
     }},
    {"UXQCompare_Compare", "firstData", Needs::Payloads, false,
     [](World &w) {
         // 10000.0 is the failure value. The world test shows that the real comparison scores
         // below it.
         EXPECT_EQ(UXQCompare_Compare(nullptr, w.FragmentCompareSize(), w.videoCompare.data(),
                                      w.VideoCompareSize(), kVideoSeconds),
                   10000.0);
     }},
    {"UXQCompare_Compare", "secondData", Needs::Payloads, false,
     [](World &w) {
         EXPECT_EQ(UXQCompare_Compare(w.fragmentCompare.data(), w.FragmentCompareSize(), nullptr,
                                      w.VideoCompareSize(), kVideoSeconds),
                   10000.0);
     }},

    // Video files.
    {"UXQFillSource", "fileName", Needs::Payloads, false,
     [](World &) {
         // The source is pre-filled with 0xA5 and must come back unchanged when the file name is
         // NULL.
         UXQFingerprintSource source;
         std::memset(&source, 0xA5, sizeof source);
         const std::vector<uint8_t> before = BytesOf(source);
         EXPECT_NE(UXQFillSource(nullptr, &source), 0);
         EXPECT_EQ(BytesOf(source), before);
     }},
    {"UXQFillSource", "source", Needs::VideoFile, false,
     [](World &w) { EXPECT_NE(UXQFillSource(w.videoFile16.c_str(), nullptr), 0); }},
    {"UXQSearch_GetFingerprintForVideoFile", "fingerprint", Needs::VideoFile, false,
     [](World &w) {
         EXPECT_EQ(Narrow(UXQSearch_GetFingerprintForVideoFile(w.Source(), nullptr)),
                   "UXQFingerPrint is NULL.");
     }},
    {"UXQCompare_GetFingerprintForVideoFile", "fingerprint", Needs::VideoFile, false,
     [](World &w) {
         EXPECT_EQ(Narrow(UXQCompare_GetFingerprintForVideoFile(w.Source(), nullptr)),
                   "UXQFingerPrint is NULL.");
     }},
    {"UXQSearch_GetFingerprintForVideoFileAndSave", "videoFile", Needs::Payloads, false,
     [](World &w) {
         // The fingerprint target here is the untouchable file, so a save despite the NULL video
         // would change it.
         EXPECT_EQ(
             Narrow(UXQSearch_GetFingerprintForVideoFileAndSave(nullptr, w.untouchable16.c_str())),
             "Unable to read source file info.");
     }},
    {"UXQSearch_GetFingerprintForVideoFileAndSave", "fingerprintFile", Needs::VideoFile, false,
     [](World &w) {
         EXPECT_EQ(
             Narrow(UXQSearch_GetFingerprintForVideoFileAndSave(w.videoFile16.c_str(), nullptr)),
             "Unable to read source file info.");
     }},
    {"UXQSearch_GetFingerprintForVideoFileAndSaveA", "videoFile", Needs::Payloads, false,
     [](World &w) {
         // The narrow variant returns a heap string that the caller releases with std::free.
         char *message =
             UXQSearch_GetFingerprintForVideoFileAndSaveA(nullptr, w.untouchable.c_str());
         ASSERT_NE(message, nullptr);
         EXPECT_STREQ(message, "Unable to read source file info.");
         std::free(message);
     }},
    {"UXQSearch_GetFingerprintForVideoFileAndSaveA", "fingerprintFile", Needs::VideoFile, false,
     [](World &w) {
         char *message = UXQSearch_GetFingerprintForVideoFileAndSaveA(w.videoFile.c_str(), nullptr);
         ASSERT_NE(message, nullptr);
         EXPECT_STREQ(message, "Unable to read source file info.");
         std::free(message);
     }},
    {"UXQSearch_SearchOneFileInAnother", "fragmentFile", Needs::VideoFile, false,
     [](World &w) {
         // Both the return value and the out position must become INT32_MAX, replacing the -777
         // sentinel.
         int32_t position = kSizeSentinel;
         EXPECT_EQ(
             UXQSearch_SearchOneFileInAnother(nullptr, w.videoFile16.c_str(), 100000, &position),
             INT32_MAX);
         EXPECT_EQ(position, INT32_MAX);
     }},
    {"UXQSearch_SearchOneFileInAnother", "videoFile", Needs::VideoFile, false,
     [](World &w) {
         int32_t position = kSizeSentinel;
         EXPECT_EQ(
             UXQSearch_SearchOneFileInAnother(w.videoFile16.c_str(), nullptr, 100000, &position),
             INT32_MAX);
         EXPECT_EQ(position, INT32_MAX);
     }},
    {"UXQSearch_SearchOneFileInAnother", "outPos", Needs::VideoFile, true,
     [](World &w) {
         // The same file is used as fragment and as video, so the match is at second 0 even with
         // threshold 1. This case does the full extraction and may print, hence prints = true.
         EXPECT_EQ(UXQSearch_SearchOneFileInAnother(w.videoFile16.c_str(), w.videoFile16.c_str(), 1,
                                                    nullptr),
                   0);
     }},
    {"UXQSearch_SearchOneSignatureFileInAnother", "fragmentFingerprintFile", Needs::Payloads, false,
     [](World &w) {
         // Signature-file cases read the saved payload files, so they need no video file.
         int32_t position = kSizeSentinel;
         EXPECT_EQ(UXQSearch_SearchOneSignatureFileInAnother(
                       nullptr, w.videoFingerprintFile16.c_str(), 100000, &position),
                   INT32_MAX);
         EXPECT_EQ(position, INT32_MAX);
     }},
    {"UXQSearch_SearchOneSignatureFileInAnother", "videoFingerprintFile", Needs::Payloads, false,
     [](World &w) {
         int32_t position = kSizeSentinel;
         EXPECT_EQ(UXQSearch_SearchOneSignatureFileInAnother(w.fragmentFingerprintFile16.c_str(),
                                                             nullptr, 100000, &position),
                   INT32_MAX);
         EXPECT_EQ(position, INT32_MAX);
     }},
    {"UXQSearch_SearchOneSignatureFileInAnother", "outPos", Needs::Payloads, false,
     [](World &w) {
         // With outPos NULL, the position is still returned: second 8.
         EXPECT_EQ(
             UXQSearch_SearchOneSignatureFileInAnother(
                 w.fragmentFingerprintFile16.c_str(), w.videoFingerprintFile16.c_str(), 1, nullptr),
             kFragmentSecond);
     }},
    {"UXQSearch_SearchOneSignatureFileInAnotherA", "fragmentFingerprintFile", Needs::Payloads,
     false,
     [](World &w) {
         int32_t position = kSizeSentinel;
         EXPECT_EQ(UXQSearch_SearchOneSignatureFileInAnotherA(
                       nullptr, w.videoFingerprintFile.c_str(), 100000, &position),
                   INT32_MAX);
         EXPECT_EQ(position, INT32_MAX);
     }},
    {"UXQSearch_SearchOneSignatureFileInAnotherA", "videoFingerprintFile", Needs::Payloads, false,
     [](World &w) {
         int32_t position = kSizeSentinel;
         EXPECT_EQ(UXQSearch_SearchOneSignatureFileInAnotherA(w.fragmentFingerprintFile.c_str(),
                                                              nullptr, 100000, &position),
                   INT32_MAX);
         EXPECT_EQ(position, INT32_MAX);
     }},
    {"UXQSearch_SearchOneSignatureFileInAnotherA", "outPos", Needs::Payloads, false,
     [](World &w) {
         EXPECT_EQ(
             UXQSearch_SearchOneSignatureFileInAnotherA(w.fragmentFingerprintFile.c_str(),
                                                        w.videoFingerprintFile.c_str(), 1, nullptr),
             kFragmentSecond);
     }},

    // Still images.
    {"UXQImageCompare_Compare", "image1", Needs::Payloads, false,
     [](World &w) {
         // For the image compare, 0.0 is the failure value with either image NULL.
         const BgrImage &p = w.picture;
         EXPECT_EQ(UXQImageCompare_Compare(nullptr, p.height, p.width, p.pixels.data(), p.height,
                                           p.width),
                   0.0);
     }},
    {"UXQImageCompare_Compare", "image2", Needs::Payloads, false,
     [](World &w) {
         const BgrImage &p = w.picture;
         EXPECT_EQ(UXQImageCompare_Compare(p.pixels.data(), p.height, p.width, nullptr, p.height,
                                           p.width),
                   0.0);
     }},
};

class NullArgument : public ::testing::TestWithParam<NullCase> {};

TEST_P(NullArgument, GivesTheFailureValueAndTouchesNothingElse) {
    World &w = TheWorld();
    // The video file is made before the scratch snapshot, so its creation is not counted as a
    // change made by the case.
    if (GetParam().needs == Needs::VideoFile) w.MakeVideoFile();
    const std::vector<int32_t> videoSearch = w.videoSearch, fragmentSearch = w.fragmentSearch;
    const std::vector<int32_t> videoCompare = w.videoCompare, fragmentCompare = w.fragmentCompare;
    // The snapshot is taken before the call and compared afterwards, together with the four
    // payload copies.
    const auto files = ScratchFiles();
    ::testing::internal::CaptureStdout();
    GetParam().run(w);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Only cases with a full optional-argument run may print. Any other output is a failure.
    if (!GetParam().prints) EXPECT_EQ(printed, "");
    EXPECT_EQ(ScratchFiles(), files);
    EXPECT_EQ(w.videoSearch, videoSearch);
    EXPECT_EQ(w.fragmentSearch, fragmentSearch);
    EXPECT_EQ(w.videoCompare, videoCompare);
    EXPECT_EQ(w.fragmentCompare, fragmentCompare);
}

// Names each instance after the export and the argument made NULL.
INSTANTIATE_TEST_SUITE_P(EveryExport, NullArgument, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NullCase> &info) {
                             return std::string(info.param.function) + "_" +
                                    info.param.nullArgument;
                         });

// The world the cases rely on: the fragment is found in the video, the
// files exist and are whole, so each case would succeed but for its NULL.
TEST(NullArgumentWorld, HoldsWhatTheCasesNeed) {
    World &w = TheWorld();
    w.MakeVideoFile();
    double diff = kDiffSentinel;
    // Threshold 1 and a difference of exactly 0.0 hold because the fragment's frames are the
    // video's own frames with shifted timestamps.
    EXPECT_EQ(UXQSearch_Search2(&w.fragmentRecord, 0, &w.videoRecord, 0, &diff, 1),
              kFragmentSecond);
    EXPECT_EQ(diff, 0.0);
    EXPECT_LT(UXQCompare_Compare(w.fragmentCompare.data(), w.FragmentCompareSize(),
                                 w.videoCompare.data(), w.VideoCompareSize(), kVideoSeconds),
              10000.0);
    UXQFingerPrint loaded;
    std::memset(&loaded, 0, sizeof loaded);
    // Load allocates Data, and the test releases it with std::free. The same record is then reused
    // for the legacy load.
    ASSERT_EQ(UXQFingerprintLoad(&loaded, w.videoFingerprintFile16.c_str()), 0);
    EXPECT_EQ(loaded.DataSize, w.VideoSize());
    std::free(loaded.Data);
    ASSERT_EQ(UXQFingerprintLoadLegacy(&loaded, w.legacyFile16.c_str()), 0);
    EXPECT_EQ(loaded.DataSize, w.FragmentSize());
    std::free(loaded.Data);
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    EXPECT_EQ(UXQFillSource(w.videoFile16.c_str(), &source), 0);
    EXPECT_EQ(source.StopTime, 2000);
    ::testing::internal::CaptureStdout();
    UXQFingerPrint extracted;
    std::memset(&extracted, 0, sizeof extracted);
    EXPECT_EQ(UXQSearch_GetFingerprintForVideoFile(w.Source(), &extracted), nullptr);
    std::free(extracted.Data);
    EXPECT_EQ(UXQCompare_GetFingerprintForVideoFile(w.Source(), &extracted), nullptr);
    std::free(extracted.Data);
    ::testing::internal::GetCapturedStdout();
    // After every case, the untouchable file still holds its 9 bytes.
    EXPECT_EQ(ReadBytes(w.untouchable).size(), 9u);
}

}  // namespace

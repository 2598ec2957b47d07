#include "extraction/composite_operations.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extraction/messages.h"
#include "extraction/search_extraction.h"
#include "extraction/source_record.h"
#include "fingerprint/fingerprint_file.h"
#include "platform/platform.h"
#include "search/search_scoring.h"

namespace uxq {

namespace {

// A working record of one call, every byte zero at first; the payload that
// an extraction or the file reader attaches to it is released with it.
class WorkingFingerprint {
public:
    WorkingFingerprint() { std::memset(&record_, 0, sizeof record_); }
    ~WorkingFingerprint() { std::free(record_.Data); }
    WorkingFingerprint(const WorkingFingerprint &) = delete;
    WorkingFingerprint &operator=(const WorkingFingerprint &) = delete;
    UXQFingerPrint *get() { return &record_; }

private:
    UXQFingerPrint record_;
};

// Search fingerprint of a video file named by the caller: a zeroed source
// filled as UXQFillSource fills one, whatever the fill's status, so that a
// file that cannot be filled in makes the extraction answer "Video stream
// duration is 0." at once.
const char16_t *FingerprintVideoFile(const FrameSourceFunctions &frames, const char16_t *videoFile,
                                     UXQFingerPrint *fingerprint) {
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    FillSource(frames, videoFile, &source);
    return ExtractSearchFingerprint(frames, source, fingerprint);
}

// Both payloads, whole, from slot 0 and second 0; the best score is dropped.
int32_t SearchPayloads(const UXQFingerPrint &fragment, const UXQFingerPrint &video,
                       int32_t maxDiff) {
    double difference = 0.0;
    return SearchFingerprints(fragment.Data, fragment.DataSize, 0, video.Data, video.DataSize, 0,
                              &difference, maxDiff);
}

}  // namespace

const char16_t *FingerprintVideoFileAndSave(const char16_t *videoFile,
                                            const char16_t *fingerprintFile) {
    return FingerprintVideoFileAndSave(LinkedFrameSource(), videoFile, fingerprintFile);
}

const char16_t *FingerprintVideoFileAndSave(const FrameSourceFunctions &frames,
                                            const char16_t *videoFile,
                                            const char16_t *fingerprintFile) {
    if (videoFile == nullptr || fingerprintFile == nullptr) return kMessageSourceInfo;
    WorkingFingerprint fingerprint;
    const char16_t *message = FingerprintVideoFile(frames, videoFile, fingerprint.get());
    // Written also on failure, then from the all-zero record; the writer's
    // own failure is not reported.
    WriteFingerprintFile(fingerprint.get(), fingerprintFile);
    return message;
}

char *NarrowMessageBlock(const char16_t *message) {
    char *block = static_cast<char *>(std::calloc(kNarrowMessageBytes, 1));
    if (block == nullptr) return nullptr;
    std::string text;
    if (Utf16ToMultibyte(message, text)) {
        std::memcpy(block, text.data(), std::min<size_t>(text.size(), kNarrowMessageBytes - 1));
    }
    return block;
}

char *FingerprintVideoFileAndSaveNarrow(const char *videoFile, const char *fingerprintFile) {
    std::u16string wideFingerprintFile;
    std::u16string wideVideoFile;
    if (!MultibyteToUtf16(fingerprintFile, wideFingerprintFile) ||
        !MultibyteToUtf16(videoFile, wideVideoFile)) {
        return NarrowMessageBlock(kMessageSourceInfo);
    }
    const char16_t *message =
        FingerprintVideoFileAndSave(wideVideoFile.c_str(), wideFingerprintFile.c_str());
    return message == nullptr ? nullptr : NarrowMessageBlock(message);
}

int32_t SearchVideoFileInAnother(const char16_t *fragmentFile, const char16_t *videoFile,
                                 int32_t maxDiff) {
    return SearchVideoFileInAnother(LinkedFrameSource(), fragmentFile, videoFile, maxDiff);
}

int32_t SearchVideoFileInAnother(const FrameSourceFunctions &frames, const char16_t *fragmentFile,
                                 const char16_t *videoFile, int32_t maxDiff) {
    if (fragmentFile == nullptr || videoFile == nullptr) return INT32_MAX;
    // The extractions' messages are not examined: a file that cannot be
    // fingerprinted leaves an empty record, which the search never finds.
    WorkingFingerprint fragment;
    FingerprintVideoFile(frames, fragmentFile, fragment.get());
    WorkingFingerprint video;
    FingerprintVideoFile(frames, videoFile, video.get());
    return SearchPayloads(*fragment.get(), *video.get(), maxDiff);
}

int32_t SearchFingerprintFileInAnother(const char16_t *fragmentFingerprintFile,
                                       const char16_t *videoFingerprintFile, int32_t maxDiff) {
    if (fragmentFingerprintFile == nullptr || videoFingerprintFile == nullptr) return INT32_MAX;
    // A file that cannot be read leaves its record empty.
    WorkingFingerprint fragment;
    ReadFingerprintFile(fragment.get(), fragmentFingerprintFile);
    WorkingFingerprint video;
    ReadFingerprintFile(video.get(), videoFingerprintFile);
    return SearchPayloads(*fragment.get(), *video.get(), maxDiff);
}

int32_t SearchFingerprintFileInAnotherNarrow(const char *fragmentFingerprintFile,
                                             const char *videoFingerprintFile, int32_t maxDiff) {
    std::u16string wideVideo;
    std::u16string wideFragment;
    if (!MultibyteToUtf16(videoFingerprintFile, wideVideo) ||
        !MultibyteToUtf16(fragmentFingerprintFile, wideFragment)) {
        return INT32_MAX;
    }
    return SearchFingerprintFileInAnother(wideFragment.c_str(), wideVideo.c_str(), maxDiff);
}

}  // namespace uxq

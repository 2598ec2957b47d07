// The library reads and writes only regular files, following links. Every
// export that opens a fingerprint file is given, in turn, a FIFO that nobody
// holds, a FIFO held open at its other end, /dev/urandom, /dev/null,
// /dev/zero, a directory, a Unix socket and a link to a FIFO: each must give
// its documented failure at once (a load leaves its record as it was,
// nothing reaches the FIFO), and a link to a regular fingerprint file must
// work as the file does. Each call runs in a child process with an alarm,
// so that a call that blocks fails here instead of holding up the suite.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_call.h"
#include "support/files.h"
#include "support/test_video.h"
#include "uxq.h"

using namespace uxqtest;

namespace {

constexpr int32_t kMaxDiff = 1000;
constexpr char kNoVideoMessage[] = "Video stream duration is 0.";

// What a call in the child hands back.
struct Report {
    int64_t result;      // the return value (0 for a message export)
    int32_t position;    // through outPos, where the export has one
    bool untouched;      // a load's record is byte for byte as before
    int32_t loadedSize;  // a load's DataSize afterwards
    char message[64];    // a message export's text, "" for NULL
};

// The search payload of three seconds of changing frames: searched in
// itself, it is found at second 0.
std::vector<int32_t> SearchPayload() {
    UXQSearch search;
    UXQSearch_Init(3, &search);
    for (int k = 0; k < 30; ++k) {
        const BgrImage image = PatternImage(32, 24, static_cast<uint32_t>(k * 13 + 1));
        UXQSearch_Process(image.pixels.data(), image.width, image.height, image.width * 3,
                          k * 100.0, &search);
    }
    int32_t size = 0;
    const int32_t *data = UXQSearch_Build(&size, &search);
    std::vector<int32_t> payload(data, data + size / 4);
    UXQSearch_Clear(&search);
    return payload;
}

const std::vector<int32_t> &Payload() {
    static const std::vector<int32_t> payload = SearchPayload();
    return payload;
}

UXQFingerPrint RecordOfPayload() {
    UXQFingerPrint record;
    std::memset(&record, 0, sizeof record);
    record.Data = const_cast<int32_t *>(Payload().data());
    record.DataSize = static_cast<int32_t>(Payload().size() * 4);
    record.Width = 32;
    record.Height = 24;
    record.FrameRate = 10.0;
    return record;
}

Report EmptyReport() {
    Report report;
    std::memset(&report, 0, sizeof report);
    report.untouched = true;
    return report;
}

using Load = int (*)(UXQFingerPrint *, const char16_t *);
using Save = int (*)(const UXQFingerPrint *, const char16_t *);

Report LoadInto(Load load, const std::string &file) {
    Report report = EmptyReport();
    UXQFingerPrint record;
    std::memset(&record, 0xA5, sizeof record);
    UXQFingerPrint before;
    std::memcpy(&before, &record, sizeof record);
    report.result = load(&record, ToUtf16(file).c_str());
    report.untouched = std::memcmp(&record, &before, sizeof record) == 0;
    report.loadedSize = record.DataSize;
    if (report.result == 0) std::free(record.Data);
    return report;
}

Report SaveTo(Save save, const std::string &file) {
    Report report = EmptyReport();
    const UXQFingerPrint record = RecordOfPayload();
    report.result = save(&record, ToUtf16(file).c_str());
    return report;
}

void CopyMessage(const char *text, Report &report) {
    if (text != nullptr) std::snprintf(report.message, sizeof report.message, "%s", text);
}

enum class Kind {
    Load,       // fills a record; a failure leaves it untouched
    Save,       // writes a record
    Search,     // reads two files, answers a position through outPos too
    VideoSave,  // fingerprints a video and writes the file; answers a message
};

// One export that opens a fingerprint file. `call` gets the name under
// test and the name of a sound fingerprint file (for the exports that take
// two); `failure` is its documented failure, `success` what a sound file
// gives.
struct Export {
    const char *name;
    Kind kind;
    Report (*call)(const std::string &file, const std::string &sound);
    int64_t failure;
    int64_t success;
    int64_t writtenBytes;  // what a save leaves in a regular file; -1 for none
};

// Tests name their export instead of showing its bytes.
void PrintTo(const Export &e, std::ostream *out) { *out << e.name; }

const Export kExports[] = {
    {"UXQFingerprintLoad", Kind::Load,
     [](const std::string &file, const std::string &) { return LoadInto(UXQFingerprintLoad, file); },
     -1, 0, -1},
    {"UXQFingerprintLoadLegacy", Kind::Load,
     [](const std::string &file, const std::string &) {
         return LoadInto(UXQFingerprintLoadLegacy, file);
     },
     -1, 0, -1},
    {"UXQFingerprintSave", Kind::Save,
     [](const std::string &file, const std::string &) { return SaveTo(UXQFingerprintSave, file); },
     -1, 0, 764 + 30 * 112},
    {"UXQFingerprintSaveLegacy", Kind::Save,
     [](const std::string &file, const std::string &) {
         return SaveTo(UXQFingerprintSaveLegacy, file);
     },
     -1, 0, 30 * 112},
    {"UXQSearch_SearchOneSignatureFileInAnother_Fragment", Kind::Search,
     [](const std::string &file, const std::string &sound) {
         Report report = EmptyReport();
         report.result = UXQSearch_SearchOneSignatureFileInAnother(
             ToUtf16(file).c_str(), ToUtf16(sound).c_str(), kMaxDiff, &report.position);
         return report;
     },
     INT32_MAX, 0, -1},
    {"UXQSearch_SearchOneSignatureFileInAnother_Video", Kind::Search,
     [](const std::string &file, const std::string &sound) {
         Report report = EmptyReport();
         report.result = UXQSearch_SearchOneSignatureFileInAnother(
             ToUtf16(sound).c_str(), ToUtf16(file).c_str(), kMaxDiff, &report.position);
         return report;
     },
     INT32_MAX, 0, -1},
    {"UXQSearch_SearchOneSignatureFileInAnotherA_Fragment", Kind::Search,
     [](const std::string &file, const std::string &sound) {
         Report report = EmptyReport();
         report.result = UXQSearch_SearchOneSignatureFileInAnotherA(
             file.c_str(), sound.c_str(), kMaxDiff, &report.position);
         return report;
     },
     INT32_MAX, 0, -1},
    {"UXQSearch_SearchOneSignatureFileInAnotherA_Video", Kind::Search,
     [](const std::string &file, const std::string &sound) {
         Report report = EmptyReport();
         report.result = UXQSearch_SearchOneSignatureFileInAnotherA(
             sound.c_str(), file.c_str(), kMaxDiff, &report.position);
         return report;
     },
     INT32_MAX, 0, -1},
    // The saving extractions write the fingerprint file also when the video
    // cannot be read; a failed write is not reported, so the message is the
    // same either way, and the call must only not block.
    {"UXQSearch_GetFingerprintForVideoFileAndSave", Kind::VideoSave,
     [](const std::string &file, const std::string &) {
         Report report = EmptyReport();
         const std::string video = ScratchPath("no-such-video.mkv");
         const char16_t *message = UXQSearch_GetFingerprintForVideoFileAndSave(
             ToUtf16(video).c_str(), ToUtf16(file).c_str());
         if (message != nullptr) {
             std::string narrow;
             for (const char16_t *p = message; *p != 0; ++p) narrow += static_cast<char>(*p);
             CopyMessage(narrow.c_str(), report);
         }
         return report;
     },
     0, 0, 764},
    {"UXQSearch_GetFingerprintForVideoFileAndSaveA", Kind::VideoSave,
     [](const std::string &file, const std::string &) {
         Report report = EmptyReport();
         const std::string video = ScratchPath("no-such-video.mkv");
         char *message = UXQSearch_GetFingerprintForVideoFileAndSaveA(video.c_str(), file.c_str());
         CopyMessage(message, report);
         std::free(message);
         return report;
     },
     0, 0, 764},
};

// The files that are not regular, made once for the whole program.
class SpecialFiles {
public:
    SpecialFiles() {
        fifo_ = ScratchPath("alone.fifo");
        heldFifo_ = ScratchPath("held.fifo");
        directory_ = ScratchPath("a-directory");
        socket_ = ScratchPath("a.socket");
        linkToFifo_ = ScratchPath("link-to-fifo.uxq");
        ok_ = ::mkfifo(fifo_.c_str(), 0600) == 0 && ::mkfifo(heldFifo_.c_str(), 0600) == 0 &&
              ::mkdir(directory_.c_str(), 0700) == 0 &&
              ::symlink(fifo_.c_str(), linkToFifo_.c_str()) == 0;
        // Both ends at once: the FIFO has a reader and a writer, so an open
        // for either never waits, and this process can see what reached it.
        held_ = ::open(heldFifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        socketFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        std::memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        ok_ = ok_ && held_ >= 0 && socketFd_ >= 0 && socket_.size() < sizeof address.sun_path;
        if (ok_) {
            std::memcpy(address.sun_path, socket_.c_str(), socket_.size() + 1);
            ok_ = ::bind(socketFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                  ::listen(socketFd_, 1) == 0;
        }
    }
    ~SpecialFiles() {
        if (held_ >= 0) ::close(held_);
        if (socketFd_ >= 0) ::close(socketFd_);
    }

    bool ok() const { return ok_; }

    struct Case {
        const char *kind;
        std::string path;
    };
    std::vector<Case> Cases() const {
        return {{"FIFO that nobody holds", fifo_},
                {"FIFO held open at its other end", heldFifo_},
                {"/dev/urandom", "/dev/urandom"},
                {"/dev/null", "/dev/null"},
                {"/dev/zero", "/dev/zero"},
                {"directory", directory_},
                {"Unix socket", socket_},
                {"link to a FIFO", linkToFifo_}};
    }

    // The bytes that reached the held FIFO since the last look (and drains them).
    size_t TakeHeldFifoBytes() const {
        size_t total = 0;
        char buffer[4096];
        while (true) {
            const ssize_t got = ::read(held_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return total;
            total += static_cast<size_t>(got);
        }
    }

private:
    std::string fifo_, heldFifo_, directory_, socket_, linkToFifo_;
    int held_ = -1;
    int socketFd_ = -1;
    bool ok_ = false;
};

const SpecialFiles &Specials() {
    static const SpecialFiles specials;
    return specials;
}

class FingerprintFileExports : public ::testing::TestWithParam<Export> {
protected:
    // A fresh sound fingerprint file for each use, since saves replace it.
    std::string SoundFile(const std::string &name) {
        const std::string path = ScratchPath(name);
        const UXQFingerPrint record = RecordOfPayload();
        EXPECT_EQ(UXQFingerprintSave(&record, ToUtf16(path).c_str()), 0);
        return path;
    }
};

TEST_P(FingerprintFileExports, RefuseWhatIsNotARegularFileAtOnce) {
    const Export &e = GetParam();
    ASSERT_TRUE(Specials().ok()) << "the special files could not be made";
    const std::string sound = SoundFile(std::string(e.name) + "-sound.uxq");
    for (const SpecialFiles::Case &special : Specials().Cases()) {
        SCOPED_TRACE(special.kind);
        Specials().TakeHeldFifoBytes();
        struct stat before;
        ASSERT_EQ(::stat(special.path.c_str(), &before), 0);

        const ChildOutcome<Report> outcome =
            RunInChild<Report>([&] { return e.call(special.path, sound); });
        if (!outcome.reported) {
            ADD_FAILURE() << e.name << " on a " << special.kind << ": " << outcome.ending;
            continue;
        }
        const Report &report = outcome.report;
        EXPECT_EQ(report.result, e.failure);
        if (e.kind == Kind::Load) EXPECT_TRUE(report.untouched) << "a failed load changed its record";
        if (e.kind == Kind::Search) EXPECT_EQ(report.position, INT32_MAX);
        if (e.kind == Kind::VideoSave) EXPECT_STREQ(report.message, kNoVideoMessage);
        EXPECT_EQ(Specials().TakeHeldFifoBytes(), 0u) << "bytes were written into the FIFO";

        // The special file is still what it was.
        struct stat after;
        ASSERT_EQ(::stat(special.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    }
}

TEST_P(FingerprintFileExports, FollowALinkToARegularFile) {
    const Export &e = GetParam();
    const std::string target = SoundFile(std::string(e.name) + "-target.uxq");
    const std::string link = ScratchPath(std::string(e.name) + "-link.uxq");
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string sound = SoundFile(std::string(e.name) + "-sound.uxq");

    const ChildOutcome<Report> outcome = RunInChild<Report>([&] { return e.call(link, sound); });
    ASSERT_TRUE(outcome.reported) << outcome.ending;
    const Report &report = outcome.report;
    EXPECT_EQ(report.result, e.success);
    if (std::strcmp(e.name, "UXQFingerprintLoad") == 0) {
        EXPECT_EQ(report.loadedSize, static_cast<int32_t>(Payload().size() * 4));
    }
    if (std::strcmp(e.name, "UXQFingerprintLoadLegacy") == 0) {
        EXPECT_EQ(report.loadedSize, static_cast<int32_t>(764 + Payload().size() * 4));
    }
    if (e.kind == Kind::Search) EXPECT_EQ(report.position, 0);
    if (e.kind == Kind::VideoSave) EXPECT_STREQ(report.message, kNoVideoMessage);
    if (e.writtenBytes >= 0) {
        EXPECT_EQ(static_cast<int64_t>(ReadBytes(target).size()), e.writtenBytes);
    }
    // The link is still a link: the file was written through it.
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(EveryExport, FingerprintFileExports, ::testing::ValuesIn(kExports),
                         [](const ::testing::TestParamInfo<Export> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace

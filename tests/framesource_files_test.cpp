// What the frame source reads: regular files only, through one descriptor
// of its own (close-on-exec), never a file that a container names; and what
// a reader offers beyond frames: a look at the next frame before the caller
// allocates, and a restart on one thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/descriptors.h"
#include "support/frame_reader.h"
#include "support/test_video.h"
#include "frame_source.h"

using namespace uxqtest;

namespace {

// Runs `call` in a child process that may take at most `seconds`; the
// child's exit status, or -1 when it hung or crashed. A call that blocks
// fails the test instead of holding ctest.
int InChild(const std::function<int()> &call, unsigned seconds = 20) {
    // The child runs under alarm, so a call that blocks, such as opening a FIFO that has no
    // writer, is killed by SIGALRM. WIFEXITED is then false and the parent gets -1 instead of
    // waiting forever. _exit skips atexit handlers and static destructors in the child.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(call());
    }
    int status = 0;
    // A failed fork and a waitpid that reports another pid both give -1, the same as a hang or a
    // crash. So the callers' expected 1 can only come from the child exiting normally.
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    // Only the low 8 bits of call()'s result reach the parent, which is why the callers return
    // just 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A bound Unix socket at `path`, open while the object lives.
class SocketFile {
public:
    // bind creates the socket file at path. snprintf keeps sun_path NUL-terminated, cutting a
    // longer path short.
    explicit SocketFile(const std::string &path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // If socket() failed, fd_ is -1 and bind fails too, so bound_ stays false and the test's
        // assertion stops it before it probes the path.
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    // close ends the socket but does not remove its file from the directory.
    ~SocketFile() { ::close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// The buffer is tightly packed at 3 x width x height bytes. An empty vector means no frame came
// back, which callers treat as end of stream. time is written only when a frame was delivered.
std::vector<uint8_t> FrameBytes(FrameReader *reader, int width, int height, int64_t *time) {
    std::vector<uint8_t> buffer(static_cast<size_t>(3) * width * height);
    int32_t stride = 0;
    int64_t timestamp = -1;
    if (FFReaderGetFrame(reader, buffer.data(), &stride, &timestamp) == 0) return {};
    if (time != nullptr) *time = timestamp;
    return buffer;
}

class FrameSourceFiles : public ::testing::Test {
protected:
    // The video is built once for the whole suite: six 8x6 frames with seeds 40 to 45, so every
    // test can count exactly six. The string is created here and deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        std::vector<BgrImage> frames;
        for (int i = 0; i < 6; ++i) frames.push_back(PatternImage(8, 6, 40 + i));
        video_ = new std::string(ScratchPath("files_video.mkv"));
        ASSERT_TRUE(WriteVideo(*video_, frames));
    }
    static void TearDownTestSuite() { delete video_; }
    static std::string *video_;
};

std::string *FrameSourceFiles::video_ = nullptr;

TEST_F(FrameSourceFiles, OnlyRegularFilesAreReadAndNothingBlocks) {
    // With no writer on the FIFO, an ordinary open for reading would block, which is why each
    // probe below runs through InChild.
    const std::string fifo = ScratchPath("no_writer.mkv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string fifoLink = ScratchPath("fifo_link.mkv");
    std::filesystem::create_symlink(fifo, fifoLink);
    const std::string directory = ScratchPath("directory.mkv");
    std::filesystem::create_directories(directory);
    const std::string socket = ScratchPath("socket.mkv");
    SocketFile bound(socket);
    ASSERT_TRUE(bound.bound());

    // None of these seven is a regular file: a FIFO, a link to it, a directory, a socket, and
    // three character devices. /dev/zero and /dev/urandom never reach end of file.
    for (const std::string &path :
         {fifo, fifoLink, directory, socket, std::string("/dev/zero"), std::string("/dev/null"),
          std::string("/dev/urandom")}) {
        SCOPED_TRACE(path);
        // 2 for the information; no reader. Exit codes: 1 = refused as it
        // should be, 0 = read.
        EXPECT_EQ(InChild([&] {
                      FrameSourceInfo info;
                      // The 0x5A filler shows whether FFReadInfo wrote the struct. A refusal must
                      // return nonzero and leave VideoStreamCount at 0x5A5A5A5A.
                      std::memset(&info, 0x5A, sizeof info);
                      const int32_t status = FFReadInfo(ToUtf16(path).c_str(), &info);
                      return status != 0 && info.VideoStreamCount == 0x5A5A5A5A ? 1 : 0;
                  }),
                  1);
        // Opening must fail as well, and must do so within the child's time limit.
        EXPECT_EQ(InChild([&] { return Open(path) == nullptr ? 1 : 0; }), 1);
    }
    // Where the name is not a regular file, the status says so.
    FrameSourceInfo info;
    // Status 2 singles out a name that exists but is not a regular file, and it is the same for
    // the directory and for the FIFO.
    EXPECT_EQ(FFReadInfo(ToUtf16(directory).c_str(), &info), 2);
    EXPECT_EQ(FFReadInfo(ToUtf16(fifo).c_str(), &info), 2);

    // A link to a regular file is followed.
    const std::string videoLink = ScratchPath("video_link.mkv");
    // The check for a regular file must therefore look at the link's target, not at the link
    // itself.
    std::filesystem::create_symlink(*video_, videoLink);
    ASSERT_EQ(FFReadInfo(ToUtf16(videoLink).c_str(), &info), 0);
    EXPECT_EQ(info.Width, 8);
    Reader reader = Open(videoLink);
    ASSERT_NE(reader, nullptr);
    // 8x6 is the size of the suite video.
    EXPECT_FALSE(FrameBytes(reader.get(), 8, 6, nullptr).empty());
}

TEST_F(FrameSourceFiles, TheReadersOnlyDescriptorIsCloseOnExec) {
    Reader reader = Open(*video_);
    ASSERT_NE(reader, nullptr);
    // Exactly one descriptor reported on the video means the reader holds a single one. FD_CLOEXEC
    // on it keeps it out of programs the process executes later.
    const std::vector<int> descriptors = DescriptorsOf(*video_);
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_NE(::fcntl(descriptors[0], F_GETFD) & FD_CLOEXEC, 0);
    // Once the reader is released, no descriptor on the video may remain.
    reader.reset();
    EXPECT_TRUE(DescriptorsOf(*video_).empty());
}

TEST_F(FrameSourceFiles, FilesThatAContainerNamesAreNotOpened) {
    // A playlist and a concat list that name the test video: the frame
    // source reads the list, never the video it names.
    const std::string playlist = ScratchPath("list.m3u8");
    // The HLS playlist names the suite video as its only segment.
    const std::string hls = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + *video_ +
                            "\n#EXT-X-ENDLIST\n";
    ASSERT_TRUE(WriteBytes(playlist, std::vector<uint8_t>(hls.begin(), hls.end())));
    const std::string concat = ScratchPath("list.ffconcat");
    // The ffconcat list has a single file entry naming the suite video.
    const std::string list = "ffconcat version 1.0\nfile '" + *video_ + "'\n";
    ASSERT_TRUE(WriteBytes(concat, std::vector<uint8_t>(list.begin(), list.end())));

    for (const std::string &path : {playlist, concat}) {
        SCOPED_TRACE(path);
        FrameSourceInfo info = {};
        // The status is ignored. Refusing the list and reading it as a file without video both
        // pass, as long as no video stream is reported.
        FFReadInfo(ToUtf16(path).c_str(), &info);
        EXPECT_EQ(info.VideoStreamCount, 0);
        Reader reader = Open(path);
        // Opening may fail. If it succeeds, the reader must have no frame and must not have opened
        // the named video.
        if (reader != nullptr) {
            EXPECT_EQ(FFReaderPeekFrame(reader.get()), 0);
            EXPECT_TRUE(DescriptorsOf(*video_).empty());
        }
    }
}

TEST_F(FrameSourceFiles, PeekWaitsForAFrameWithoutTakingIt) {
    // plain only takes frames, while peeked is peeked before every take. A peek that consumed or
    // altered a frame would show up as a mismatch between the two.
    Reader plain = Open(*video_);
    Reader peeked = Open(*video_);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(peeked, nullptr);
    int frames = 0;
    while (true) {
        // Asked twice, the reader still holds the one frame.
        const int32_t waiting = FFReaderPeekFrame(peeked.get());
        // A peek must not move past the frame it is waiting on.
        EXPECT_EQ(FFReaderPeekFrame(peeked.get()), waiting);
        int64_t plainTime = -1;
        int64_t peekedTime = -1;
        const std::vector<uint8_t> expected = FrameBytes(plain.get(), 8, 6, &plainTime);
        const std::vector<uint8_t> actual = FrameBytes(peeked.get(), 8, 6, &peekedTime);
        // A peek is nonzero exactly when a frame is waiting, so it must agree with whether the
        // plain reader got one.
        EXPECT_EQ(waiting != 0, !expected.empty());
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(peekedTime, plainTime);
        if (expected.empty()) break;
        ++frames;
    }
    // These are the six frames written in SetUpTestSuite. After end of stream, and for a null
    // reader, a peek reports 0.
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(FFReaderPeekFrame(peeked.get()), 0);
    EXPECT_EQ(FFReaderPeekFrame(nullptr), 0);
}

TEST_F(FrameSourceFiles, RestartGivesTheSameFramesFromTheStart) {
    Reader reader = Open(*video_);
    ASSERT_NE(reader, nullptr);
    std::vector<std::vector<uint8_t>> first;
    std::vector<int64_t> firstTimes;
    while (true) {
        int64_t time = 0;
        std::vector<uint8_t> frame = FrameBytes(reader.get(), 8, 6, &time);
        if (frame.empty()) break;
        first.push_back(std::move(frame));
        firstTimes.push_back(time);
        // After four frames the reader restarts. The error count must still be 0, and a return of
        // 0 means the restart succeeded.
        if (first.size() == 4) {
            // Halfway: start again.
            EXPECT_EQ(FFReaderDecodeErrors(reader.get()), 0);
            ASSERT_EQ(FFReaderRestartExact(reader.get()), 0);
            break;
        }
    }
    std::vector<std::vector<uint8_t>> again;
    std::vector<int64_t> againTimes;
    while (true) {
        int64_t time = 0;
        std::vector<uint8_t> frame = FrameBytes(reader.get(), 8, 6, &time);
        if (frame.empty()) break;
        again.push_back(std::move(frame));
        againTimes.push_back(time);
    }
    // After the restart all six frames come back from the first. The first four must match the
    // earlier ones in bytes and in time.
    ASSERT_EQ(again.size(), 6u);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i], first[i]) << "frame " << i;
        EXPECT_EQ(againTimes[i], firstTimes[i]) << "frame " << i;
    }
    EXPECT_EQ(FFReaderDecodeErrors(reader.get()), 0);
    // A null reader makes restart return nonzero and the error count 0.
    EXPECT_NE(FFReaderRestartExact(nullptr), 0);
    EXPECT_EQ(FFReaderDecodeErrors(nullptr), 0);
}

TEST_F(FrameSourceFiles, RestartRefusesAFileRewrittenInPlace) {
    const std::string path = ScratchPath("rewritten.mkv");
    // Working on a copy keeps the rewrite below away from the suite video that the other tests
    // share.
    std::filesystem::copy_file(*video_, path);
    Reader reader = Open(path);
    ASSERT_NE(reader, nullptr);
    // Same file, same descriptor, other bytes.
    std::vector<BgrImage> other = {PatternImage(16, 12, 3)};
    const std::string bigger = ScratchPath("bigger.mkv");
    ASSERT_TRUE(WriteVideo(bigger, other));
    const std::vector<uint8_t> bytes = ReadBytes(bigger);
    {
        // "r+b" writes from offset 0 without truncating or replacing the file, so the reader's
        // open descriptor sees the new bytes.
        std::FILE *file = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    // Restart must notice the changed content and fail, and afterwards no frame can be taken or
    // peeked.
    EXPECT_NE(FFReaderRestartExact(reader.get()), 0);
    EXPECT_TRUE(FrameBytes(reader.get(), 8, 6, nullptr).empty());
    EXPECT_EQ(FFReaderPeekFrame(reader.get()), 0);
}

}  // namespace

// The debug bitmap is written only into a regular file, following links: a
// FIFO (held at its other end or not, named directly or through a link), a
// device or a directory in its place is left alone at once, so that an
// extraction that writes the bitmap never blocks on it. Each write runs in a
// child process with an alarm, so that one that blocks fails here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extraction/debug_bitmap.h"
#include "support/child_call.h"
#include "support/files.h"

using namespace uxqtest;

namespace {

// More pixel bytes than a pipe holds, so that a write into a FIFO that
// nobody reads would wait.
constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 150;

struct Done {
    bool returned;
};

std::vector<uint8_t> Frame() {
    return std::vector<uint8_t>(static_cast<size_t>(kWidth) * 3 * kHeight, 0x5A);
}

ChildOutcome<Done> WriteInChild(const std::string &path) {
    const std::vector<uint8_t> frame = Frame();
    return RunInChild<Done>([&] {
        uxq::WriteDebugBitmap(path.c_str(), frame.data(), kWidth, kHeight, kWidth * 3);
        return Done{true};
    });
}

size_t Drain(int fd) {
    size_t total = 0;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return total;
        total += static_cast<size_t>(got);
    }
}

TEST(DebugBitmapTarget, WhatIsNotARegularFileIsLeftAloneAtOnce) {
    const std::string fifo = ScratchPath("bitmap-alone.fifo");
    const std::string heldFifo = ScratchPath("bitmap-held.fifo");
    const std::string link = ScratchPath("bitmap-link-to-fifo.bmp");
    const std::string directory = ScratchPath("bitmap-directory");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(heldFifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    // Both ends held here: an open for writing never waits, and what the
    // write sends can be read back.
    const int held = ::open(heldFifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);

    struct Case {
        const char *kind;
        std::string path;
    };
    const Case cases[] = {{"FIFO that nobody holds", fifo},
                          {"FIFO held open at its other end", heldFifo},
                          {"link to a FIFO", link},
                          {"/dev/null", "/dev/null"},
                          {"directory", directory}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        struct stat before;
        ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
        const ChildOutcome<Done> outcome = WriteInChild(c.path);
        EXPECT_TRUE(outcome.reported) << outcome.ending;
        EXPECT_EQ(Drain(held), 0u) << "the bitmap was written into the FIFO";
        struct stat after;
        ASSERT_EQ(::stat(c.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    }
    ::close(held);
}

TEST(DebugBitmapTarget, ALinkToARegularFileIsWrittenThrough) {
    const std::string target = ScratchPath("bitmap-target.bmp");
    const std::string link = ScratchPath("bitmap-link.bmp");
    ASSERT_TRUE(WriteBytes(target, {1, 2, 3}));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const ChildOutcome<Done> outcome = WriteInChild(link);
    ASSERT_TRUE(outcome.reported) << outcome.ending;
    const std::vector<uint8_t> bytes = ReadBytes(target);
    ASSERT_EQ(bytes.size(), 54u + Frame().size());
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(bytes[54], 0x5A);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace

// OpenRegularFile opens regular files only, following links, in every mode
// the library uses: anything else is refused at once, without waiting for a
// peer, and without being written. Each open runs in a child with an alarm.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "support/child_call.h"
#include "support/files.h"

using namespace uxqtest;

namespace {

struct Opened {
    bool file;  // a stream came back
};

ChildOutcome<Opened> OpenInChild(const std::string &path, const char *mode) {
    return RunInChild<Opened>([&] {
        std::FILE *file = uxq::OpenRegularFile(path.c_str(), mode);
        if (file != nullptr) std::fclose(file);
        return Opened{file != nullptr};
    });
}

const char *const kModes[] = {"rb", "wb", "ab", "r+b", "w+b", "a+b", "r", "w"};

TEST(OpenRegularFile, RefusesWhatIsNotARegularFileInEveryMode) {
    const std::string fifo = ScratchPath("open-regular.fifo");
    const std::string link = ScratchPath("open-regular-link-to-fifo");
    const std::string directory = ScratchPath("open-regular-directory");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    for (const char *path : {fifo.c_str(), link.c_str(), directory.c_str(), "/dev/null",
                             "/dev/zero", "/dev/urandom"}) {
        for (const char *mode : kModes) {
            SCOPED_TRACE(std::string(path) + " " + mode);
            const ChildOutcome<Opened> outcome = OpenInChild(path, mode);
            ASSERT_TRUE(outcome.reported) << outcome.ending;
            EXPECT_FALSE(outcome.report.file);
        }
    }
}

TEST(OpenRegularFile, OpensARegularFileAndALinkToOneInEveryMode) {
    const std::string target = ScratchPath("open-regular-target.bin");
    const std::string link = ScratchPath("open-regular-link");
    ASSERT_TRUE(WriteBytes(target, {1, 2, 3}));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    for (const std::string &path : {target, link}) {
        for (const char *mode : kModes) {
            SCOPED_TRACE(path + " " + mode);
            std::FILE *file = uxq::OpenRegularFile(path.c_str(), mode);
            ASSERT_NE(file, nullptr);
            // The stream blocks again: O_NONBLOCK is not left on it.
            EXPECT_EQ(::fcntl(fileno(file), F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(fileno(file), F_GETFD) & FD_CLOEXEC, 0);
            std::fclose(file);
        }
    }
    // "w" created a file where there was none, through nothing but the name.
    const std::string fresh = ScratchPath("open-regular-fresh.bin");
    std::FILE *file = uxq::OpenRegularFile(fresh.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(FileExists(fresh));
}

TEST(OpenRegularFile, RefusesOtherModesAndNoName) {
    const std::string target = ScratchPath("open-regular-modes.bin");
    ASSERT_TRUE(WriteBytes(target, {1}));
    for (const char *mode : {"", "x", "rq", "wx"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(uxq::OpenRegularFile(target.c_str(), mode), nullptr);
    }
    EXPECT_EQ(uxq::OpenRegularFile("", "rb"), nullptr);
    EXPECT_EQ(uxq::OpenRegularFile(nullptr, "rb"), nullptr);
    EXPECT_EQ(ReadBytes(target).size(), 1u);
}

}  // namespace

// Files that the library opens are close-on-exec: a host that starts child
// processes does not hand them the library's descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/platform.h"

extern char **environ;

namespace {

// Whether a child process started now (by exec) holds descriptor `fd`.
bool ChildHasDescriptor(int fd) {
    std::string command = "[ -e /proc/self/fd/" + std::to_string(fd) + " ]";
    char sh[] = "/bin/sh";
    char c[] = "-c";
    char *argv[] = {sh, c, command.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) {
        ADD_FAILURE() << "cannot start /bin/sh";
        return true;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return true;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(OpenFileUtf16, OpensCloseOnExecInEveryMode) {
    const std::string name = "platform-cloexec-" + std::to_string(::getpid()) + ".bin";
    const std::u16string wide(name.begin(), name.end());
    std::FILE *seed = std::fopen(name.c_str(), "wb");
    ASSERT_NE(seed, nullptr);
    std::fclose(seed);
    for (const char *mode : {"rb", "wb", "ab", "r+b", "w+b"}) {
        SCOPED_TRACE(mode);
        std::FILE *file = uxq::OpenFileUtf16(wide.c_str(), mode);
        ASSERT_NE(file, nullptr);
        const int fd = fileno(file);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_FALSE(ChildHasDescriptor(fd));
        std::fclose(file);
    }
    std::remove(name.c_str());
}

TEST(OpenFileUtf16, ChildCheckSeesAnInheritedDescriptor) {
    // The check above would pass for nothing if a child never saw any
    // descriptor: one opened without close-on-exec is inherited.
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ChildHasDescriptor(fd));
    ::close(fd);
}

}  // namespace

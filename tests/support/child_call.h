// Runs a call that might block in a forked child with an alarm, so that a
// call which hangs fails its test at once instead of holding up the suite.
// The child hands back a small plain report through a pipe.
#ifndef UXQ_TESTS_SUPPORT_CHILD_CALL_H
#define UXQ_TESTS_SUPPORT_CHILD_CALL_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

namespace uxqtest {

// Seconds a child may take before its alarm ends it.
constexpr unsigned kChildCallSeconds = 10;

template <typename Report>
struct ChildOutcome {
    bool reported = false;  // the call returned and its report arrived
    std::string ending;     // how the child ended when it did not report
    Report report{};
};

// Runs `call` (returning a trivially copyable Report) in a child process
// with an alarm of kChildCallSeconds. The child ends with _exit, so nothing
// of the parent's (files, atexit handlers, test state) is run or flushed.
template <typename Report, typename Call>
ChildOutcome<Report> RunInChild(Call call) {
    static_assert(std::is_trivially_copyable<Report>::value, "the report crosses a pipe");
    ChildOutcome<Report> outcome;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        outcome.ending = "pipe2 failed";
        return outcome;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        outcome.ending = "fork failed";
        return outcome;
    }
    if (pid == 0) {
        ::close(channel[0]);
        ::signal(SIGALRM, SIG_DFL);
        ::signal(SIGPIPE, SIG_IGN);
        ::alarm(kChildCallSeconds);
        const Report report = call();
        const char *bytes = reinterpret_cast<const char *>(&report);
        size_t done = 0;
        while (done < sizeof report) {
            const ssize_t wrote = ::write(channel[1], bytes + done, sizeof report - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) ::_exit(3);
            done += static_cast<size_t>(wrote);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    char *bytes = reinterpret_cast<char *>(&outcome.report);
    size_t got = 0;
    while (got < sizeof outcome.report) {
        const ssize_t count = ::read(channel[0], bytes + got, sizeof outcome.report - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;  // the child ended without a whole report
        got += static_cast<size_t>(count);
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.reported = got == sizeof outcome.report && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!outcome.reported) {
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
            outcome.ending = "still blocked after " + std::to_string(kChildCallSeconds) + " s";
        } else if (WIFSIGNALED(status)) {
            outcome.ending = std::string("ended by signal ") + ::strsignal(WTERMSIG(status));
        } else {
            outcome.ending = "exited with status " + std::to_string(WEXITSTATUS(status));
        }
    }
    return outcome;
}

}  // namespace uxqtest

#endif

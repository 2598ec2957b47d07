// Runs programs as child processes and collects what they print on standard
// output, several at once: for the tests that compare separate runs of the
// same extraction or measure one process's memory.
#ifndef UXQ_TESTS_SUPPORT_CHILD_PROCESS_H
#define UXQ_TESTS_SUPPORT_CHILD_PROCESS_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char **environ;

namespace uxqtest {

struct ChildResult {
    bool started = false;
    int exitStatus = -1;  // the exit status when the child exited, else -1
    int signal = 0;       // the signal that ended it, else 0
    std::string output;   // its standard output
};

// Starts every command at once (standard error to /dev/null, no standard
// input), then reads their outputs and waits for all of them.
inline std::vector<ChildResult> RunConcurrently(const std::vector<std::vector<std::string>> &commands) {
    struct Running {
        pid_t pid = -1;
        int readEnd = -1;
    };
    std::vector<Running> running(commands.size());
    std::vector<ChildResult> results(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) continue;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = commands[i];
        std::vector<char *> argv;
        for (std::string &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        if (spawned != 0) {
            ::close(pipeEnds[0]);
            continue;
        }
        running[i] = {pid, pipeEnds[0]};
        results[i].started = true;
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        if (!results[i].started) continue;
        char chunk[4096];
        while (true) {
            const ssize_t got = ::read(running[i].readEnd, chunk, sizeof chunk);
            if (got > 0) {
                results[i].output.append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(running[i].readEnd);
        int status = 0;
        while (::waitpid(running[i].pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) results[i].exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) results[i].signal = WTERMSIG(status);
    }
    return results;
}

}  // namespace uxqtest

#endif

// Looks at the descriptor of a stdio stream while the library holds it: the
// test program that compiles support/stream_watch.cpp wraps fread and
// fwrite, and each call on a stream whose descriptor refers to the watched
// file records that descriptor's flags (F_GETFD) before the real function
// runs. Streams on other files pass through untouched.
#ifndef UXQ_TESTS_SUPPORT_STREAM_WATCH_H
#define UXQ_TESTS_SUPPORT_STREAM_WATCH_H

#include <string>

namespace uxqtest {

// Watches the file at `path` (it need not exist yet) from construction to
// destruction. One watch at a time, on the thread that makes the calls.
class StreamWatch {
public:
    explicit StreamWatch(const std::string &path);
    ~StreamWatch();
    StreamWatch(const StreamWatch &) = delete;
    StreamWatch &operator=(const StreamWatch &) = delete;

    // Calls of fread or fwrite seen on a stream of the watched file.
    int Calls() const;
    // The descriptor flags seen at the first such call; -1 before any.
    int FirstFlags() const;
    // Whether every such call saw FD_CLOEXEC set.
    bool AlwaysCloseOnExec() const;
};

}  // namespace uxqtest

#endif

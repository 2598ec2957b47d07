/*
 * Counts fread and fwrite calls on streams of one watched file and records its descriptor flags at
 * each. The constructor resets the shared counters before switching watching on, and each wrapper
 * passes its stream to Look before calling the C library function it finds through dlsym.
 */
#include "support/stream_watch.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace uxqtest {

namespace {

char watchedPath[4096];
std::atomic<bool> watching{false};
std::atomic<int> calls{0};
std::atomic<int> firstFlags{-1};
std::atomic<bool> alwaysCloseOnExec{true};

void Look(std::FILE *stream) {
    if (stream == nullptr || !watching.load(std::memory_order_acquire)) return;
    const int fd = ::fileno(stream);
    struct stat held;
    struct stat watched;
    // The watched path is stat'ed on every call because the file may only appear after the watch
    // begins; matching on device and inode then finds the stream whatever name the library opened
    // it by.
    if (fd < 0 || ::fstat(fd, &held) != 0 || ::stat(watchedPath, &watched) != 0) return;
    if (held.st_dev != watched.st_dev || held.st_ino != watched.st_ino) return;
    const int flags = ::fcntl(fd, F_GETFD);
    // fetch_add returns the old count, so only the first matching call stores its flags; a failed
    // fcntl (-1) counts as close-on-exec not set.
    if (calls.fetch_add(1) == 0) firstFlags.store(flags);
    if (flags < 0 || (flags & FD_CLOEXEC) == 0) alwaysCloseOnExec.store(false);
}

template <typename Function>
Function Next(const char *name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

StreamWatch::StreamWatch(const std::string &path) {
    std::snprintf(watchedPath, sizeof watchedPath, "%s", path.c_str());
    calls.store(0);
    firstFlags.store(-1);
    alwaysCloseOnExec.store(true);
    // The release store pairs with Look's acquire load, so a call that sees watching on also sees
    // the new path and the reset counters.
    watching.store(true, std::memory_order_release);
}

StreamWatch::~StreamWatch() { watching.store(false, std::memory_order_release); }

int StreamWatch::Calls() const { return calls.load(); }
int StreamWatch::FirstFlags() const { return firstFlags.load(); }
bool StreamWatch::AlwaysCloseOnExec() const { return alwaysCloseOnExec.load(); }

}  // namespace uxqtest

// The wrappers: the program's own definitions come before the C library's,
// so every call of fread and fwrite in the program, the library's code
// linked into it included, passes here first.
extern "C" size_t fwrite(const void *data, size_t size, size_t count, FILE *stream) {
    using Fwrite = size_t (*)(const void *, size_t, size_t, FILE *);
    static const Fwrite real = uxqtest::Next<Fwrite>("fwrite");
    uxqtest::Look(stream);
    return real(data, size, count, stream);
}

extern "C" size_t fread(void *data, size_t size, size_t count, FILE *stream) {
    using Fread = size_t (*)(void *, size_t, size_t, FILE *);
    static const Fread real = uxqtest::Next<Fread>("fread");
    uxqtest::Look(stream);
    return real(data, size, count, stream);
}

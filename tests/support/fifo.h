// Named pipes for tests that must see a file between two opens, or hold a
// call of the library inside an open file: a server that hands one content
// to each opener in turn, and a look at the process's own descriptors.
#ifndef UXQ_TESTS_SUPPORT_FIFO_H
#define UXQ_TESTS_SUPPORT_FIFO_H

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace uxqtest {

// The descriptors of this process that refer to the file at `path` (the
// same device and inode), found through /proc/self/fd.
inline std::vector<int> DescriptorsOf(const std::string &path) {
    std::vector<int> found;
    struct stat target;
    if (::stat(path.c_str(), &target) != 0) return found;
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return found;
    const int own = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own) continue;
        struct stat st;
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (::stat(link.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino) {
            found.push_back(static_cast<int>(fd));
        }
    }
    ::closedir(dir);
    return found;
}

// Serves `contents` through the FIFO at `path`, one to each opener in
// turn: it waits for a reader and its descriptor, writes the bytes (as many
// as the reader takes before it closes), closes its end, and waits until no
// descriptor of the process refers to the FIFO before it serves the next,
// so that no opener ever sees the bytes meant for another. Once the list is done, each
// further opener gets an empty file at once, so a call that opens more
// often than expected fails instead of hanging.
class FifoServer {
public:
    FifoServer(std::string path, std::vector<std::vector<uint8_t>> contents)
        : path_(std::move(path)), contents_(std::move(contents)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~FifoServer() {
        stop_ = true;
        // A reader of our own releases a writer's open that still waits.
        const int unblock = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        thread_.join();
        if (unblock >= 0) ::close(unblock);
    }
    FifoServer(const FifoServer &) = delete;
    FifoServer &operator=(const FifoServer &) = delete;

    // Openers that got one of the contents, whole or in part.
    int Served() const { return served_; }

private:
    void Run() {
        // A reader that closes early gives EPIPE; the signal stays with
        // this thread, blocked.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (size_t next = 0; !stop_;) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Both opens return together, but the reader's descriptor may
            // show a moment later: wait for it, so that its going away
            // below is not mistaken for what came before it.
            while (!stop_ && DescriptorsOf(path_).size() < 2) ::usleep(200);
            if (stop_) {
                ::close(fd);
                return;
            }
            if (next < contents_.size()) {
                Write(fd, contents_[next++]);
                ++served_;
            }
            ::close(fd);
            while (!stop_ && !DescriptorsOf(path_).empty()) ::usleep(200);
        }
    }

    static void Write(int fd, const std::vector<uint8_t> &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return;  // the reader has gone
            done += static_cast<size_t>(wrote);
        }
    }

    std::string path_;
    std::vector<std::vector<uint8_t>> contents_;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
};

// The descriptor flags (F_GETFD) of the descriptor other than `own` that
// refers to the file at `path`; -1 when none shows within five seconds.
inline int PeerDescriptorFlags(const std::string &path, int own) {
    for (int attempt = 0; attempt < 5000; ++attempt) {
        for (int fd : DescriptorsOf(path)) {
            if (fd != own) return ::fcntl(fd, F_GETFD);
        }
        ::usleep(1000);
    }
    return -1;
}

// Runs `write` (a call that writes the FIFO at `path`) on a thread of its
// own while this thread reads the FIFO to its end into `bytes`. Returns the
// descriptor flags of the call's descriptor, taken while the call holds it
// open: give it more to write than a pipe buffers (64 KiB), so that it waits.
template <typename Call>
int DescriptorFlagsWhileWriting(const std::string &path, Call write, std::vector<uint8_t> &bytes) {
    std::thread writer(write);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the call's open
    const int flags = fd >= 0 ? PeerDescriptorFlags(path, fd) : -1;
    bytes.clear();
    uint8_t chunk[65536];
    ssize_t got = 0;
    while (fd >= 0 && ((got = ::read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))) {
        if (got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (fd >= 0) ::close(fd);
    writer.join();
    return flags;
}

// Runs `read` (a call that reads the FIFO at `path`) on a thread of its own
// while this thread writes `bytes` into the FIFO. Returns the descriptor
// flags of the call's descriptor, taken while the call waits for the bytes.
template <typename Call>
int DescriptorFlagsWhileReading(const std::string &path, Call read,
                                const std::vector<uint8_t> &bytes) {
    // A call that stops reading early gives EPIPE here, not the end of the test.
    ::signal(SIGPIPE, SIG_IGN);
    std::thread reader(read);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the call's open
    const int flags = fd >= 0 ? PeerDescriptorFlags(path, fd) : -1;
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    if (fd >= 0) ::close(fd);
    reader.join();
    return flags;
}

}  // namespace uxqtest

#endif

// A host that starts child processes while other threads call the library:
// no child may inherit a descriptor of a file the library opened. Threads
// read a video's stream information, make both fingerprints of it, and save
// and load a fingerprint file, each in a loop, while this thread starts
// children with posix_spawn. Each child is a probe (descriptor_probe.c) that
// counts its descriptors referring to the video or the fingerprint file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/test_video.h"
#include "uxq.h"

extern char **environ;

using namespace uxqtest;

namespace {

constexpr int kChildren = 3000;
constexpr size_t kChildrenAtOnce = 8;

// Starts the probe with the given files; 0 when it could not start.
pid_t StartProbe(const std::vector<std::string> &files) {
    std::vector<std::string> args = {UXQ_DESCRIPTOR_PROBE};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, UXQ_DESCRIPTOR_PROBE, nullptr, nullptr, argv.data(), environ) != 0) {
        return 0;
    }
    return pid;
}

// Waits for a probe and returns its answer: the number of descriptors it
// held on the files, or -1 when it did not run to its end.
int ProbeAnswer(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

int ProbeChild(const std::vector<std::string> &files) {
    const pid_t pid = StartProbe(files);
    return pid == 0 ? -1 : ProbeAnswer(pid);
}

// A short lossless video: many opens per second.
std::string TestVideo() {
    std::vector<BgrImage> frames;
    for (int k = 0; k < 10; ++k) frames.push_back(PatternImage(64, 48, static_cast<uint32_t>(k + 1)));
    const std::string path = ScratchPath("spawning-host.mkv");
    return WriteVideo(path, frames) ? path : std::string();
}

// Standard output goes to /dev/null while it lives: the search extraction
// prints progress lines on every run of the loop.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int saved_ = -1;
};

TEST(SpawningHost, ProbeSeesAnInheritedDescriptor) {
    // The test below would pass for nothing if the probe never saw a
    // descriptor: one opened without close-on-exec is inherited.
    const std::string path = ScratchPath("inheritable.bin");
    ASSERT_TRUE(WriteBytes(path, {1, 2, 3}));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ProbeChild({path}), 1);
    ::close(fd);
    EXPECT_EQ(ProbeChild({path}), 0);
}

TEST(SpawningHost, NoChildInheritsADescriptorOfTheLibrary) {
    const std::string video = TestVideo();
    ASSERT_FALSE(video.empty()) << "ffmpeg could not write the test video";
    const std::string fingerprintFile = ScratchPath("spawning-host.uxq");
    const std::u16string wideVideo = ToUtf16(video);
    const std::u16string wideFingerprint = ToUtf16(fingerprintFile);
    // The file exists before the first child looks for it.
    UXQFingerPrint saved;
    std::memset(&saved, 0, sizeof saved);
    ASSERT_EQ(UXQFingerprintSave(&saved, wideFingerprint.c_str()), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
    auto loop = [&](auto call) {
        return std::thread([&, call] {
            while (!stop.load()) {
                if (!call()) failures.fetch_add(1);
                calls.fetch_add(1);
            }
        });
    };

    int started = 0;
    int holding = 0;
    int maxHeld = 0;
    {
        QuietStdout quiet;
        std::vector<std::thread> threads;
        threads.push_back(loop([&] {
            UXQFingerprintSource source;
            std::memset(&source, 0, sizeof source);
            return UXQFillSource(wideVideo.c_str(), &source) == 0 && source.StopTime > 0;
        }));
        threads.push_back(loop([&] {
            UXQFingerPrint fingerprint;
            std::memset(&fingerprint, 0, sizeof fingerprint);
            const bool ok = UXQSearch_GetFingerprintForVideoFile(SourceFor(video, 0, 1000),
                                                                 &fingerprint) == nullptr;
            std::free(fingerprint.Data);
            return ok;
        }));
        threads.push_back(loop([&] {
            UXQFingerPrint fingerprint;
            std::memset(&fingerprint, 0, sizeof fingerprint);
            const bool ok = UXQCompare_GetFingerprintForVideoFile(SourceFor(video, 0, 1000),
                                                                  &fingerprint) == nullptr;
            std::free(fingerprint.Data);
            return ok;
        }));
        threads.push_back(loop([&] {
            std::vector<int32_t> payload(28 * 10, 7);
            UXQFingerPrint record;
            std::memset(&record, 0, sizeof record);
            record.Data = payload.data();
            record.DataSize = static_cast<int32_t>(payload.size() * 4);
            UXQFingerPrint back;
            std::memset(&back, 0, sizeof back);
            const bool ok = UXQFingerprintSave(&record, wideFingerprint.c_str()) == 0 &&
                            UXQFingerprintLoad(&back, wideFingerprint.c_str()) == 0 &&
                            back.DataSize == record.DataSize;
            std::free(back.Data);
            return ok;
        }));

        // A few children at a time, the oldest waited for first, as a busy
        // host would have them.
        const std::vector<std::string> files = {video, fingerprintFile};
        std::deque<pid_t> running;
        int answered = 0;
        auto answer = [&] {
            const int held = ProbeAnswer(running.front());
            running.pop_front();
            if (held < 0) return;
            ++answered;
            if (held > 0) ++holding;
            if (held > maxHeld) maxHeld = held;
        };
        for (int i = 0; i < kChildren; ++i) {
            if (running.size() == kChildrenAtOnce) answer();
            const pid_t pid = StartProbe(files);
            if (pid == 0) break;
            ++started;
            running.push_back(pid);
        }
        while (!running.empty()) answer();
        EXPECT_EQ(answered, started) << "a probe did not run to its end";
        stop.store(true);
        for (std::thread &thread : threads) thread.join();
    }

    EXPECT_EQ(started, kChildren) << "a probe could not be started";
    EXPECT_EQ(holding, 0) << holding << " of " << started
                          << " children inherited a descriptor of the library's files (up to "
                          << maxHeld << " at once)";
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(failures.load(), 0) << "of " << calls.load() << " calls";
}

}  // namespace

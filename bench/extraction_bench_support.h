// Helpers of the extraction benchmarks: test videos made with the ffmpeg
// command when a benchmark first asks for them, and standard output sent
// nowhere while the library prints its progress lines.
#ifndef UXQ_BENCH_EXTRACTION_BENCH_SUPPORT_H
#define UXQ_BENCH_EXTRACTION_BENCH_SUPPORT_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace uxqbench {

constexpr int kFrames = 100;

// Videos of FFmpeg's moving test source, made once and removed at exit.
class BenchVideos {
public:
    BenchVideos() {
        char pattern[] = "/tmp/uxq_extraction_bench_XXXXXX";
        if (mkdtemp(pattern) != nullptr) directory_ = pattern;
    }
    ~BenchVideos() {
        std::error_code ignored;
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    }
    BenchVideos(const BenchVideos &) = delete;
    BenchVideos &operator=(const BenchVideos &) = delete;

    // `frames` frames at 25 fps of the given size ("320x240") and codec;
    // empty when ffmpeg failed.
    std::u16string Get(const std::string &size, const std::string &codec, int frames = kFrames) {
        const std::string path =
            directory_ + "/" + size + "_" + codec + "_" + std::to_string(frames) + ".mkv";
        if (!std::filesystem::exists(path)) {
            const std::string command =
                "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                ":rate=25 -frames:v " + std::to_string(frames) + " -c:v " + codec + " " + path;
            if (std::system(command.c_str()) != 0) return {};
        }
        return std::u16string(path.begin(), path.end());
    }

    // A file named `name` in the benchmark's directory, made once by
    // `ffmpeg -hide_banner -nostdin -loglevel error -y <arguments> <path>`;
    // empty when ffmpeg failed.
    std::string Make(const std::string &name, const std::string &arguments) {
        const std::string path = directory_ + "/" + name;
        if (!std::filesystem::exists(path)) {
            const std::string command = "ffmpeg -hide_banner -nostdin -loglevel error -y " +
                                        arguments + " " + path;
            if (std::system(command.c_str()) != 0) return {};
        }
        return path;
    }

private:
    std::string directory_;
};

inline BenchVideos &Videos() {
    static BenchVideos videos;
    return videos;
}

// Sends standard output to /dev/null for the scope's lifetime.
class SilencedStdout {
public:
    SilencedStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        null_ = open("/dev/null", O_WRONLY);
        if (null_ >= 0) dup2(null_, 1);
    }
    ~SilencedStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
        if (null_ >= 0) close(null_);
    }
    SilencedStdout(const SilencedStdout &) = delete;
    SilencedStdout &operator=(const SilencedStdout &) = delete;

private:
    int saved_ = -1;
    int null_ = -1;
};

}  // namespace uxqbench

#endif

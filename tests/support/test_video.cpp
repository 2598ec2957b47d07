/*
 * Builds test pictures and turns them into files. For a video, the frames are joined into a raw
 * BGR side file, which ffmpeg (spawned and then awaited) encodes into FFV1 Matroska or raw NUT;
 * the side file is removed afterwards. WriteWav writes a silent PCM file directly, and SourceFor
 * fills a zeroed source record.
 */
#include "support/test_video.h"

#include "support/files.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace uxqtest {

namespace {

void PutLe(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

BgrImage PatternImage(int width, int height, uint32_t seed) {
    BgrImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height * 3);
    // The state advances once per pixel, so the noise depends only on the seed and the pixel's
    // place in scan order.
    uint32_t state = seed * 2654435761u + 12345u;
    // A brightness slope that moves with the seed, plus noise, so that the
    // quadrant shares change from picture to picture.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t *p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
            // Each channel is a slope below 200 plus noise from different state bits: at most 199
            // + 15 = 214 for blue and green and 199 + 31 = 230 for red, so no value wraps past
            // 255.
            p[0] = static_cast<uint8_t>((x * 7 + seed * 13) % 200 + (state >> 28));
            p[1] = static_cast<uint8_t>((y * 11 + seed * 29) % 200 + ((state >> 20) & 15));
            p[2] = static_cast<uint8_t>(((x + y) * 5 + seed * 41) % 200 + ((state >> 12) & 31));
        }
    }
    return image;
}

BgrImage SolidImage(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
    BgrImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < image.pixels.size(); i += 3) {
        image.pixels[i] = blue;
        image.pixels[i + 1] = green;
        image.pixels[i + 2] = red;
    }
    return image;
}

bool RunFfmpeg(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                                    "-y"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for ffmpeg, and the strings in all, which back argv, stay alive
    // through the spawn.
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // A wait cut short by a signal is retried; any other wait failure, a kill by a signal or a
    // nonzero exit status gives false.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteVideo(const std::string &path, const std::vector<BgrImage> &frames,
                const VideoOptions &options) {
    // The raw input declares one -s size, so every frame must match the first; an empty list or a
    // size mismatch gives false before anything is written.
    if (frames.empty()) return false;
    const int width = frames[0].width;
    const int height = frames[0].height;
    std::vector<uint8_t> raw;
    for (const BgrImage &frame : frames) {
        if (frame.width != width || frame.height != height) return false;
        raw.insert(raw.end(), frame.pixels.begin(), frame.pixels.end());
    }
    const std::string rawPath = path + ".bgr";
    if (!WriteBytes(rawPath, raw)) return false;

    const std::string rate = std::to_string(options.rateNum) + "/" + std::to_string(options.rateDen);
    std::vector<std::string> args = {"-f", "rawvideo", "-pix_fmt", "bgr24",
                                     "-s", std::to_string(width) + "x" + std::to_string(height),
                                     "-framerate", rate, "-i", rawPath};
    // Each -map 0:v adds another copy of the single input video stream to the output; with zero,
    // no -map is given and ffmpeg chooses the streams itself.
    for (int i = 0; i < options.videoStreams; ++i) {
        args.push_back("-map");
        args.push_back("0:v");
    }
    if (options.format == VideoFormat::Ffv1Matroska) {
        args.insert(args.end(), {"-c:v", "ffv1", "-pix_fmt", "bgr0", "-f", "matroska"});
    } else {
        args.insert(args.end(), {"-c:v", "rawvideo", "-pix_fmt", "bgr24", "-f", "nut"});
    }
    // The extra arguments sit after the codec choice and before the output path, so ffmpeg applies
    // them to the output.
    args.insert(args.end(), options.extraOutputArgs.begin(), options.extraOutputArgs.end());
    args.push_back(path);
    const bool ok = RunFfmpeg(args);
    // The side file is removed whether or not ffmpeg succeeded.
    std::remove(rawPath.c_str());
    return ok;
}

bool WriteWav(const std::string &path, int milliseconds) {
    const uint32_t rate = 8000;
    // The audio is 8000 Hz, mono, 16-bit: 500 ms gives 4000 samples and 8000 data bytes, and the
    // RIFF size field holds 36 + 8000 = 8036, the header after that field plus the data.
    const uint32_t samples = rate * static_cast<uint32_t>(milliseconds) / 1000;
    const uint32_t dataBytes = samples * 2;
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    PutLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);         // PCM
    PutLe(out, 1, 2);         // mono
    PutLe(out, rate, 4);
    PutLe(out, rate * 2, 4);  // bytes per second
    PutLe(out, 2, 2);         // block align
    PutLe(out, 16, 2);        // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, dataBytes, 4);
    out.resize(out.size() + dataBytes, 0);
    return WriteBytes(path, out);
}

UXQFingerprintSource SourceFor(const std::string &path, int64_t startMs, int64_t stopMs) {
    UXQFingerprintSource source;
    std::memset(&source, 0, sizeof source);
    const std::u16string name = ToUtf16(path);
    // The copy includes the terminator, so at most 256 UTF-16 units are written; longer names
    // throw instead.
    if (name.size() > 255) throw std::invalid_argument("name too long for a source record");
    std::memcpy(source.Filename, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    source.StartTime = startMs;
    source.StopTime = stopMs;
    return source;
}

}  // namespace uxqtest

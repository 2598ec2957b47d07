// Frames for the benchmarks of the pixel passes, and the time it takes just
// to read them: the floor that a pass over every byte cannot go below.
#ifndef UXQ_BENCH_BENCH_FRAMES_H
#define UXQ_BENCH_BENCH_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace uxqbench {

// `count` distinct BGR frames of width x height pixels, rows 3 x width bytes
// apart: smooth gradients that move from frame to frame, a few flat blocks
// and some noise, the same on every run. Made once per size and kept.
inline const std::vector<std::vector<uint8_t>> &DistinctFrames(int width, int height,
                                                                int count = 8) {
    static std::mutex mutex;
    static std::map<std::pair<std::pair<int, int>, int>, std::vector<std::vector<uint8_t>>> made;
    const std::lock_guard<std::mutex> lock(mutex);
    auto &frames = made[{{width, height}, count}];
    if (!frames.empty() || count <= 0) return frames;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int f = 0; f < count; ++f) {
        std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
        const int blockX = (f * 97) % (width > 1 ? width : 1), blockY = (f * 53) % (height > 1 ? height : 1);
        for (int y = 0; y < height; ++y) {
            uint8_t *row = frame.data() + static_cast<size_t>(y) * width * 3;
            for (int x = 0; x < width; ++x) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                const int noise = static_cast<int>(state & 15);
                const bool block = x >= blockX && x < blockX + width / 5 && y >= blockY &&
                                   y < blockY + height / 4;
                row[3 * x + 0] = static_cast<uint8_t>(block ? 40 + 20 * f : (x + 3 * f * 11) / 8 + noise);
                row[3 * x + 1] = static_cast<uint8_t>(block ? 200 - 10 * f : (y + x / 3 + 29 * f) + noise);
                row[3 * x + 2] = static_cast<uint8_t>(block ? 128 : (x * y / 64 + 7 * f) + (noise >> 1));
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

#if defined(__x86_64__) || defined(__i386__)
// Reads every byte once and sums them (AVX2 sums of absolute differences
// against zero); the sum only keeps the reads from being optimised away.
// Call it only on a CPU with AVX2.
__attribute__((target("avx2"))) inline uint64_t ReadFloor(const uint8_t *data, size_t bytes) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i a = zero, b = zero;
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        a = _mm256_add_epi64(a, _mm256_sad_epu8(
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i)), zero));
        b = _mm256_add_epi64(b, _mm256_sad_epu8(_mm256_loadu_si256(
                                                    reinterpret_cast<const __m256i *>(data + i + 32)),
                                                zero));
    }
    a = _mm256_add_epi64(a, b);
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), a);
    uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < bytes; ++i) sum += data[i];
    return sum;
}
#else
inline uint64_t ReadFloor(const uint8_t *data, size_t bytes) {
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += data[i];
    return sum;
}
#endif

}  // namespace uxqbench

#endif

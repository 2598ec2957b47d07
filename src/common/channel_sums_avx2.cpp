// AVX2 kernel of the channel sums: 96 bytes (three vectors) per step.
#include "common/channel_sums.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>

namespace uxq {

namespace {

// As in the portable kernel, but with vectors: a run starts on a pixel, so
// within a period of three vectors (96 bytes) a byte's channel depends only
// on its position. Each vector is added whole into `all` as wrapping 16-bit
// words, and its odd bytes shifted down into `odd`; the even bytes' sums are
// all - (odd << 8). Both stay exact below 257 additions; flushing after 128
// keeps them below 2^15, so vpmaddwd against 0/1 channel masks can fold them
// into 32-bit channel sums, which go on into 64-bit lanes.
constexpr int kMaxAdds = 128;
constexpr ptrdiff_t kPeriodBytes = 96;

struct alignas(32) RunLanes {
    __m256i all[3];
    __m256i odd[3];
    __m256i wide[3];  // 64-bit lanes per channel (byte 0, 1, 2 of a pixel)
    int adds;
};

// The channel of each 16-bit word's low (even) and high (odd) byte in vector
// k of a period, as 0/1 masks: mask[k][0 even / 1 odd][channel].
struct ChannelMasks {
    __m256i mask[3][2][3];
};

ChannelMasks MakeMasks() {
    ChannelMasks m;
    for (int k = 0; k < 3; ++k) {
        for (int half = 0; half < 2; ++half) {
            for (int c = 0; c < 3; ++c) {
                alignas(32) int16_t words[16];
                for (int l = 0; l < 16; ++l) words[l] = (32 * k + 2 * l + half) % 3 == c ? 1 : 0;
                m.mask[k][half][c] = _mm256_load_si256(reinterpret_cast<const __m256i *>(words));
            }
        }
    }
    return m;
}

inline __m256i Widen(__m256i sum32) {
    return _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(sum32)),
                            _mm256_cvtepu32_epi64(_mm256_extracti128_si256(sum32, 1)));
}

void Flush(RunLanes &s, const ChannelMasks &m) {
    __m256i channel[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(),
                          _mm256_setzero_si256()};
    for (int k = 0; k < 3; ++k) {
        const __m256i odd = s.odd[k];
        const __m256i even = _mm256_sub_epi16(s.all[k], _mm256_slli_epi16(odd, 8));
        for (int c = 0; c < 3; ++c) {
            channel[c] = _mm256_add_epi32(channel[c], _mm256_madd_epi16(even, m.mask[k][0][c]));
            channel[c] = _mm256_add_epi32(channel[c], _mm256_madd_epi16(odd, m.mask[k][1][c]));
        }
        s.all[k] = _mm256_setzero_si256();
        s.odd[k] = _mm256_setzero_si256();
    }
    for (int c = 0; c < 3; ++c) s.wide[c] = _mm256_add_epi64(s.wide[c], Widen(channel[c]));
    s.adds = 0;
}

inline __m256i Load(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// A vector loaded once into a register: without this, the compiler folds the
// load into the addition and loads the same bytes again for the shift.
inline __m256i LoadOnce(const uint8_t *p) {
    __m256i v = Load(p);
#if defined(__GNUC__)
    __asm__("" : "+x"(v));
#endif
    return v;
}

// One row's run of `bytes` (at least 32, a multiple of 3) bytes at p; `keep`
// clears the bytes of the run's last vector that the whole vectors counted.
void AddRun(RunLanes &s, const ChannelMasks &m, const uint8_t *p, ptrdiff_t bytes,
            __m256i keep) {
    ptrdiff_t periods = bytes / kPeriodBytes;
    const ptrdiff_t rest = bytes % kPeriodBytes;
    while (periods > 0) {
        if (s.adds == kMaxAdds) Flush(s, m);
        const ptrdiff_t n = std::min<ptrdiff_t>(periods, kMaxAdds - s.adds);
        __m256i a0 = s.all[0], a1 = s.all[1], a2 = s.all[2];
        __m256i o0 = s.odd[0], o1 = s.odd[1], o2 = s.odd[2];
        for (ptrdiff_t i = 0; i < n; ++i, p += kPeriodBytes) {
            const __m256i v0 = LoadOnce(p);
            const __m256i v1 = LoadOnce(p + 32);
            const __m256i v2 = LoadOnce(p + 64);
            a0 = _mm256_add_epi16(a0, v0);
            o0 = _mm256_add_epi16(o0, _mm256_srli_epi16(v0, 8));
            a1 = _mm256_add_epi16(a1, v1);
            o1 = _mm256_add_epi16(o1, _mm256_srli_epi16(v1, 8));
            a2 = _mm256_add_epi16(a2, v2);
            o2 = _mm256_add_epi16(o2, _mm256_srli_epi16(v2, 8));
        }
        s.all[0] = a0, s.all[1] = a1, s.all[2] = a2;
        s.odd[0] = o0, s.odd[1] = o1, s.odd[2] = o2;
        s.adds += static_cast<int>(n);
        periods -= n;
    }
    if (rest == 0) return;
    if (s.adds == kMaxAdds) Flush(s, m);
    // Whole vectors of the rest are vectors 0 and 1 of a period. The partial
    // one is read as the vector that ends the run, its counted bytes
    // cleared; it starts at offset bytes - 32, 1 modulo 3 like vector 2.
    const int vectors = static_cast<int>(rest / 32);
    for (int k = 0; k < vectors; ++k) {
        const __m256i v = Load(p + 32 * k);
        s.all[k] = _mm256_add_epi16(s.all[k], v);
        s.odd[k] = _mm256_add_epi16(s.odd[k], _mm256_srli_epi16(v, 8));
    }
    if (rest % 32 != 0) {
        const __m256i v = _mm256_and_si256(Load(p + rest - 32), keep);
        s.all[2] = _mm256_add_epi16(s.all[2], v);
        s.odd[2] = _mm256_add_epi16(s.odd[2], _mm256_srli_epi16(v, 8));
    }
    s.adds += 1;
}

// 0xFF in bytes 32 .. 63: the 32 bytes from kKeepLast + t keep the last t.
alignas(64) constexpr uint8_t kKeepLast[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

uint64_t HorizontalSum(__m256i wide) {
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), wide);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

void SumChannelsAvx2(const uint8_t *buffer, ptrdiff_t stride, int32_t rowBegin, int32_t rowEnd,
                     const int32_t *columnStarts, int32_t runCount, uint64_t (*sums)[3]) {
    static const ChannelMasks masks = MakeMasks();
    for (int32_t run = 0; run < runCount; ++run) sums[run][0] = sums[run][1] = sums[run][2] = 0;
    constexpr int32_t kGroup = 16;
    for (int32_t first = 0; first < runCount; first += kGroup) {
        const int32_t count = std::min(kGroup, runCount - first);
        RunLanes lanes[kGroup];
        __m256i keep[kGroup];
        for (int32_t i = 0; i < count; ++i) {
            for (__m256i &v : lanes[i].all) v = _mm256_setzero_si256();
            for (__m256i &v : lanes[i].odd) v = _mm256_setzero_si256();
            for (__m256i &v : lanes[i].wide) v = _mm256_setzero_si256();
            lanes[i].adds = 0;
            const ptrdiff_t bytes = 3 * (static_cast<ptrdiff_t>(columnStarts[first + i + 1]) -
                                         columnStarts[first + i]);
            keep[i] = Load(kKeepLast + (bytes > 0 ? bytes % 32 : 0));
        }
        for (int32_t r = rowBegin; r < rowEnd; ++r) {
            const uint8_t *row = buffer + static_cast<ptrdiff_t>(r) * stride;
            for (int32_t i = 0; i < count; ++i) {
                const ptrdiff_t begin = columnStarts[first + i];
                const ptrdiff_t bytes = 3 * (columnStarts[first + i + 1] - begin);
                const uint8_t *p = row + 3 * begin;
                if (bytes >= 32) {
                    AddRun(lanes[i], masks, p, bytes, keep[i]);
                } else {
                    uint64_t *s = sums[first + i];
                    for (ptrdiff_t b = 0; b < bytes; b += 3) {
                        s[0] += p[b];
                        s[1] += p[b + 1];
                        s[2] += p[b + 2];
                    }
                }
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            Flush(lanes[i], masks);
            for (int c = 0; c < 3; ++c) sums[first + i][c] += HorizontalSum(lanes[i].wide[c]);
        }
    }
}

}  // namespace

void FillChannelSumsKernelsAvx2(ChannelSumsKernels &kernels) {
    kernels.sumChannels = SumChannelsAvx2;
}

}  // namespace uxq

#else

namespace uxq {
void FillChannelSumsKernelsAvx2(ChannelSumsKernels &) {}
}  // namespace uxq

#endif

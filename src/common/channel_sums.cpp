#include "common/channel_sums.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/cpu_features.h"

namespace uxq {

namespace {

// How the kernels sum a run without looking at each pixel. A run starts on a
// pixel, so a byte's channel depends only on its offset in the run modulo 3:
// within a period of three words or vectors, only on its position. Each word
// of a period is added whole into `all`, as 16-bit lanes that wrap, and its
// odd bytes shifted down into `odd`, lanes that stay exact while fewer than
// 257 bytes were added to each. The even bytes' lane sums are then
// all - (odd << 8), exact as well. The lanes are flushed into wider channel
// sums before they could overflow.
//
// A run's last partial word is read as the word that ends the run, with the
// bytes already counted cleared. Its start, bytes - 8 (or - 16 for vectors),
// has the same remainder modulo 3 as the period's last word, since a run's
// length is a multiple of 3; so it is added there.

// Walks a band row by row in memory order, the runs of a row one after the
// other, each run keeping its lanes from row to row. Runs shorter than
// Kernel::kMinBytes are summed byte by byte.
template <typename Kernel>
void SumBand(const uint8_t *buffer, ptrdiff_t stride, int32_t rowBegin, int32_t rowEnd,
             const int32_t *columnStarts, int32_t runCount, uint64_t (*sums)[3]) {
    for (int32_t run = 0; run < runCount; ++run) sums[run][0] = sums[run][1] = sums[run][2] = 0;
    constexpr int32_t kGroup = 16;
    for (int32_t first = 0; first < runCount; first += kGroup) {
        const int32_t count = std::min(kGroup, runCount - first);
        typename Kernel::Run runs[kGroup];
        for (int32_t i = 0; i < count; ++i)
            Kernel::Start(runs[i], 3 * (static_cast<ptrdiff_t>(columnStarts[first + i + 1]) -
                                        columnStarts[first + i]));
        for (int32_t r = rowBegin; r < rowEnd; ++r) {
            const uint8_t *row = buffer + static_cast<ptrdiff_t>(r) * stride;
            for (int32_t i = 0; i < count; ++i) {
                const ptrdiff_t begin = columnStarts[first + i];
                const ptrdiff_t bytes = 3 * (columnStarts[first + i + 1] - begin);
                const uint8_t *p = row + 3 * begin;
                if (bytes >= Kernel::kMinBytes) {
                    Kernel::Add(runs[i], p, bytes);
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
        for (int32_t i = 0; i < count; ++i) Kernel::Finish(runs[i], sums[first + i]);
    }
}

// 64-bit words of four 16-bit lanes, in plain C++: periods of 24 bytes.
struct WordKernel {
    static constexpr ptrdiff_t kMinBytes = 8;
    static constexpr int kMaxAdds = 256;
    static constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;

    struct Run {
        uint64_t all[3];
        uint64_t odd[3];
        uint64_t sums[3];
        int adds;
    };

    // A word with memory byte j in bits 8j .. 8j + 7, whatever the byte order.
    static uint64_t Load(const uint8_t *p) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap64(w);
#endif
        return w;
    }

    static void AddWord(uint64_t &all, uint64_t &odd, uint64_t w) {
        all += w;
        odd += (w >> 8) & kEvenBytes;
    }

    static void Start(Run &s, ptrdiff_t) { s = Run{}; }

    // Word k of a period starts at byte 8k; lane l holds its bytes 2l and
    // 2l + 1.
    static void Flush(Run &s) {
        for (int k = 0; k < 3; ++k) {
            const uint64_t odd = s.odd[k];
            const uint64_t even = s.all[k] - (odd << 8);
            for (int l = 0; l < 4; ++l) {
                const int position = 8 * k + 2 * l;
                s.sums[position % 3] += (even >> (16 * l)) & 0xFFFF;
                s.sums[(position + 1) % 3] += (odd >> (16 * l)) & 0xFFFF;
            }
            s.all[k] = 0;
            s.odd[k] = 0;
        }
        s.adds = 0;
    }

    static void Add(Run &s, const uint8_t *p, ptrdiff_t bytes) {
        constexpr ptrdiff_t kPeriod = 24;
        ptrdiff_t periods = bytes / kPeriod;
        const ptrdiff_t rest = bytes % kPeriod;
        while (periods > 0) {
            if (s.adds == kMaxAdds) Flush(s);
            const ptrdiff_t n = std::min<ptrdiff_t>(periods, kMaxAdds - s.adds);
            uint64_t a0 = s.all[0], a1 = s.all[1], a2 = s.all[2];
            uint64_t o0 = s.odd[0], o1 = s.odd[1], o2 = s.odd[2];
            for (ptrdiff_t i = 0; i < n; ++i, p += kPeriod) {
                AddWord(a0, o0, Load(p));
                AddWord(a1, o1, Load(p + 8));
                AddWord(a2, o2, Load(p + 16));
            }
            s.all[0] = a0, s.all[1] = a1, s.all[2] = a2;
            s.odd[0] = o0, s.odd[1] = o1, s.odd[2] = o2;
            s.adds += static_cast<int>(n);
            periods -= n;
        }
        if (rest == 0) return;
        if (s.adds == kMaxAdds) Flush(s);
        const int words = static_cast<int>(rest / 8);
        for (int k = 0; k < words; ++k) AddWord(s.all[k], s.odd[k], Load(p + 8 * k));
        const int tail = static_cast<int>(rest % 8);
        if (tail != 0) {
            const uint64_t keep = ~0ull << (8 * (8 - tail));
            AddWord(s.all[2], s.odd[2], Load(p + rest - 8) & keep);
        }
        s.adds += 1;
    }

    static void Finish(Run &s, uint64_t sums[3]) {
        Flush(s);
        for (int c = 0; c < 3; ++c) sums[c] += s.sums[c];
    }
};

#if defined(__SSE2__)
// The same with SSE2 vectors of eight 16-bit lanes: periods of 48 bytes.
// Flushing after 128 additions keeps the lanes below 2^15, so pmaddwd
// against 0/1 channel masks folds them into 32-bit channel sums, which go on
// into 64-bit lanes.
struct Sse2Kernel {
    static constexpr ptrdiff_t kMinBytes = 16;
    static constexpr int kMaxAdds = 128;

    struct Run {
        __m128i all[3];
        __m128i odd[3];
        __m128i wide[3];  // 64-bit lanes per channel
        __m128i keep;     // clears the counted bytes of the run's last vector
        int adds;
    };

    // mask[k][0 even / 1 odd][channel]: 1 in the 16-bit lanes of vector k of
    // a period whose low (even) or high (odd) byte is of that channel.
    struct Masks {
        __m128i mask[3][2][3];
    };

    static const Masks &ChannelMasks() {
        static const Masks masks = [] {
            Masks m;
            for (int k = 0; k < 3; ++k)
                for (int half = 0; half < 2; ++half)
                    for (int c = 0; c < 3; ++c) {
                        int16_t words[8];
                        for (int l = 0; l < 8; ++l)
                            words[l] = (16 * k + 2 * l + half) % 3 == c ? 1 : 0;
                        m.mask[k][half][c] =
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
                    }
            return m;
        }();
        return masks;
    }

    static __m128i Load(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }

    static void Start(Run &s, ptrdiff_t bytes) {
        // 0xFF in bytes 16 .. 31: the 16 bytes from kKeepLast + t keep the
        // last t.
        static const uint8_t kKeepLast[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        for (int k = 0; k < 3; ++k) {
            s.all[k] = _mm_setzero_si128();
            s.odd[k] = _mm_setzero_si128();
            s.wide[k] = _mm_setzero_si128();
        }
        s.keep = Load(kKeepLast + (bytes > 0 ? bytes % 16 : 0));
        s.adds = 0;
    }

    static void Flush(Run &s) {
        const Masks &m = ChannelMasks();
        __m128i channel[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        for (int k = 0; k < 3; ++k) {
            const __m128i odd = s.odd[k];
            const __m128i even = _mm_sub_epi16(s.all[k], _mm_slli_epi16(odd, 8));
            for (int c = 0; c < 3; ++c) {
                channel[c] = _mm_add_epi32(channel[c], _mm_madd_epi16(even, m.mask[k][0][c]));
                channel[c] = _mm_add_epi32(channel[c], _mm_madd_epi16(odd, m.mask[k][1][c]));
            }
            s.all[k] = _mm_setzero_si128();
            s.odd[k] = _mm_setzero_si128();
        }
        const __m128i zero = _mm_setzero_si128();
        for (int c = 0; c < 3; ++c)
            s.wide[c] = _mm_add_epi64(s.wide[c], _mm_add_epi64(_mm_unpacklo_epi32(channel[c], zero),
                                                                _mm_unpackhi_epi32(channel[c], zero)));
        s.adds = 0;
    }

    static void AddVector(__m128i &all, __m128i &odd, __m128i v) {
        all = _mm_add_epi16(all, v);
        odd = _mm_add_epi16(odd, _mm_srli_epi16(v, 8));
    }

    static void Add(Run &s, const uint8_t *p, ptrdiff_t bytes) {
        constexpr ptrdiff_t kPeriod = 48;
        ptrdiff_t periods = bytes / kPeriod;
        const ptrdiff_t rest = bytes % kPeriod;
        while (periods > 0) {
            if (s.adds == kMaxAdds) Flush(s);
            const ptrdiff_t n = std::min<ptrdiff_t>(periods, kMaxAdds - s.adds);
            __m128i a0 = s.all[0], a1 = s.all[1], a2 = s.all[2];
            __m128i o0 = s.odd[0], o1 = s.odd[1], o2 = s.odd[2];
            for (ptrdiff_t i = 0; i < n; ++i, p += kPeriod) {
                AddVector(a0, o0, Load(p));
                AddVector(a1, o1, Load(p + 16));
                AddVector(a2, o2, Load(p + 32));
            }
            s.all[0] = a0, s.all[1] = a1, s.all[2] = a2;
            s.odd[0] = o0, s.odd[1] = o1, s.odd[2] = o2;
            s.adds += static_cast<int>(n);
            periods -= n;
        }
        if (rest == 0) return;
        if (s.adds == kMaxAdds) Flush(s);
        const int vectors = static_cast<int>(rest / 16);
        for (int k = 0; k < vectors; ++k) AddVector(s.all[k], s.odd[k], Load(p + 16 * k));
        if (rest % 16 != 0)
            AddVector(s.all[2], s.odd[2], _mm_and_si128(Load(p + rest - 16), s.keep));
        s.adds += 1;
    }

    static void Finish(Run &s, uint64_t sums[3]) {
        Flush(s);
        for (int c = 0; c < 3; ++c) {
            uint64_t lanes[2];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), s.wide[c]);
            sums[c] += lanes[0] + lanes[1];
        }
    }
};
#endif

void SumChannelsPortable(const uint8_t *buffer, ptrdiff_t stride, int32_t rowBegin,
                         int32_t rowEnd, const int32_t *columnStarts, int32_t runCount,
                         uint64_t (*sums)[3]) {
#if defined(__SSE2__)
    SumBand<Sse2Kernel>(buffer, stride, rowBegin, rowEnd, columnStarts, runCount, sums);
#else
    SumBand<WordKernel>(buffer, stride, rowBegin, rowEnd, columnStarts, runCount, sums);
#endif
}

ChannelSumsKernels BuildKernels(uint32_t features) {
    ChannelSumsKernels kernels{SumChannelsPortable};
    if (!(features & kCpuAvx2)) return kernels;
    FillChannelSumsKernelsAvx2(kernels);
    return kernels;
}

}  // namespace

void SumChannelsWords(const uint8_t *buffer, ptrdiff_t stride, int32_t rowBegin, int32_t rowEnd,
                      const int32_t *columnStarts, int32_t runCount, uint64_t (*sums)[3]) {
    SumBand<WordKernel>(buffer, stride, rowBegin, rowEnd, columnStarts, runCount, sums);
}

const ChannelSumsKernels &ChannelSumsKernelsFor(uint32_t features) {
    if (!(features & kCpuAvx2)) {
        static const ChannelSumsKernels portable = BuildKernels(0);
        return portable;
    }
    static const ChannelSumsKernels avx2 = BuildKernels(kCpuAvx2);
    return avx2;
}

void SumChannels(const uint8_t *buffer, ptrdiff_t stride, int32_t rowBegin, int32_t rowEnd,
                 const int32_t *columnStarts, int32_t runCount, uint64_t (*sums)[3]) {
    ChannelSumsKernelsFor(CpuFeatures())
        .sumChannels(buffer, stride, rowBegin, rowEnd, columnStarts, runCount, sums);
}

}  // namespace uxq

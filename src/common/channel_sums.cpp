#include "common/channel_sums.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu_features.h"

namespace uxq {

namespace {

// The portable kernel works on 64-bit words as four 16-bit lanes. A run
// starts on a pixel, so a byte's channel depends only on its offset within
// the run modulo 3, and within a period of three words (24 bytes) on its
// position alone. Each of the three words of a period is added whole into
// `all` (lanes wrap, carries cross lanes), and its odd bytes shifted down
// into `odd` (lanes of at most 256 x 255: exact). The even bytes' lane sums
// are then all - (odd << 8), also exact: the difference of two sums taken
// modulo 2^64 whose true value fits its lanes. Lanes are flushed into the
// 64-bit channel sums before a 257th addition could overflow them.
constexpr int kMaxAdds = 256;
constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
constexpr ptrdiff_t kPeriodBytes = 24;

// A word with memory byte j in bits 8j .. 8j + 7, whatever the byte order.
inline uint64_t LoadWord(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

struct RunLanes {
    uint64_t all[3];
    uint64_t odd[3];
    int adds;
};

// Adds the lanes into sums[byte of the pixel] and empties them. Word k of a
// period starts at byte 8k; lane l holds bytes 8k + 2l (even) and
// 8k + 2l + 1 (odd).
void Flush(RunLanes &s, uint64_t sums[3]) {
    for (int k = 0; k < 3; ++k) {
        const uint64_t odd = s.odd[k];
        const uint64_t even = s.all[k] - (odd << 8);
        for (int l = 0; l < 4; ++l) {
            const int position = 8 * k + 2 * l;
            sums[position % 3] += (even >> (16 * l)) & 0xFFFF;
            sums[(position + 1) % 3] += (odd >> (16 * l)) & 0xFFFF;
        }
        s.all[k] = 0;
        s.odd[k] = 0;
    }
    s.adds = 0;
}

inline void AddWord(uint64_t &all, uint64_t &odd, uint64_t w) {
    all += w;
    odd += (w >> 8) & kEvenBytes;
}

// One row's run of `bytes` (at least 8, a multiple of 3) bytes at p.
void AddRun(RunLanes &s, const uint8_t *p, ptrdiff_t bytes, uint64_t sums[3]) {
    ptrdiff_t periods = bytes / kPeriodBytes;
    const ptrdiff_t rest = bytes % kPeriodBytes;
    while (periods > 0) {
        if (s.adds == kMaxAdds) Flush(s, sums);
        const ptrdiff_t n = std::min<ptrdiff_t>(periods, kMaxAdds - s.adds);
        uint64_t a0 = s.all[0], a1 = s.all[1], a2 = s.all[2];
        uint64_t o0 = s.odd[0], o1 = s.odd[1], o2 = s.odd[2];
        for (ptrdiff_t i = 0; i < n; ++i, p += kPeriodBytes) {
            AddWord(a0, o0, LoadWord(p));
            AddWord(a1, o1, LoadWord(p + 8));
            AddWord(a2, o2, LoadWord(p + 16));
        }
        s.all[0] = a0, s.all[1] = a1, s.all[2] = a2;
        s.odd[0] = o0, s.odd[1] = o1, s.odd[2] = o2;
        s.adds += static_cast<int>(n);
        periods -= n;
    }
    if (rest == 0) return;
    if (s.adds == kMaxAdds) Flush(s, sums);
    // The whole words of the rest are words 0 and 1 of a period. The last
    // partial word is read as the word that ends the run, with the bytes
    // already counted cleared; it starts at offset bytes - 8, which is 1
    // modulo 3 like word 2 of a period, so it goes there.
    const int words = static_cast<int>(rest / 8);
    for (int k = 0; k < words; ++k) AddWord(s.all[k], s.odd[k], LoadWord(p + 8 * k));
    const int tail = static_cast<int>(rest % 8);
    if (tail != 0) {
        const uint64_t keep = ~0ull << (8 * (8 - tail));
        AddWord(s.all[2], s.odd[2], LoadWord(p + rest - 8) & keep);
    }
    s.adds += 1;
}

void SumChannelsPortable(const uint8_t *buffer, ptrdiff_t stride, int32_t rowBegin,
                         int32_t rowEnd, const int32_t *columnStarts, int32_t runCount,
                         uint64_t (*sums)[3]) {
    for (int32_t run = 0; run < runCount; ++run) sums[run][0] = sums[run][1] = sums[run][2] = 0;
    // Rows are walked in memory order, the runs of a row one after the other,
    // each run keeping its lanes from row to row.
    constexpr int32_t kGroup = 16;
    for (int32_t first = 0; first < runCount; first += kGroup) {
        const int32_t count = std::min(kGroup, runCount - first);
        RunLanes lanes[kGroup] = {};
        for (int32_t r = rowBegin; r < rowEnd; ++r) {
            const uint8_t *row = buffer + static_cast<ptrdiff_t>(r) * stride;
            for (int32_t i = 0; i < count; ++i) {
                const ptrdiff_t begin = columnStarts[first + i];
                const ptrdiff_t bytes = 3 * (columnStarts[first + i + 1] - begin);
                const uint8_t *p = row + 3 * begin;
                uint64_t *s = sums[first + i];
                if (bytes >= 8) {
                    AddRun(lanes[i], p, bytes, s);
                } else {
                    for (ptrdiff_t b = 0; b < bytes; b += 3) {
                        s[0] += p[b];
                        s[1] += p[b + 1];
                        s[2] += p[b + 2];
                    }
                }
            }
        }
        for (int32_t i = 0; i < count; ++i) Flush(lanes[i], sums[first + i]);
    }
}

ChannelSumsKernels BuildKernels(uint32_t features) {
    ChannelSumsKernels kernels{SumChannelsPortable};
    if (!(features & kCpuAvx2)) return kernels;
    FillChannelSumsKernelsAvx2(kernels);
    return kernels;
}

}  // namespace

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

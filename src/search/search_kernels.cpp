/*
 * For a run of consecutive offsets between a fragment fingerprint and a video fingerprint,
 * computes the sum of Euclidean distances between paired slots and the number of pairs counted.
 * SearchOffsetSums walks the fragment in tiles of kSearchTileSlots slots, packs each slot's four
 * quadrant shares per channel into one byte each, and passes the tile to a kernel. The kernel
 * comes from a SearchScoreKernels table chosen by CPU feature level. Tiles whose shares do not fit
 * a byte go to exact per-pair loops instead. Pairs empty on both sides are never counted. Square
 * roots of integer sums come from a table built once.
 */
#include "search/search_kernels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace uxq {

namespace {

// ---------------------------------------------------------------------------
// Portable tile kernels.

#if defined(__SSE2__)
// Four offsets per vector (SSE2 is part of every x86-64), Groups vectors
// per pass over the tile's fragment slots.
template <bool Masked>
void TileSumsPortable(const SearchTile &t, double *sums, int32_t *counts) {
    // Each k0 pass covers eight offsets in two groups of four and reads and writes whole groups,
    // so entries past t.offsets, up to the next multiple of eight, are touched too.
    // SearchOffsetSums sizes its arrays with kSearchTilePadOffsets extra entries and copies out
    // only the first offsets.
    constexpr int kGroups = 2;
    constexpr int kLanes = 4 * kGroups;
    const __m128i zero = _mm_setzero_si128();
    const double *const roots = t.roots;
    for (int32_t k0 = 0; k0 < t.offsets; k0 += kLanes) {
        __m128d acc[kGroups][2];
        __m128i cnt[kGroups];
        for (int g = 0; g < kGroups; ++g) {
            acc[g][0] = _mm_loadu_pd(sums + k0 + 4 * g);
            acc[g][1] = _mm_loadu_pd(sums + k0 + 4 * g + 2);
            cnt[g] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(counts + k0 + 4 * g));
        }
        for (int32_t a = 0; a < t.slots; ++a) {
            // The fragment slot's four packed bytes are broadcast so one vector compares it with
            // four consecutive video entries, one per offset of the group.
            const __m128i f0 = _mm_set1_epi32(static_cast<int32_t>(t.fragment[0][a]));
            const __m128i f1 = _mm_set1_epi32(static_cast<int32_t>(t.fragment[1][a]));
            const __m128i f2 = _mm_set1_epi32(static_cast<int32_t>(t.fragment[2][a]));
            // Broadcast so the masked compare below tests all four lanes against this fragment
            // slot.
            const __m128i fragmentEmpty = _mm_set1_epi32(t.fragmentEmpty[a]);
            for (int g = 0; g < kGroups; ++g) {
                const int32_t e = a + k0 + 4 * g;
                const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.video[0] + e));
                const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.video[1] + e));
                const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.video[2] + e));
                // Absolute byte difference: one saturating subtraction is zero and the other the
                // gap, so 30 against 100 gives 0 | 70 = 70.
                const __m128i d0 = _mm_or_si128(_mm_subs_epu8(v0, f0), _mm_subs_epu8(f0, v0));
                const __m128i d1 = _mm_or_si128(_mm_subs_epu8(v1, f1), _mm_subs_epu8(f1, v1));
                const __m128i d2 = _mm_or_si128(_mm_subs_epu8(v2, f2), _mm_subs_epu8(f2, v2));
                // Entries 0 and 1 in lo, 2 and 3 in hi: per entry two int32
                // sums of six squares.
                __m128i w = _mm_unpacklo_epi8(d0, zero);
                // Multiplying the widened differences by themselves with madd squares them and
                // adds adjacent pairs, so each int32 holds two squares and three channels give
                // six.
                __m128i lo = _mm_madd_epi16(w, w);
                w = _mm_unpacklo_epi8(d1, zero);
                lo = _mm_add_epi32(lo, _mm_madd_epi16(w, w));
                w = _mm_unpacklo_epi8(d2, zero);
                lo = _mm_add_epi32(lo, _mm_madd_epi16(w, w));
                w = _mm_unpackhi_epi8(d0, zero);
                __m128i hi = _mm_madd_epi16(w, w);
                w = _mm_unpackhi_epi8(d1, zero);
                hi = _mm_add_epi32(hi, _mm_madd_epi16(w, w));
                w = _mm_unpackhi_epi8(d2, zero);
                hi = _mm_add_epi32(hi, _mm_madd_epi16(w, w));
                // Adding the upper int32 of each 64-bit half into the lower completes the
                // twelve-square sum per entry in the even positions.
                lo = _mm_add_epi32(lo, _mm_srli_epi64(lo, 32));
                hi = _mm_add_epi32(hi, _mm_srli_epi64(hi, 32));
                // The shuffle picks lo[0], lo[2], hi[0], hi[2], which are entries 0 to 3 in order.
                __m128i ss = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi),
                                                             _MM_SHUFFLE(2, 0, 2, 0)));
                if (Masked) {
                    int32_t flagBytes;
                    std::memcpy(&flagBytes, t.videoFlags + e, 4);
                    const __m128i flags = _mm_unpacklo_epi16(
                        _mm_unpacklo_epi8(_mm_cvtsi32_si128(flagBytes), zero), zero);
                    // take is all ones where the video flag exceeds the fragment's empty flag.
                    // Padding (flag 0) never counts, an empty video slot (1) counts only against a
                    // non-empty fragment slot (0), and a filled one (2) always counts.
                    const __m128i take = _mm_cmpgt_epi32(flags, fragmentEmpty);
                    ss = _mm_and_si128(ss, take);
                    // The all-ones mask is -1, so subtracting it adds one per taken pair.
                    cnt[g] = _mm_sub_epi32(cnt[g], take);
                }
                alignas(16) int32_t index[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(index), ss);
                // A table lookup replaces four square roots; a masked-out lane reads roots[0],
                // which is 0.
                acc[g][0] = _mm_add_pd(acc[g][0], _mm_set_pd(roots[index[1]], roots[index[0]]));
                acc[g][1] = _mm_add_pd(acc[g][1], _mm_set_pd(roots[index[3]], roots[index[2]]));
            }
        }
        for (int g = 0; g < kGroups; ++g) {
            _mm_storeu_pd(sums + k0 + 4 * g, acc[g][0]);
            _mm_storeu_pd(sums + k0 + 4 * g + 2, acc[g][1]);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(counts + k0 + 4 * g), cnt[g]);
        }
    }
    // Without masking every fragment slot counts at every offset, so the counts rise by t.slots at
    // once.
    if (!Masked) {
        for (int32_t k = 0; k < t.offsets; ++k) counts[k] += t.slots;
    }
}
#else
// Without SSE2: eight offsets interleaved, integer sums, table roots.
template <bool Masked>
void TileSumsPortable(const SearchTile &t, double *sums, int32_t *counts) {
    // Eight offsets per pass, each fed every fragment slot in ascending order, as in the vector
    // version.
    constexpr int kLanes = 8;
    for (int32_t k0 = 0; k0 < t.offsets; k0 += kLanes) {
        double acc[kLanes];
        int32_t cnt[kLanes];
        for (int k = 0; k < kLanes; ++k) {
            acc[k] = sums[k0 + k];
            cnt[k] = counts[k0 + k];
        }
        for (int32_t a = 0; a < t.slots; ++a) {
            for (int k = 0; k < kLanes; ++k) {
                const int32_t e = a + k0 + k;
                int32_t ss = 0;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t f = t.fragment[c][a], v = t.video[c][e];
                    for (int q = 0; q < 4; ++q) {
                        // Byte q of each packed word is quadrant q's share.
                        const int32_t d = static_cast<int32_t>((f >> (8 * q)) & 255u) -
                                          static_cast<int32_t>((v >> (8 * q)) & 255u);
                        ss += d * d;
                    }
                }
                if (Masked) {
                    // The same rule as the vector kernel: the video flag must exceed the
                    // fragment's empty flag.
                    const bool take = t.videoFlags[e] > t.fragmentEmpty[a];
                    ss = take ? ss : 0;
                    cnt[k] += take;
                }
                acc[k] += t.roots[ss];
            }
        }
        for (int k = 0; k < kLanes; ++k) {
            sums[k0 + k] = acc[k];
            counts[k0 + k] = cnt[k];
        }
    }
    if (!Masked) {
        for (int32_t k = 0; k < t.offsets; ++k) counts[k] += t.slots;
    }
}
#endif

// ---------------------------------------------------------------------------
// Exact paths for tiles with shares outside 0..100. Both visit the same
// pairs as the byte kernels, offset by offset, fragment slots ascending.

// Shares within +-2^23: each difference is within 2^24, its square within
// 2^48 and the sum of twelve below 2^52, so every partial sum of the plain
// formula is an exact integer and the int64 sum converts to the same double.
constexpr int64_t kWideShareLimit = int64_t{1} << 23;

// Shared loop of the exact paths. For offset d, fragment slot i pairs with video slot i + d, with
// i limited to [i0, i1) and j to the video. Example: i0 0, i1 10, d -3, nB 20 give i from 3 to 9.
template <typename Distance>
void SumPairs(const SearchPayloadView &fragment, const SearchPayloadView &video, int64_t i0,
              int64_t i1, int64_t firstOffset, int32_t offsets, double *sums, int32_t *counts,
              Distance distance) {
    const int64_t nB = video.slots;
    for (int32_t k = 0; k < offsets; ++k) {
        const int64_t d = firstOffset + k;
        const int64_t iBegin = std::max<int64_t>(i0, -d);
        const int64_t iEnd = std::min<int64_t>(i1, nB - d);
        double sum = sums[k];
        int32_t count = counts[k];
        for (int64_t i = iBegin; i < iEnd; ++i) {
            const int64_t j = i + d;
            if (fragment.counts[i] == 0 && video.counts[j] == 0) continue;
            sum += distance(i, j);
            ++count;
        }
        sums[k] = sum;
        counts[k] = count;
    }
}

void SumPairsWide(const SearchPayloadView &fragment, const SearchPayloadView &video, int64_t i0,
                  int64_t i1, int64_t firstOffset, int32_t offsets, double *sums, int32_t *counts) {
    // Integer squares stay exact within kWideShareLimit; only the final square root rounds.
    SumPairs(fragment, video, i0, i1, firstOffset, offsets, sums, counts, [&](int64_t i, int64_t j) {
        int64_t ss = 0;
        for (int c = 0; c < 3; ++c) {
            for (int q = 0; q < 4; ++q) {
                const int64_t d = static_cast<int64_t>(fragment.shares[c][4 * i + q]) -
                                  static_cast<int64_t>(video.shares[c][4 * j + q]);
                ss += d * d;
            }
        }
        return std::sqrt(static_cast<double>(ss));
    });
}

// Any shares: the plain formula, squares and sums in double.
void SumPairsPlain(const SearchPayloadView &fragment, const SearchPayloadView &video, int64_t i0,
                   int64_t i1, int64_t firstOffset, int32_t offsets, double *sums, int32_t *counts) {
    // Shares are subtracted in int64 so that the difference of two int32 extremes cannot overflow
    // before conversion to double.
    SumPairs(fragment, video, i0, i1, firstOffset, offsets, sums, counts, [&](int64_t i, int64_t j) {
        double ss = 0.0;
        for (int c = 0; c < 3; ++c) {
            for (int q = 0; q < 4; ++q) {
                const double d = static_cast<double>(static_cast<int64_t>(fragment.shares[c][4 * i + q]) -
                                                     static_cast<int64_t>(video.shares[c][4 * j + q]));
                ss += d * d;
            }
        }
        return std::sqrt(ss);
    });
}

// ---------------------------------------------------------------------------
// Repacking.

// Packs the shares of `n` slots of one channel block (4 int32 per slot) into
// one uint32 of bytes per slot; returns true when every share lies in
// 0 .. kSearchByteShareMax.
bool PackShares(const int32_t *shares, int64_t n, uint32_t *out) {
    uint32_t outside = 0;
    int64_t s = 0;
#if defined(__SSE2__)
    // Four slots at a time; out-of-range values pack to anything, since the
    // tile is then not used.
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    // kSearchByteShareMax in biased form. XOR with INT32_MIN maps unsigned order onto signed, so a
    // negative share compares as huge and is flagged.
    const __m128i limit = _mm_set1_epi32(INT32_MIN + kSearchByteShareMax);
    __m128i above = _mm_setzero_si128();
    for (; s + 4 <= n; s += 4) {
        const __m128i *v = reinterpret_cast<const __m128i *>(shares + 4 * s);
        const __m128i a = _mm_loadu_si128(v), b = _mm_loadu_si128(v + 1);
        const __m128i c = _mm_loadu_si128(v + 2), d = _mm_loadu_si128(v + 3);
        // Unsigned comparison with 100 through the biased signed one.
        above = _mm_or_si128(above, _mm_cmpgt_epi32(_mm_xor_si128(a, bias), limit));
        above = _mm_or_si128(above, _mm_cmpgt_epi32(_mm_xor_si128(b, bias), limit));
        above = _mm_or_si128(above, _mm_cmpgt_epi32(_mm_xor_si128(c, bias), limit));
        above = _mm_or_si128(above, _mm_cmpgt_epi32(_mm_xor_si128(d, bias), limit));
        // packs_epi32 and then packus_epi16 narrow sixteen int32 shares to sixteen bytes, four
        // slots of four quadrants, with byte q holding quadrant q.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + s),
                         _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    }
    // Any flagged lane sets movemask bits, so outside is nonzero once some share was out of range;
    // the scalar tail keeps OR-ing into it.
    outside = static_cast<uint32_t>(_mm_movemask_epi8(above));
#endif
    for (; s < n; ++s) {
        const int32_t *v = shares + 4 * s;
        uint32_t packed = 0;
        for (int q = 0; q < 4; ++q) {
            // Casting to unsigned makes a negative share exceed the limit as well.
            const uint32_t u = static_cast<uint32_t>(v[q]);
            outside |= static_cast<uint32_t>(u > static_cast<uint32_t>(kSearchByteShareMax));
            packed |= (u & 255u) << (8 * q);
        }
        out[s] = packed;
    }
    return outside == 0;
}

// Smallest and largest share of slots [first, last) of a payload.
void ShareRange(const SearchPayloadView &p, int64_t first, int64_t last, int32_t *lowest,
                int32_t *highest) {
    // Updates *lowest and *highest in place, so callers seed them and can fold several ranges;
    // shares sit four per slot, hence 4 * first and 4 * last.
    for (int c = 0; c < 3; ++c) {
        for (int64_t v = 4 * first; v < 4 * last; ++v) {
            *lowest = std::min(*lowest, p.shares[c][v]);
            *highest = std::max(*highest, p.shares[c][v]);
        }
    }
}

// Per tile at most kSearchTileSlots + offsets - 1 entries are used, plus kSearchTilePadOffsets - 1
// of padding.
constexpr int32_t kVideoEntries = kSearchTileSlots + kSearchKernelOffsets + kSearchTilePadOffsets;
constexpr int32_t kSumEntries = kSearchKernelOffsets + kSearchTilePadOffsets;

// roots[n] = sqrt(n) for n below kSearchRootCount; the byte kernels index it with a pair's sum of
// twelve squares.
struct RootTable {
    double roots[kSearchRootCount];
    RootTable() {
        for (int32_t n = 0; n < kSearchRootCount; ++n) roots[n] = std::sqrt(static_cast<double>(n));
    }
};

// Starts from the portable kernels, and each feature level in turn may overwrite entries; it stops
// at the first level that is absent, so a higher level is applied only on top of the lower ones.
SearchScoreKernels BuildKernels(uint32_t features) {
    SearchScoreKernels kernels;
    kernels.tileSums = TileSumsPortable<false>;
    kernels.tileSumsMasked = TileSumsPortable<true>;
    if (!(features & kCpuAvx2)) return kernels;
    FillSearchScoreKernelsAvx2(kernels);
    if (!(features & kCpuAvx512)) return kernels;
    FillSearchScoreKernelsAvx512(kernels);
    if (!(features & kCpuAvx512Vnni)) return kernels;
    FillSearchScoreKernelsAvx512Vnni(kernels);
    return kernels;
}

}  // namespace

const double *SearchRootTable() {
    static const RootTable table;  // thread-safe initialisation
    return table.roots;
}

// One static table per level, built on first use. kCpuAvx2 is tested first, so a masked value
// holding AVX-512 without AVX2 still gets the portable table.
const SearchScoreKernels &SearchScoreKernelsFor(uint32_t features) {
    if (!(features & kCpuAvx2)) {
        static const SearchScoreKernels portable = BuildKernels(0);
        return portable;
    }
    if (!(features & kCpuAvx512)) {
        static const SearchScoreKernels avx2 = BuildKernels(kCpuAvx2);
        return avx2;
    }
    if (!(features & kCpuAvx512Vnni)) {
        static const SearchScoreKernels avx512 = BuildKernels(kCpuAvx2 | kCpuAvx512);
        return avx512;
    }
    static const SearchScoreKernels vnni = BuildKernels(kCpuAvx2 | kCpuAvx512 | kCpuAvx512Vnni);
    return vnni;
}

void SearchOffsetSums(const SearchScoreKernels &kernels, const SearchPayloadView &fragment,
                      int64_t firstSlot, const SearchPayloadView &video, int64_t firstOffset,
                      int32_t offsets, double *sums, int32_t *counts) {
    const int64_t nA = fragment.slots;
    const int64_t nB = video.slots;
    // Offsets are clamped to 0..kSearchKernelOffsets; a negative request does no work.
    offsets = std::max<int32_t>(0, std::min(offsets, kSearchKernelOffsets));
    std::fill(sums, sums + offsets, 0.0);
    std::fill(counts, counts + offsets, 0);
    // The fragment slots that pair with the video at any of the offsets.
    const int64_t lastOffset = firstOffset + offsets - 1;
    // iLow is where the last offset first reaches video slot 0, never below firstSlot or 0; iHigh
    // is where the first offset passes the video's end. Example: nA 50, nB 100, firstSlot 0,
    // firstOffset -10, offsets 8 give lastOffset -3, iLow 3 and iHigh min(50, 110) = 50.
    const int64_t iLow = std::max<int64_t>(std::max<int64_t>(firstSlot, 0), -lastOffset);
    const int64_t iHigh = std::min<int64_t>(nA, nB - firstOffset);
    // With no overlapping slot, sums and counts stay at the zeros just written.
    if (offsets == 0 || iLow >= iHigh) return;

    alignas(64) uint32_t fragmentShares[3][kSearchTileSlots];
    alignas(64) int32_t fragmentEmpty[kSearchTileSlots];
    alignas(64) uint32_t videoShares[3][kVideoEntries];
    alignas(64) uint8_t videoFlags[kVideoEntries];
    // Zeroed once because every tile adds into the same arrays.
    alignas(64) double tileSums[kSumEntries] = {};
    alignas(64) int32_t tileCounts[kSumEntries] = {};

    SearchTile tile;
    for (int c = 0; c < 3; ++c) {
        tile.fragment[c] = fragmentShares[c];
        tile.video[c] = videoShares[c];
    }
    tile.fragmentEmpty = fragmentEmpty;
    tile.videoFlags = videoFlags;
    tile.offsets = offsets;
    tile.roots = SearchRootTable();

    for (int64_t i0 = iLow; i0 < iHigh; i0 += kSearchTileSlots) {
        const int64_t i1 = std::min<int64_t>(i0 + kSearchTileSlots, iHigh);
        const int32_t slots = static_cast<int32_t>(i1 - i0);
        tile.slots = slots;

        bool bytes = true;
        bool fragmentHasEmpty = false;
        for (int c = 0; c < 3; ++c)
            bytes &= PackShares(fragment.shares[c] + 4 * i0, slots, fragmentShares[c]);
        for (int32_t a = 0; a < slots; ++a) {
            // 1 marks an empty fragment slot, so only a video flag of 2 can exceed it in the
            // masked kernel.
            fragmentEmpty[a] = fragment.counts[i0 + a] == 0 ? 1 : 0;
            fragmentHasEmpty |= fragment.counts[i0 + a] == 0;
        }

        // Video entries: those the real lanes read, then the padding.
        const int64_t j0 = i0 + firstOffset;
        // used counts the entries the real offsets read; with slots 10 and offsets 8 that is 17.
        // The padding after it feeds the lanes past offsets in the last group.
        const int32_t used = slots + offsets - 1;
        const int32_t entries = used + kSearchTilePadOffsets - 1;
        // Only [jIn0, jIn1) lie inside the video, at tile positions in0 to in1; everything before
        // or after gets zero shares and flag 0.
        const int64_t jIn0 = std::max<int64_t>(j0, 0);
        const int64_t jIn1 = std::min<int64_t>(j0 + entries, nB);
        const int32_t in0 = static_cast<int32_t>(jIn0 - j0);
        // The max keeps in1 at least in0 when no entry lies inside the video.
        const int32_t in1 = static_cast<int32_t>(std::max(jIn1, jIn0) - j0);
        bool videoHasEmpty = false;
        for (int c = 0; c < 3; ++c) {
            std::fill(videoShares[c], videoShares[c] + in0, 0u);
            std::fill(videoShares[c] + in1, videoShares[c] + entries, 0u);
            bytes &= PackShares(video.shares[c] + 4 * jIn0, in1 - in0, videoShares[c] + in0);
        }
        std::fill(videoFlags, videoFlags + in0, uint8_t{0});
        std::fill(videoFlags + in1, videoFlags + entries, uint8_t{0});
        for (int32_t n = in0; n < in1; ++n) {
            const bool empty = video.counts[j0 + n] == 0;
            // 2 for a filled slot and 1 for an empty one; positions outside the video keep 0 from
            // the fills above.
            videoFlags[n] = empty ? 1 : 2;
            // Only empty slots among the used entries matter, since the padding feeds no offset
            // that is copied out.
            videoHasEmpty |= n < used && empty;
        }

        if (bytes) {
            // The unmasked kernel runs only when every used video entry is real and no pair can be
            // empty on both sides. An empty fragment slot against a fully filled video still
            // qualifies, because those pairs count.
            const bool whole = j0 >= 0 && j0 + used <= nB && !(fragmentHasEmpty && videoHasEmpty);
            (whole ? kernels.tileSums : kernels.tileSumsMasked)(tile, tileSums, tileCounts);
            continue;
        }
        // Some share lies outside the bytes' range (possibly only in the
        // padding, which the exact paths do not read): one pass decides.
        int32_t lowest = 0, highest = 0;
        // lowest and highest start at 0, so the tested range always includes 0; only slots the
        // exact paths read are examined, padding excluded.
        ShareRange(fragment, i0, i1, &lowest, &highest);
        ShareRange(video, jIn0, std::min<int64_t>(j0 + used, nB), &lowest, &highest);
        const bool wide = lowest >= -kWideShareLimit && highest <= kWideShareLimit;
        (wide ? SumPairsWide : SumPairsPlain)(fragment, video, i0, i1, firstOffset, offsets, tileSums,
                                              tileCounts);
    }
    // Only the first offsets entries are copied out; the padded tail is scratch.
    std::copy(tileSums, tileSums + offsets, sums);
    std::copy(tileCounts, tileCounts + offsets, counts);
}

}  // namespace uxq

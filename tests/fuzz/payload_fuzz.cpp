// The search and the compare score on arbitrary payloads, checked bit for
// bit against the plain references. Input: the kernel mask, a flag byte,
// the sizes and parameters, a split point and the lengths to repeat the
// bytes to (so that a short input can make long payloads), then the payload
// bytes. Every
// payload lies in a block of exactly the size passed (or of the larger of
// the two sizes when both payloads share one block), so any read past a
// size is an AddressSanitizer report; a size that claims more than the
// input holds is cut to what it holds.
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "compare_reference.h"
#include "fuzz_input.h"
#include "search_reference.h"
#include "uxq.h"

namespace {

using fuzzinput::Check;

enum Flags : uint8_t {
    kShareBlock = 1 << 0,      // both payloads read from one block
    kSmallValues = 1 << 1,     // values 0 .. 100, as built payloads hold
    kSizeModulo = 1 << 2,      // sizes taken modulo the bytes at hand, not cut
    kNullFirst = 1 << 3,       // NULL for the fragment (first) payload where allowed
    kNullSecond = 1 << 4,      // NULL for the video (second) payload where allowed
    kRepeat = 1 << 5,          // each payload's bytes repeated to a length of its own
    kNoOutDiff = 1 << 6,       // the search without an out-pointer for the score
};

// Repeated payloads stay this short, so that one input stays fast: the
// sweep compares up to (nA + nB) x nA slot pairs.
constexpr size_t kLongest = 16384;

// `bytes` repeated (or cut) to `length` bytes; zeros when there are none.
std::vector<uint8_t> Repeated(const std::vector<uint8_t> &bytes, size_t length) {
    std::vector<uint8_t> out(length, 0);
    for (size_t i = 0; !bytes.empty() && i < length; ++i) out[i] = bytes[i % bytes.size()];
    return out;
}

// Each 32-bit value from its low byte: shares 0 .. 100, as built payloads
// hold, and counts that are often 0.
void SmallValues(std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const int32_t value = bytes[i] % 101;
        std::memcpy(&bytes[i], &value, 4);
    }
}

// Keeps the size when the bytes hold it; otherwise what the flags make of it.
int64_t FitSize(int64_t size, size_t available, bool modulo) {
    if (size < 0 || static_cast<uint64_t>(size) <= available) return size;
    return modulo ? size % static_cast<int64_t>(available + 1) : static_cast<int64_t>(available);
}

// A block of exactly `size` bytes holding the start of `bytes`.
std::unique_ptr<uint8_t[]> ExactBlock(const std::vector<uint8_t> &bytes, size_t size) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(block.get(), bytes.data(), size);
    return block;
}

// Payload pointers and sizes for one call; the blocks they point into.
struct Pair {
    std::unique_ptr<uint8_t[]> firstBlock, secondBlock;
    const int32_t *first = nullptr;
    const int32_t *second = nullptr;
    std::vector<uint8_t> firstBytes, secondBytes;  // what the blocks must still hold
    size_t firstLength = 0, secondLength = 0;
};

// Lays out the two payloads of `firstSize` and `secondSize` bytes (each at
// most what its bytes hold; negative for no bytes).
void Lay(Pair &pair, const std::vector<uint8_t> &firstBytes, int64_t firstSize,
         const std::vector<uint8_t> &secondBytes, int64_t secondSize, bool shared) {
    const size_t a = firstSize > 0 ? static_cast<size_t>(firstSize) : 0;
    const size_t b = secondSize > 0 ? static_cast<size_t>(secondSize) : 0;
    if (shared) {
        const size_t n = a > b ? a : b;
        pair.firstBlock = ExactBlock(firstBytes, n);
        pair.firstBytes.assign(firstBytes.begin(), firstBytes.begin() + n);
        pair.firstLength = n;
        pair.first = reinterpret_cast<const int32_t *>(pair.firstBlock.get());
        pair.second = pair.first;
        return;
    }
    pair.firstBlock = ExactBlock(firstBytes, a);
    pair.secondBlock = ExactBlock(secondBytes, b);
    pair.firstBytes.assign(firstBytes.begin(), firstBytes.begin() + a);
    pair.secondBytes.assign(secondBytes.begin(), secondBytes.begin() + b);
    pair.firstLength = a;
    pair.secondLength = b;
    pair.first = reinterpret_cast<const int32_t *>(pair.firstBlock.get());
    pair.second = reinterpret_cast<const int32_t *>(pair.secondBlock.get());
}

// The payloads are only read.
void CheckUnchanged(const Pair &pair) {
    Check(pair.firstLength == 0 ||
          std::memcmp(pair.firstBlock.get(), pair.firstBytes.data(), pair.firstLength) == 0);
    Check(pair.secondLength == 0 ||
          std::memcmp(pair.secondBlock.get(), pair.secondBytes.data(), pair.secondLength) == 0);
}

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void FuzzSearch(const std::vector<uint8_t> &fragmentBytes, const std::vector<uint8_t> &videoBytes,
                int32_t rawFragmentSize, int32_t rawVideoSize, int32_t startSlot,
                int32_t startSecond, int32_t maxDiff, uint8_t flags) {
    const bool shared = (flags & kShareBlock) != 0;
    const bool modulo = (flags & kSizeModulo) != 0;
    const int32_t fragmentSize =
        static_cast<int32_t>(FitSize(rawFragmentSize, fragmentBytes.size(), modulo));
    const int32_t videoSize = static_cast<int32_t>(FitSize(rawVideoSize, videoBytes.size(), modulo));
    Pair pair;
    Lay(pair, fragmentBytes, fragmentSize, videoBytes, videoSize, shared);
    // A NULL payload counts as an empty one and is never read, whatever its
    // size says: then nothing is found.
    const bool nullFragment = (flags & kNullFirst) != 0, nullVideo = (flags & kNullSecond) != 0;
    const int32_t *fragment = nullFragment ? nullptr : pair.first;
    const int32_t *video = nullVideo ? nullptr : pair.second;

    double diff = -1.0;
    const int32_t position = UXQSearch_Search(
        fragment, nullFragment ? rawFragmentSize : fragmentSize, startSlot, video,
        nullVideo ? rawVideoSize : videoSize, startSecond, (flags & kNoOutDiff) ? nullptr : &diff,
        maxDiff);

    // A negative first slot counts as 0. Offsets more than the fragment's
    // length before the video pair no slots, so the reference may begin its
    // sweep just before them instead of billions of offsets earlier.
    double expectedDiff = DBL_MAX;
    int32_t expected = INT32_MAX;
    if (!nullFragment && !nullVideo) {
        const int64_t nA = fragmentSize < 0 ? 0 : fragmentSize / 112;
        const int64_t lowestSecond = -((nA + 10) / 10) - 1;
        const int32_t referenceStart =
            startSecond < lowestSecond ? static_cast<int32_t>(lowestSecond) : startSecond;
        expected = reference::Search(fragment, fragmentSize, startSlot < 0 ? 0 : startSlot, video,
                                     videoSize, referenceStart, &expectedDiff, maxDiff);
    }
    Check(position == expected);
    if (!(flags & kNoOutDiff)) {
        Check(SameDouble(diff, expectedDiff));
        Check(position == INT32_MAX ? diff == DBL_MAX : diff < static_cast<double>(maxDiff));
    }
    CheckUnchanged(pair);
}

void FuzzCompare(const std::vector<uint8_t> &firstBytes, const std::vector<uint8_t> &secondBytes,
                 uint32_t rawFirstSize, uint32_t rawSecondSize, int32_t maxShift, uint8_t flags) {
    const bool shared = (flags & kShareBlock) != 0;
    const bool modulo = (flags & kSizeModulo) != 0;
    const auto firstSize = static_cast<uint32_t>(FitSize(rawFirstSize, firstBytes.size(), modulo));
    const auto secondSize = static_cast<uint32_t>(FitSize(rawSecondSize, secondBytes.size(), modulo));
    Pair pair;
    Lay(pair, firstBytes, firstSize, secondBytes, secondSize, shared);
    // A NULL payload is never read, whatever its size says.
    const bool nullFirst = (flags & kNullFirst) != 0, nullSecond = (flags & kNullSecond) != 0;
    const double score =
        UXQCompare_Compare(nullFirst ? nullptr : pair.first, nullFirst ? rawFirstSize : firstSize,
                           nullSecond ? nullptr : pair.second,
                           nullSecond ? rawSecondSize : secondSize, maxShift);

    double expected = 10000.0;
    if (!nullFirst && !nullSecond) {
        // Shifts beyond either payload's length pair no seconds.
        const int64_t longest = static_cast<int64_t>(firstSize / 1540) + secondSize / 1540 + 1;
        const int32_t referenceShift =
            maxShift > longest ? static_cast<int32_t>(longest) : maxShift;
        expected = reference::ReferenceScore(pair.first, firstSize, pair.second, secondSize,
                                             referenceShift);
    }
    Check(SameDouble(score, expected));
    Check(score <= 10000.0);
    CheckUnchanged(pair);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzinput::Input in(data, size);
    fuzzinput::ChooseKernels(in);
    const uint8_t flags = in.Byte();
    const int32_t firstSize = in.Take<int32_t>();
    const int32_t secondSize = in.Take<int32_t>();
    const int32_t startSlot = in.Take<int32_t>();
    const int32_t startSecond = in.Take<int32_t>();
    const int32_t maxDiff = in.Take<int32_t>();
    const int32_t maxShift = in.Take<int32_t>();
    const uint16_t split = in.Take<uint16_t>();
    const uint16_t firstLength = in.Take<uint16_t>();
    const uint16_t secondLength = in.Take<uint16_t>();

    std::vector<uint8_t> rest(in.Remaining());
    in.Bytes(rest.data(), rest.size());
    std::vector<uint8_t> first, second;
    if (flags & kShareBlock) {
        first = rest;
        second = rest;
    } else {
        const size_t cut = split % (rest.size() + 1);
        first.assign(rest.begin(), rest.begin() + cut);
        second.assign(rest.begin() + cut, rest.end());
    }
    if (flags & kRepeat) {
        first = Repeated(first, firstLength % (kLongest + 1));
        second = (flags & kShareBlock) ? first : Repeated(second, secondLength % (kLongest + 1));
    }
    if (flags & kSmallValues) {
        SmallValues(first);
        SmallValues(second);
    }
    FuzzSearch(first, second, firstSize, secondSize, startSlot, startSecond, maxDiff, flags);
    FuzzCompare(first, second, static_cast<uint32_t>(firstSize), static_cast<uint32_t>(secondSize),
                maxShift, flags);
    return 0;
}

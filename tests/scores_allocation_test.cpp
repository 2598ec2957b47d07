// Neither score allocates (both read their payloads in place, with scratch
// on the stack): UXQCompare_Compare and UXQSearch_Search are called on
// every kernel path this machine has, for maxShift 0 to 3000
// and payloads of 10 to 7200 seconds, with means and shares inside the
// kernels' fast range and outside it (the exact general paths), while this
// program counts every allocation made on the calling thread.
//
// The program replaces operator new and delete (every form) and, outside
// the sanitizer builds, interposes malloc, calloc, realloc, aligned_alloc,
// memalign and posix_memalign too (forwarding to glibc's __libc_ entry
// points). AddressSanitizer and ThreadSanitizer intercept the C allocator
// themselves, so a program of their own may not; there only operator new is
// counted (the library's own code allocates through it; a malloc there would
// still show in the normal build).
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "support/kernel_levels.h"
#include "uxq.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UXQ_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define UXQ_TEST_SANITIZED 1
#endif
#endif
#ifndef UXQ_TEST_SANITIZED
#define UXQ_TEST_SANITIZED 0
#endif

namespace {

// Per thread, in the program itself (initial-exec TLS: reading it never
// allocates).
__attribute__((tls_model("initial-exec"))) thread_local bool tCounting = false;
__attribute__((tls_model("initial-exec"))) thread_local long tAllocations = 0;

inline void Note() {
    if (tCounting) ++tAllocations;
}

// Counts the allocations made on this thread during its lifetime.
class Counting {
public:
    Counting() {
        tAllocations = 0;
        tCounting = true;
    }
    ~Counting() { tCounting = false; }
    long Stop() {
        tCounting = false;
        return tAllocations;
    }
};

void *AlignedBlock(std::size_t size, std::size_t alignment) {
    if (alignment < sizeof(void *)) alignment = sizeof(void *);
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    return aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

}  // namespace

// ---------------------------------------------------------------------------
// The replacements.

#if !UXQ_TEST_SANITIZED
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);

void *malloc(std::size_t size) noexcept {
    Note();
    return __libc_malloc(size);
}
void *calloc(std::size_t n, std::size_t size) noexcept {
    Note();
    return __libc_calloc(n, size);
}
void *realloc(void *p, std::size_t size) noexcept {
    Note();
    return __libc_realloc(p, size);
}
void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    Note();
    return __libc_memalign(alignment, size);
}
void *memalign(std::size_t alignment, std::size_t size) noexcept {
    Note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, std::size_t alignment, std::size_t size) noexcept {
    Note();
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

void *operator new(std::size_t size) {
    Note();
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    Note();
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &t) noexcept { return operator new(size, t); }
void *operator new(std::size_t size, std::align_val_t alignment) {
    Note();
    void *p = AlignedBlock(size, static_cast<std::size_t>(alignment));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void *operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    Note();
    return AlignedBlock(size, static_cast<std::size_t>(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t &t) noexcept {
    return operator new(size, alignment, t);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

using kernel_levels::Level;
using kernel_levels::MaskGuard;

// Where the means or shares lie: within the kernels' fast range, or with
// some outside it (the exact general paths).
enum class Range { kInside, kOutside };

const char *Name(Range r) { return r == Range::kInside ? "inside" : "outside"; }

// A compare payload of `seconds` seconds: 385 int32 per second, the means in
// blocks 3 to 5, the frame counts last.
std::vector<int32_t> ComparePayload(uint32_t seconds, Range range, std::mt19937 &rng) {
    const size_t n = seconds;
    std::vector<int32_t> p(n * 385, 0);
    for (size_t v = 0; v < n * 384; ++v) p[v] = static_cast<int32_t>(rng() % 256);
    for (size_t s = 0; s < n; ++s) p[n * 384 + s] = s % 7 == 3 ? 0 : 1 + static_cast<int32_t>(rng() % 3);
    if (range == Range::kOutside) {
        // Means past the integer kernels' range, early and late.
        for (size_t s : {size_t{0}, n / 2, n - 1}) {
            p[n * 64 * 3 + s * 64 + 5] = 5000;
            p[n * 64 * 5 + s * 64 + 60] = -7;
            p[n * 384 + s] = 1;
        }
    }
    return p;
}

// A search payload of `seconds` seconds: 10 slots a second, 28 int32 per
// slot (shares, counts, running sums).
std::vector<int32_t> SearchPayload(uint32_t seconds, Range range, std::mt19937 &rng) {
    const size_t slots = static_cast<size_t>(seconds) * 10;
    std::vector<int32_t> p(slots * 28, 0);
    for (size_t v = 0; v < slots * 12; ++v) p[v] = static_cast<int32_t>(rng() % 101);
    for (size_t s = 0; s < slots; ++s) p[12 * slots + s] = s % 11 == 5 ? 0 : 1;
    if (range == Range::kOutside) {
        // Shares past the kernels' 0..100, early and late.
        for (size_t s : {size_t{0}, slots / 2, slots - 1}) {
            p[4 * s + 1] = 100000000 + static_cast<int32_t>(rng() % 100000000);
            p[8 * slots + 4 * s + 3] = -3;
            p[12 * slots + s] = 1;
        }
    }
    return p;
}

std::vector<Level> Levels() { return kernel_levels::SupportedLevels(); }

class ScoresAllocateNothing : public testing::TestWithParam<Level> {};

TEST_P(ScoresAllocateNothing, Compare) {
    struct Case {
        uint32_t first, second;
        int32_t maxShift;
    };
    // maxShift 0 to 3000; long ranges over short payloads, long payloads
    // over short ranges, so that the exact paths stay quick.
    const Case cases[] = {
        {10, 10, 0},   {10, 10, 3000},   {10, 7200, 3000}, {7200, 10, 3000}, {200, 200, 0},
        {200, 200, 1}, {200, 200, 30},   {200, 200, 64},   {200, 200, 3000}, {7200, 7200, 0},
        {7200, 7200, 3}, {600, 2000, 70},
    };
    MaskGuard guard(GetParam().features);
    std::mt19937 rng(16);
    for (const Range range : {Range::kInside, Range::kOutside}) {
        for (const Case &c : cases) {
            const std::vector<int32_t> a = ComparePayload(c.first, range, rng);
            const std::vector<int32_t> b = ComparePayload(c.second, range, rng);
            const auto aSize = static_cast<uint32_t>(a.size() * sizeof(int32_t));
            const auto bSize = static_cast<uint32_t>(b.size() * sizeof(int32_t));
            Counting counting;
            const double score = UXQCompare_Compare(a.data(), aSize, b.data(), bSize, c.maxShift);
            const long allocations = counting.Stop();
            EXPECT_EQ(allocations, 0) << "means " << Name(range) << ", " << c.first << " s against "
                                      << c.second << " s, maxShift " << c.maxShift;
            EXPECT_LT(score, 10000.0);
        }
    }
}

TEST_P(ScoresAllocateNothing, Search) {
    struct Case {
        uint32_t fragment, video;
    };
    const Case cases[] = {{10, 10}, {10, 7200}, {100, 100}, {30, 600}, {7200, 10}, {7200, 30}};
    MaskGuard guard(GetParam().features);
    std::mt19937 rng(61);
    for (const Range range : {Range::kInside, Range::kOutside}) {
        for (const Case &c : cases) {
            const std::vector<int32_t> a = SearchPayload(c.fragment, range, rng);
            const std::vector<int32_t> b = SearchPayload(c.video, range, rng);
            double score = -1.0;
            Counting counting;
            const int32_t second = UXQSearch_Search(a.data(), static_cast<int32_t>(a.size() * 4), 0, b.data(),
                                                    static_cast<int32_t>(b.size() * 4), 0, &score, INT32_MAX);
            const long allocations = counting.Stop();
            EXPECT_EQ(allocations, 0) << "shares " << Name(range) << ", " << c.fragment << " s in "
                                      << c.video << " s";
            if (range == Range::kInside) EXPECT_NE(second, INT32_MAX);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, ScoresAllocateNothing, testing::ValuesIn(Levels()),
                         kernel_levels::LevelName());

// The counting itself works: an allocation inside the window is seen, by
// operator new and (outside the sanitizer builds) by malloc.
TEST(ScoresAllocateNothingCounter, SeesAllocations) {
    {
        Counting counting;
        auto *p = new std::vector<int32_t>(100);
        const long seen = counting.Stop();
        delete p;
        EXPECT_GE(seen, 2);
    }
    {
        Counting counting;
        void *volatile p = std::malloc(64);
        const long seen = counting.Stop();
        std::free(p);
        EXPECT_EQ(seen, UXQ_TEST_SANITIZED ? 0 : 1);
    }
}

}  // namespace

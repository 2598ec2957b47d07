/*
 * Works out once per process which of the AVX2, AVX-512 and VNNI feature levels may be used, and
 * lets tests narrow that set with a global mask. Detect reads CPUID leaves 1 and 7 and the XCR0
 * register. It grants a level only when the processor reports the instructions and the OS saves
 * the matching register state; non-x86 builds report nothing. DetectedCpuFeatures caches that
 * result, and CpuFeatures intersects it with g_mask, which SetCpuFeatureMask swaps atomically.
 */
#include "platform/cpu_features.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define UXQ_X86 1
#endif

namespace uxq {

namespace {

#ifdef UXQ_X86
uint64_t ReadXcr0() {
    uint32_t eax = 0, edx = 0;
    // xgetbv with ecx = 0; spelled as bytes so no -mxsave is needed.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

uint32_t Detect() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 7 is read below, so a CPU whose highest basic leaf is under 7 gets no features at all.
    if (__get_cpuid_max(0, nullptr) < 7) return 0;
    __cpuid_count(1, 0, eax, ebx, ecx, edx);
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    const bool fma = (ecx & (1u << 12)) != 0;
    if (!osxsave || !avx) return 0;
    const uint64_t xcr0 = ReadXcr0();
    const bool ymmState = (xcr0 & 0x6) == 0x6;     // SSE and AVX state
    const bool zmmState = (xcr0 & 0xe6) == 0xe6;   // plus opmask, ZMM0-15 high, ZMM16-31
    // Without YMM state enabled by the OS, no AVX level is granted, whatever CPUID reports.
    if (!ymmState) return 0;

    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const bool avx2 = (ebx & (1u << 5)) != 0;
    const bool bmi1 = (ebx & (1u << 3)) != 0;
    const bool bmi2 = (ebx & (1u << 8)) != 0;
    const bool avx512f = (ebx & (1u << 16)) != 0;
    const bool avx512dq = (ebx & (1u << 17)) != 0;
    const bool avx512bw = (ebx & (1u << 30)) != 0;
    const bool avx512vl = (ebx & (1u << 31)) != 0;
    const bool avx512vnni = (ecx & (1u << 11)) != 0;

    uint32_t features = 0;
    if (avx2 && fma && bmi1 && bmi2) features |= kCpuAvx2;
    // Each higher bit is set only when the lower ones are, so the detected value forms a chain:
    // AVX2, then AVX-512, then VNNI.
    if ((features & kCpuAvx2) && zmmState && avx512f && avx512dq && avx512bw && avx512vl) {
        features |= kCpuAvx512;
        if (avx512vnni) features |= kCpuAvx512Vnni;
    }
    return features;
}
#else
uint32_t Detect() { return 0; }
#endif

// Starts with every bit set, so CpuFeatures equals the detected set until a mask is installed. The
// mask is a standalone value with no other data published alongside it, hence relaxed ordering.
std::atomic<uint32_t> g_mask{kCpuAllFeatures};

}  // namespace

uint32_t DetectedCpuFeatures() {
    static const uint32_t features = Detect();  // thread-safe initialisation
    return features;
}

uint32_t CpuFeatures() {
    return DetectedCpuFeatures() & g_mask.load(std::memory_order_relaxed);
}

uint32_t SetCpuFeatureMask(uint32_t mask) {
    // Bits outside kCpuAllFeatures are dropped: SetCpuFeatureMask(0xFF) stores 0x7.
    return g_mask.exchange(mask & kCpuAllFeatures, std::memory_order_relaxed);
}

}  // namespace uxq

// The instruction-set extensions that the kernels may use. Detected once per
// process (thread-safe) from CPUID and the operating system's support for the
// wider registers (XCR0); a constant of the machine from then on.
#ifndef UXQ_CPU_FEATURES_H
#define UXQ_CPU_FEATURES_H

#include <cstdint>

namespace uxq {

enum CpuFeature : uint32_t {
    // AVX2 with FMA and BMI1/BMI2, YMM state enabled by the OS.
    kCpuAvx2 = 1u << 0,
    // AVX-512 F, BW, DQ and VL, ZMM and mask state enabled by the OS.
    kCpuAvx512 = 1u << 1,
    // AVX-512 VNNI (with kCpuAvx512).
    kCpuAvx512Vnni = 1u << 2,
    kCpuAllFeatures = kCpuAvx2 | kCpuAvx512 | kCpuAvx512Vnni,
};

// The features this CPU and OS offer, before any mask.
uint32_t DetectedCpuFeatures();

// The features the kernels may use: the detected ones within the mask.
uint32_t CpuFeatures();

// Internal switch for the tests and benchmarks, so every kernel path can be
// run on one machine: limits CpuFeatures() to `mask` (kCpuAllFeatures
// restores the default) and returns the previous mask. Not exported from the
// shared library; nothing in the library calls it.
uint32_t SetCpuFeatureMask(uint32_t mask);

// SetCpuFeatureMask for one scope: the previous mask comes back at its end.
class ScopedCpuFeatureMask {
public:
    explicit ScopedCpuFeatureMask(uint32_t mask) : previous_(SetCpuFeatureMask(mask)) {}
    ~ScopedCpuFeatureMask() { SetCpuFeatureMask(previous_); }
    ScopedCpuFeatureMask(const ScopedCpuFeatureMask &) = delete;
    ScopedCpuFeatureMask &operator=(const ScopedCpuFeatureMask &) = delete;

private:
    uint32_t previous_;
};

}  // namespace uxq

#endif

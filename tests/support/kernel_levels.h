// The kernel levels a test can run on this machine, and a guard that limits
// the library to one of them for a scope.
#ifndef UXQ_TESTS_SUPPORT_KERNEL_LEVELS_H
#define UXQ_TESTS_SUPPORT_KERNEL_LEVELS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cpu_features.h"

namespace kernel_levels {

struct Level {
    const char *name;
    uint32_t features;
};

// Every level, lowest first.
inline const std::vector<Level> &AllLevels() {
    static const std::vector<Level> levels = {
        {"portable", 0},
        {"avx2", uxq::kCpuAvx2},
        {"avx512", uxq::kCpuAvx2 | uxq::kCpuAvx512},
        {"avx512vnni", uxq::kCpuAvx2 | uxq::kCpuAvx512 | uxq::kCpuAvx512Vnni},
    };
    return levels;
}

// How gtest prints a level.
inline void PrintTo(const Level &level, std::ostream *os) { *os << level.name; }

inline bool Supported(const Level &level) {
    return (uxq::DetectedCpuFeatures() & level.features) == level.features;
}

// The levels this machine can run.
inline std::vector<Level> SupportedLevels() {
    std::vector<Level> out;
    for (const Level &level : AllLevels())
        if (Supported(level)) out.push_back(level);
    return out;
}

// Name generator for tests parameterised by level.
struct LevelName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo &info) const {
        return info.param.name;
    }
};

// Limits CpuFeatures() to `mask` until the end of the scope.
using MaskGuard = uxq::ScopedCpuFeatureMask;

}  // namespace kernel_levels

#endif

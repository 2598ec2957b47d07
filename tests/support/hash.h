// The tests' payload hash: 64-bit FNV-1a over bytes.
#ifndef UXQ_TESTS_SUPPORT_HASH_H
#define UXQ_TESTS_SUPPORT_HASH_H

#include <cstddef>
#include <cstdint>

namespace uxqtest {

inline uint64_t Fnv1a(const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace uxqtest

#endif

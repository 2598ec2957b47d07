// Reading a fuzz input as a stream of little values. Past the end every
// read gives zero, so any input, however short, drives a whole run.
#ifndef UXQ_TESTS_FUZZ_INPUT_H
#define UXQ_TESTS_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cpu_features.h"

namespace fuzzinput {

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    size_t Remaining() const { return size_ - at_; }

    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

    template <typename T>
    T Take() {
        uint8_t bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = Byte();
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    // Up to `count` bytes (fewer at the end of the input); returns how many.
    size_t Bytes(uint8_t *out, size_t count) {
        const size_t n = count < Remaining() ? count : Remaining();
        if (n > 0) std::memcpy(out, data_ + at_, n);
        at_ += n;
        return n;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The first byte of an input masks the CPU features the kernels may use, so
// the fuzzer runs every kernel path the machine offers.
inline void ChooseKernels(Input &in) { uxq::SetCpuFeatureMask(in.Byte()); }

// A file name of plain ASCII as the library's UTF-16.
inline std::u16string Utf16(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Writes the whole input to `path`, for the targets that read files; false
// when it could not be written.
inline bool WriteInputFile(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

// A crash the fuzzer reports, for a result that differs from the reference.
inline void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace fuzzinput

#endif

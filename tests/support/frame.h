// A BGR frame in memory, `padding` spare bytes after each row, for the
// accumulator tests.
#ifndef UXQ_TESTS_SUPPORT_FRAME_H
#define UXQ_TESTS_SUPPORT_FRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace uxqtest {

struct Frame {
    int32_t width, height, stride;
    std::vector<uint8_t> bytes;  // zeroed
    Frame(int32_t w, int32_t h, int32_t padding = 0)
        : width(w), height(h), stride(w * 3 + padding), bytes(static_cast<size_t>(stride) * h, 0) {}
    uint8_t *Pixel(int32_t row, int32_t column) {
        return &bytes[static_cast<size_t>(row) * stride + static_cast<size_t>(column) * 3];
    }
    void Fill(uint8_t blue, uint8_t green, uint8_t red) {
        for (int32_t row = 0; row < height; ++row)
            for (int32_t column = 0; column < width; ++column) {
                Pixel(row, column)[0] = blue;
                Pixel(row, column)[1] = green;
                Pixel(row, column)[2] = red;
            }
    }
};

}  // namespace uxqtest

#endif

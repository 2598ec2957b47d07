// Packed 3-channel 8-bit pictures for the image comparison tests.
#ifndef UXQ_TESTS_SUPPORT_PICTURES_H
#define UXQ_TESTS_SUPPORT_PICTURES_H

#include <cstdint>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

namespace uxqtest {

struct Picture {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<uint8_t> bytes;  // rows * cols * 3, rows packed

    Picture(int32_t r, int32_t c, uint8_t value = 0)
        : rows(r), cols(c), bytes(static_cast<size_t>(r) * c * 3, value) {}

    uint8_t &at(int32_t row, int32_t col, int channel) {
        return bytes[(static_cast<size_t>(row) * cols + col) * 3 + channel];
    }
    const uint8_t *data() const { return bytes.data(); }
    // A header over the bytes, as the library makes it.
    cv::Mat mat() const {
        return cv::Mat(rows, cols, CV_8UC3, const_cast<uint8_t *>(bytes.data()), cv::Mat::AUTO_STEP);
    }
};

inline Picture RandomPicture(int32_t rows, int32_t cols, uint32_t seed, int low = 0, int high = 255) {
    Picture picture(rows, cols);
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(low, high);
    for (auto &byte : picture.bytes) byte = static_cast<uint8_t>(value(generator));
    return picture;
}

// A copy of `picture` in which every byte differs from the original by
// exactly `amount`, upwards or downwards at random where both fit.
inline Picture ShiftedPicture(const Picture &picture, int amount, uint32_t seed) {
    Picture shifted = picture;
    std::mt19937 generator(seed);
    for (auto &byte : shifted.bytes) {
        const bool upFits = byte + amount <= 255;
        const bool downFits = byte - amount >= 0;
        const bool up = upFits && (!downFits || (generator() & 1u));
        byte = static_cast<uint8_t>(up ? byte + amount : byte - amount);
    }
    return shifted;
}

}  // namespace uxqtest

#endif

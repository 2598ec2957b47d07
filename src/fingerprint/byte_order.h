// Little-endian encoding of the values in the files the library writes and
// reads (fingerprint files, the debug bitmap). Written with shifts so the
// files are the same on every host.
#ifndef UXQ_FINGERPRINT_BYTE_ORDER_H
#define UXQ_FINGERPRINT_BYTE_ORDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace uxq {

inline void StoreLe16(uint8_t *out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLe32(uint8_t *out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void StoreLe64(uint8_t *out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t LoadLe16(const uint8_t *in) {
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

inline uint32_t LoadLe32(const uint8_t *in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
    return value;
}

inline uint64_t LoadLe64(const uint8_t *in) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

// A payload is an array of int32 values; a size that is not a multiple of 4
// leaves a tail of single bytes, which are kept as they are.

// Writes `size` bytes of `payload` to `out` in file order.
inline void EncodePayload(const int32_t *payload, size_t size, uint8_t *out) {
    const size_t whole = size / 4;
    for (size_t i = 0; i < whole; ++i) StoreLe32(out + 4 * i, static_cast<uint32_t>(payload[i]));
    std::memcpy(out + 4 * whole, reinterpret_cast<const uint8_t *>(payload) + 4 * whole, size % 4);
}

// Turns `size` bytes read from a file into host order, in place.
inline void DecodePayloadInPlace(uint8_t *bytes, size_t size) {
    const size_t whole = size / 4;
    for (size_t i = 0; i < whole; ++i) {
        const uint32_t value = LoadLe32(bytes + 4 * i);
        std::memcpy(bytes + 4 * i, &value, 4);
    }
}

}  // namespace uxq

#endif

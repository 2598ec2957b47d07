/*
 * Payload transfer shared by both file formats. PayloadIsWritable screens a record before a writer
 * opens its file. WritePayload streams the payload through a stack buffer, encoding it chunk by
 * chunk. ReadPayload reads into a growing heap block and converts it to host order. CloseFile
 * folds the I/O outcome and fclose into one 0 or -1 status.
 */
#include "fingerprint/payload_io.h"

#include <algorithm>
#include <cstdlib>

#include "fingerprint/byte_order.h"

namespace uxq {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;        // encoding buffer for writes
constexpr size_t kFirstBlockBytes = 1024 * 1024;  // first read block; doubles from there

}  // namespace

bool PayloadIsWritable(const UXQFingerPrint *fingerprint) {
    if (fingerprint->DataSize < 0) return false;
    return fingerprint->DataSize == 0 || fingerprint->Data != nullptr;
}

bool WritePayload(std::FILE *file, const int32_t *payload, int32_t size) {
    uint8_t buffer[kChunkBytes];  // multiple of 4, so chunks split no value
    size_t done = 0;
    const size_t total = static_cast<size_t>(size);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(payload);
    while (done < total) {
        const size_t count = std::min(kChunkBytes, total - done);
        // Each chunk starts on a multiple of 4, so values are never split; only the last chunk can
        // end with a tail under 4 bytes.
        EncodePayload(reinterpret_cast<const int32_t *>(bytes + done), count, buffer);
        if (std::fwrite(buffer, 1, count, file) != count) return false;
        done += count;
    }
    return true;
}

int32_t *ReadPayload(std::FILE *file, size_t size) {
    // A size of 0 gives a 1-byte block, 300 gives 300, and 5 MiB starts at 1 MiB.
    size_t capacity = std::max<size_t>(1, std::min(size, kFirstBlockBytes));
    uint8_t *block = static_cast<uint8_t *>(std::malloc(capacity));
    if (block == nullptr) return nullptr;
    size_t got = 0;
    while (got < size) {
        if (got == capacity) {
            // Doubling until past half the size, then jumping to the size itself: for 5 MiB the
            // block goes 1, 2, 4, then 5 MiB, never beyond.
            const size_t grown = capacity > size / 2 ? size : capacity * 2;
            uint8_t *larger = static_cast<uint8_t *>(std::realloc(block, grown));
            // A failed realloc leaves the old block valid, so it is freed here.
            if (larger == nullptr) {
                std::free(block);
                return nullptr;
            }
            block = larger;
            capacity = grown;
        }
        const size_t count = std::fread(block + got, 1, capacity - got, file);
        if (count == 0) {  // end of file or a read error before `size` bytes
            std::free(block);
            return nullptr;
        }
        got += count;
    }
    // Conversion waits until all bytes are in, so fread's partial returns cannot split a value.
    DecodePayloadInPlace(block, size);
    return reinterpret_cast<int32_t *>(block);
}

int CloseFile(std::FILE *file, bool ok) {
    // The file is closed even when ok is false, so every caller path releases the handle.
    const bool closed = std::fclose(file) == 0;
    return ok && closed ? 0 : -1;
}

}  // namespace uxq

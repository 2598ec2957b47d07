#include "extraction/debug_bitmap.h"

#include <cstdio>

#include "fingerprint/byte_order.h"
#include "platform/platform.h"

namespace uxq {

void WriteDebugBitmap(const char *path, const uint8_t *buffer, int32_t width, int32_t height,
                      int32_t stride) {
    // Sizes in 32-bit arithmetic, as the format's fields hold them.
    const uint32_t imageSize = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3u;
    uint8_t header[54] = {};
    header[0] = 0x42;
    header[1] = 0x4D;
    StoreLe32(header + 2, imageSize + 54u);  // bfSize
    StoreLe32(header + 10, 54);              // bfOffBits
    StoreLe32(header + 14, 40);              // biSize
    StoreLe32(header + 18, static_cast<uint32_t>(width));
    StoreLe32(header + 22, static_cast<uint32_t>(height));
    StoreLe16(header + 26, 1);               // biPlanes
    StoreLe16(header + 28, 24);              // biBitCount
    StoreLe32(header + 34, imageSize);       // biSizeImage; the rest stays 0

    // A regular file only, close-on-exec: a FIFO or device in its place is
    // left alone at once, and no child process inherits the descriptor.
    std::FILE *file = OpenRegularFile(path, "wb");
    if (file == nullptr) return;
    std::fwrite(header, 1, sizeof header, file);
    if (stride > 0 && height > 0) {
        std::fwrite(buffer, 1, static_cast<size_t>(stride) * static_cast<size_t>(height), file);
    }
    std::fclose(file);
}

}  // namespace uxq

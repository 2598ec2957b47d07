// The debug bitmap is written through a close-on-exec descriptor. A named
// pipe in its place holds the write open while the test looks at it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extraction/debug_bitmap.h"
#include "support/fifo.h"

using namespace uxqtest;

namespace {

TEST(DebugBitmapDescriptor, IsCloseOnExec) {
    const std::string path = "bitmap-cloexec-" + std::to_string(::getpid()) + ".fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // More pixel bytes than a pipe holds, so that the write waits for us.
    const int32_t width = 200;
    const int32_t height = 150;
    std::vector<uint8_t> frame(static_cast<size_t>(width) * 3 * height, 0x5A);
    std::vector<uint8_t> bytes;
    const int flags = DescriptorFlagsWhileWriting(
        path,
        [&] { uxq::WriteDebugBitmap(path.c_str(), frame.data(), width, height, width * 3); },
        bytes);
    EXPECT_EQ(bytes.size(), 54u + frame.size());
    ASSERT_NE(flags, -1) << "the bitmap's descriptor was not seen";
    EXPECT_NE(flags & FD_CLOEXEC, 0);
    std::remove(path.c_str());
}

}  // namespace

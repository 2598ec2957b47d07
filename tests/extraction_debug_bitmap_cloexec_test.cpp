// The debug bitmap is written through a close-on-exec descriptor. The
// program wraps fwrite (support/stream_watch.cpp), so the test looks at the
// descriptor from inside the write, while the bitmap is held open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extraction/debug_bitmap.h"
#include "support/files.h"
#include "support/stream_watch.h"

using namespace uxqtest;

namespace {

TEST(DebugBitmapDescriptor, IsCloseOnExec) {
    const std::string path = ScratchPath("bitmap-cloexec.bmp");
    const int32_t width = 200;
    const int32_t height = 150;
    std::vector<uint8_t> frame(static_cast<size_t>(width) * 3 * height, 0x5A);
    {
        StreamWatch watch(path);
        uxq::WriteDebugBitmap(path.c_str(), frame.data(), width, height, width * 3);
        ASSERT_NE(watch.FirstFlags(), -1) << "the bitmap's descriptor was not seen";
        EXPECT_NE(watch.FirstFlags() & FD_CLOEXEC, 0);
        EXPECT_TRUE(watch.AlwaysCloseOnExec());
    }
    EXPECT_EQ(ReadBytes(path).size(), 54u + frame.size());
    std::remove(path.c_str());
}

}  // namespace

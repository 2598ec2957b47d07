// Fingerprint files are opened close-on-exec. A named pipe holds each call
// inside its open file while the test looks at the call's descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fifo.h"
#include "uxq.h"

using namespace uxqtest;

namespace {

TEST(FingerprintFileDescriptors, SaveAndLoadHoldTheirFileCloseOnExec) {
    const std::string path = "fingerprint-cloexec-" + std::to_string(::getpid()) + ".fifo";
    const std::u16string name(path.begin(), path.end());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

    // A payload larger than a pipe holds, so that the save waits for us.
    std::vector<int32_t> payload(256 * 1024);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<int32_t>(i * 2654435761u);
    UXQFingerPrint record = {};
    record.Data = payload.data();
    record.DataSize = static_cast<int32_t>(payload.size() * 4);
    record.Width = 320;

    int saved = -2;
    std::vector<uint8_t> bytes;
    const int saveFlags = DescriptorFlagsWhileWriting(
        path, [&] { saved = UXQFingerprintSave(&record, name.c_str()); }, bytes);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(bytes.size(), 764u + payload.size() * 4);
    ASSERT_NE(saveFlags, -1) << "the save's descriptor was not seen";
    EXPECT_NE(saveFlags & FD_CLOEXEC, 0);

    int loaded = -2;
    UXQFingerPrint back = {};
    const int loadFlags = DescriptorFlagsWhileReading(
        path, [&] { loaded = UXQFingerprintLoad(&back, name.c_str()); }, bytes);
    EXPECT_EQ(loaded, 0);
    ASSERT_NE(loadFlags, -1) << "the load's descriptor was not seen";
    EXPECT_NE(loadFlags & FD_CLOEXEC, 0);
    EXPECT_EQ(back.DataSize, record.DataSize);
    EXPECT_EQ(back.Width, 320);
    std::free(back.Data);
    std::remove(path.c_str());
}

}  // namespace

// Fingerprint files are opened close-on-exec. The program wraps fread and
// fwrite (support/stream_watch.cpp), so the test looks at each call's
// descriptor from inside the call, while the call holds its file open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/stream_watch.h"
#include "uxq.h"

using namespace uxqtest;

namespace {

TEST(FingerprintFileDescriptors, SaveAndLoadHoldTheirFileCloseOnExec) {
    const std::string path = ScratchPath("fingerprint-cloexec.uxq");
    const std::u16string name(path.begin(), path.end());

    // A payload that takes the writer and the reader many calls.
    std::vector<int32_t> payload(256 * 1024);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<int32_t>(i * 2654435761u);
    UXQFingerPrint record = {};
    record.Data = payload.data();
    record.DataSize = static_cast<int32_t>(payload.size() * 4);
    record.Width = 320;

    int saved = -2;
    {
        StreamWatch watch(path);
        saved = UXQFingerprintSave(&record, name.c_str());
        ASSERT_NE(watch.FirstFlags(), -1) << "the save's descriptor was not seen";
        EXPECT_NE(watch.FirstFlags() & FD_CLOEXEC, 0);
        EXPECT_TRUE(watch.AlwaysCloseOnExec());
    }
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(ReadBytes(path).size(), 764u + payload.size() * 4);

    int loaded = -2;
    UXQFingerPrint back = {};
    {
        StreamWatch watch(path);
        loaded = UXQFingerprintLoad(&back, name.c_str());
        ASSERT_NE(watch.FirstFlags(), -1) << "the load's descriptor was not seen";
        EXPECT_NE(watch.FirstFlags() & FD_CLOEXEC, 0);
        EXPECT_TRUE(watch.AlwaysCloseOnExec());
    }
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(back.DataSize, record.DataSize);
    EXPECT_EQ(back.Width, 320);
    std::free(back.Data);
    std::remove(path.c_str());
}

TEST(FingerprintFileDescriptors, WatchSeesADescriptorWithoutCloseOnExec) {
    // The checks above would pass for nothing if the watch never saw a
    // descriptor that a child inherits: a stream opened without "e" is one.
    const std::string path = ScratchPath("inheritable.bin");
    std::FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    StreamWatch watch(path);
    const uint8_t bytes[2] = {7, 8};
    EXPECT_EQ(std::fwrite(bytes, 1, sizeof bytes, file), sizeof bytes);
    std::fclose(file);
    EXPECT_EQ(watch.Calls(), 1);
    ASSERT_NE(watch.FirstFlags(), -1);
    EXPECT_EQ(watch.FirstFlags() & FD_CLOEXEC, 0);
    EXPECT_FALSE(watch.AlwaysCloseOnExec());
    std::remove(path.c_str());
}

}  // namespace

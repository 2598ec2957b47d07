// A tiny file whose frame headers claim a huge picture must not cost
// frame-sized memory: tests/data/huge_jpeg*.mkv (made by
// scripts/make_crafted_videos.py) hold 16x16 JPEG frames whose headers and
// track claim 16000x16000 or 32768x8000 pixels, in about 2 KB. Each
// extraction runs in a process of its own (fingerprint_once, through
// libuxq.so), which reports how much its peak resident set grew during the
// call; that growth must stay below 64 MB, and the call must return.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.h"

using namespace uxqtest;

namespace {

constexpr long kLimitKb = 64 * 1024;

struct MemoryCase {
    const char *name;
    const char *file;
    const char *extraction;
};

void PrintTo(const MemoryCase &c, std::ostream *out) { *out << c.name; }

class HugeClaimedFrame : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(HugeClaimedFrame, CostsNoFrameSizedMemory) {
    const MemoryCase &c = GetParam();
    const std::string path = std::string(UXQ_TEST_DATA_DIR) + "/" + c.file;
    const std::vector<ChildResult> results =
        RunConcurrently({{UXQ_FINGERPRINT_ONCE, c.extraction, path, "memory"}});
    const ChildResult &r = results[0];
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.signal, 0) << r.output;
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    const size_t at = r.output.find("grew: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    const long grewKb = std::stol(r.output.substr(at + 6));
    EXPECT_LT(grewKb, kLimitKb) << c.extraction << " extraction of " << c.file
                                << ": the peak resident set grew by " << grewKb / 1024
                                << " MB; the outcome:\n"
                                << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    File, HugeClaimedFrame,
    ::testing::Values(MemoryCase{"Square16000Search", "huge_jpeg.mkv", "search"},
                      MemoryCase{"Square16000Compare", "huge_jpeg.mkv", "compare"},
                      MemoryCase{"Wide32768x8000Search", "huge_jpeg_wide.mkv", "search"},
                      MemoryCase{"Wide32768x8000Compare", "huge_jpeg_wide.mkv", "compare"}),
    [](const ::testing::TestParamInfo<MemoryCase> &info) { return std::string(info.param.name); });

}  // namespace

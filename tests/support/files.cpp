/*
 * Gives the tests their file locations and byte-level file helpers. It provides a scratch
 * directory for each process, created on first use under UXQ_TEST_WORKDIR and removed at exit, and
 * a path for each test taken from its gtest name. It also does whole-file reads and writes and a
 * narrow UTF-8 to UTF-16 conversion for file names.
 */
#include "support/files.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace uxqtest {

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        // The process id keeps parallel test processes out of each other's directories.
        path = std::string(UXQ_TEST_WORKDIR) + "/extraction_" + std::to_string(::getpid());
        std::filesystem::create_directories(path);
    }
    ~Scratch() {
        std::error_code ignored;
        // The error_code form keeps a failed removal at exit from throwing.
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

// The directory is created on the first call, and the static's destructor at exit removes it with
// everything inside.
const std::string &ScratchDir() {
    static Scratch scratch;
    return scratch.path;
}

std::string ScratchPath(const std::string &name) { return ScratchDir() + "/" + name; }

std::string TestPath(const std::string &suffix) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // gtest puts '/' in parameterized names, and this replacement keeps the name a single path
    // component.
    for (char &c : name)
        if (c == '/') c = '_';
    return std::string(UXQ_TEST_WORKDIR) + "/" + name + suffix;
}

bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state reports a failed open or a failed write as false.
    return static_cast<bool>(file);
}

std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string &path) { return std::filesystem::exists(path); }

std::u16string ToUtf16(const std::string &text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t cp = b;
        size_t len = 1;
        // A lead byte from 0xE0 up starts three bytes, one from 0xC0 up starts two, and anything
        // else stands alone. For "é" (C3 A9), cp = 3 and then (3 << 6) | 0x29 = 0xE9.
        if (b >= 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if (b >= 0xC0) {
            cp = b & 0x1F;
            len = 2;
        }
        // A sequence cut short at the end of the text uses only the bytes that are there.
        for (size_t k = 1; k < len && i + k < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out += static_cast<char16_t>(cp);
        i += len;
    }
    return out;
}

}  // namespace uxqtest

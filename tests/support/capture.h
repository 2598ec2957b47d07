// Calls as the tests watch them: messages as text, what a call returned
// with what it printed, and a working directory of each test's own.
#ifndef UXQ_TESTS_SUPPORT_CAPTURE_H
#define UXQ_TESTS_SUPPORT_CAPTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "uxq.h"

namespace uxqtest {

// A message, or "(success)" for NULL.
inline std::u16string Text(const char16_t *message) {
    return message != nullptr ? std::u16string(message) : std::u16string(u"(success)");
}

// The same as narrow text (the messages are ASCII), for failure output.
inline std::string Narrow(const char16_t *message) {
    const std::u16string text = Text(message);
    return std::string(text.begin(), text.end());
}

// What an extraction returned and what it printed on standard output.
struct Result {
    const char16_t *message;
    std::string output;
};

template <typename Call>
Result CaptureResult(Call call) {
    ::testing::internal::CaptureStdout();
    const char16_t *message = call();
    return {message, ::testing::internal::GetCapturedStdout()};
}

// Runs each test in a directory of its own, so a "test.bmp" is only its own.
class InOwnDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "_" + test->name();
        for (char &c : name) {
            if (c == '/') c = '_';
        }
        directory_ = ScratchPath(name);
        std::filesystem::create_directories(directory_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(directory_);
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    std::string directory_;
    std::filesystem::path previous_;
};

}  // namespace uxqtest

#endif

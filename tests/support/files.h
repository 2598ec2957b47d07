// Files for the tests: a scratch directory of the test process, a file name
// of the running test's own, whole-file reads and writes, and UTF-16 names.
#ifndef UXQ_TESTS_SUPPORT_FILES_H
#define UXQ_TESTS_SUPPORT_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace uxqtest {

// A directory of this test process under the tests' working directory;
// removed when the process ends.
const std::string &ScratchDir();
std::string ScratchPath(const std::string &name);

// A file name in the tests' working directory unique to the running test
// (ctest runs tests in parallel), ending in `suffix`.
std::string TestPath(const std::string &suffix);

// Whole files as bytes. ReadBytes gives nothing for a file it cannot open.
bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> ReadBytes(const std::string &path);
bool FileExists(const std::string &path);

// UTF-8 to UTF-16 for file names made of ASCII and other BMP characters.
std::u16string ToUtf16(const std::string &text);

}  // namespace uxqtest

#endif

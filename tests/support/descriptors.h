// A look at the process's own descriptors: which of them refer to a file.
#ifndef UXQ_TESTS_SUPPORT_DESCRIPTORS_H
#define UXQ_TESTS_SUPPORT_DESCRIPTORS_H

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace uxqtest {

// The descriptors of this process that refer to the file at `path` (the
// same device and inode), found through /proc/self/fd.
inline std::vector<int> DescriptorsOf(const std::string &path) {
    std::vector<int> found;
    struct stat target;
    if (::stat(path.c_str(), &target) != 0) return found;
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return found;
    const int own = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own) continue;
        struct stat st;
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (::stat(link.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino) {
            found.push_back(static_cast<int>(fd));
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace uxqtest

#endif

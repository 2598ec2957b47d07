/*
 * Converts text between UTF-16, UTF-8 and the C locale's multibyte encoding, opens only regular
 * files, makes random version-4 GUIDs and writes the message box to standard error. AppendUtf8
 * backs Utf16ToUtf8, whose output OpenFileUtf16 passes as the path to OpenRegularFile. On POSIX,
 * OpenRegularFile maps the fopen mode to open(2) flags, opens and checks the descriptor through
 * OpenRegularDescriptor, and wraps it with fdopen. CreateRandomGuid takes its bytes from
 * FillRandom, which reads /dev/urandom and falls back to std::random_device.
 */
#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cuchar>
#include <cwchar>
#include <random>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace uxq {

// Encodes one code point as 1 to 4 UTF-8 bytes; its only caller passes non-surrogate values up to
// 0x10FFFF. Example: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
static void AppendUtf8(uint32_t cp, std::string &out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Counts units up to, not including, the terminating zero; text is dereferenced, so it must not be
// null.
size_t Utf16Length(const char16_t *text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

bool Utf16ToUtf8(const char16_t *text, std::string &out) {
    if (text == nullptr) return false;
    out.clear();
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Reading text[i + 1] stays in bounds: at worst it is the terminator, which fails the
            // low-surrogate test.
            uint32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        } else {
            AppendUtf8(unit, out);
        }
    }
    return true;
}

bool Utf8ToUtf16(const std::string &text, std::u16string &out) {
    out.clear();
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char b0 = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        size_t len;
        // The lead byte fixes the sequence length and the payload bits it carries; a continuation
        // byte (0x80..0xBF) or a byte from 0xF8 up cannot start a sequence.
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            len = 3;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            len = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the string is malformed.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Smallest code point each length may encode, indexed by len. Anything lower is an
        // overlong form: C0 80 decodes to 0, below 0x80, and is refused.
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            // Code points above the Basic Multilingual Plane go out as a surrogate pair, the
            // reverse of the split in Utf16ToUtf8.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return true;
}

bool MultibyteToUtf16(const char *text, std::u16string &out) {
    if (text == nullptr) return false;
    out.clear();
    std::mbstate_t state{};
    const char *p = text;
    size_t left = std::strlen(text) + 1;  // the terminator ends the loop (result 0)
    while (true) {
        char16_t unit = 0;
        // mbrtoc16 may consume several bytes per call; left counts what remains including the
        // terminator, so it never looks past it.
        const size_t rc = std::mbrtoc16(&unit, p, left, &state);
        // -1 marks an invalid sequence and -2 an incomplete one; with the terminator inside left,
        // -2 means the string ends mid-character.
        if (rc == static_cast<size_t>(-1) || rc == static_cast<size_t>(-2)) return false;
        if (rc == static_cast<size_t>(-3)) {  // second half of a surrogate pair
            out += unit;
            // A -3 result consumed no input, so p and left stay put and the next call resumes at
            // the same byte.
            continue;
        }
        if (rc == 0) break;  // reached the terminator
        out += unit;
        p += rc;
        left -= rc;
    }
    return true;
}

bool Utf16ToMultibyte(const char16_t *text, std::string &out) {
    if (text == nullptr) return false;
    out.clear();
    std::mbstate_t state{};
    // MB_LEN_MAX bounds the bytes c16rtomb writes for one unit.
    char buf[MB_LEN_MAX];
    for (size_t i = 0; text[i] != 0; ++i) {
        const char16_t unit = text[i];
        // Reject unpaired surrogates ourselves: some C libraries accept them.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate is accepted only directly after a high one.
            if (i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF) return false;
        }
        // For a high surrogate c16rtomb keeps it in state and writes 0 bytes; the character
        // appears when the low half arrives.
        const size_t rc = std::c16rtomb(buf, unit, &state);
        if (rc == static_cast<size_t>(-1)) return false;
        out.append(buf, rc);
    }
    return true;
}

#ifndef _WIN32
namespace {

// The open(2) flags of an fopen mode ("r", "w" or "a", then any of "+" and
// "b"); false for any other mode.
bool OpenFlagsOfMode(const char *mode, int &flags) {
    // Checked first because the loop below starts at mode + 1, which would lie past the end of an
    // empty string.
    if (mode[0] == '\0') return false;
    bool update = false;
    for (const char *p = mode + 1; *p != '\0'; ++p) {
        if (*p == '+') {
            update = true;
        } else if (*p != 'b') {
            return false;
        }
    }
    // Write-only unless '+' appears; for example "a+b" yields O_RDWR | O_CREAT | O_APPEND.
    const int access = update ? O_RDWR : O_WRONLY;
    switch (mode[0]) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; return true;
    case 'w': flags = access | O_CREAT | O_TRUNC; return true;
    case 'a': flags = access | O_CREAT | O_APPEND; return true;
    default: return false;
    }
}

}  // namespace
#endif

#ifndef _WIN32
int OpenRegularDescriptor(const char *path, int flags, bool *notRegular) {
    if (notRegular != nullptr) *notRegular = false;
    // Close-on-exec from the moment the descriptor exists, so that no child
    // process a host starts meanwhile inherits it. Non-blocking, so that a
    // FIFO without a peer or a device refuses or opens at once instead of
    // waiting; the descriptor itself (not the name) is then checked.
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    // A failed fstat is treated like a non-regular file; both report EINVAL and set *notRegular.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (notRegular != nullptr) *notRegular = true;
        errno = EINVAL;
        return -1;
    }
    // Reads and writes of a regular file never block; the flag goes all the same.
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        // Saved because close may overwrite errno, so the caller sees the fcntl error.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
#endif

std::FILE *OpenRegularFile(const char *path, const char *mode) {
    // An empty name is refused here rather than passed to open.
    if (path == nullptr || path[0] == '\0' || mode == nullptr) return nullptr;
#ifdef _WIN32
    // On Windows the mode goes straight to fopen, with no regular-file check.
    return std::fopen(path, mode);
#else
    int flags = 0;
    if (!OpenFlagsOfMode(mode, flags)) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = OpenRegularDescriptor(path, flags, nullptr);
    if (fd < 0) return nullptr;
    // fdopen gets the same mode string, so its access agrees with the flags OpenFlagsOfMode
    // derived from it.
    std::FILE *file = ::fdopen(fd, mode);
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
#endif
}

std::FILE *OpenFileUtf16(const char16_t *name, const char *mode) {
    std::string path;
    // A null or malformed name fails here, before any file is touched.
    if (!Utf16ToUtf8(name, path)) return nullptr;
    return OpenRegularFile(path.c_str(), mode);
}

static void FillRandom(unsigned char *bytes, size_t count) {
#ifndef _WIN32
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        size_t done = 0;
        // read may return fewer bytes than asked, so it loops; EINTR retries, while end of file or
        // another error gives up.
        while (done < count) {
            const ssize_t got = ::read(fd, bytes + done, count - done);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                break;
            }
            done += static_cast<size_t>(got);
        }
        ::close(fd);
        // After a short read the fallback below overwrites all count bytes.
        if (done == count) return;
    }
#endif
    std::random_device device;
    // Each call yields an unsigned int; only its low byte is kept.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(device());
}

void CreateRandomGuid(UXQGuid *guid) {
    unsigned char bytes[16];
    FillRandom(bytes, sizeof bytes);
    std::memcpy(&guid->Data1, bytes, 4);
    std::memcpy(&guid->Data2, bytes + 4, 2);
    std::memcpy(&guid->Data3, bytes + 6, 2);
    std::memcpy(guid->Data4, bytes + 8, 8);
    // The top four bits of Data3 become 4 and the top two of Data4[0] become binary 10, leaving
    // 122 random bits.
    guid->Data3 = static_cast<uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);  // version 4
    guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
}

int ShowMessageBox(const char *text, const char *caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return 1;  // IDOK
}

}  // namespace uxq

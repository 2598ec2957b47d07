// Platform services the library would get from the operating system on
// Windows: UTF-16 text, opening files by UTF-16 name, random GUIDs and the
// diagnostic message box. Written once here and used by every subsystem.
#ifndef UXQ_PLATFORM_H
#define UXQ_PLATFORM_H

#include <cstdio>
#include <string>

#include "uxq.h"

namespace uxq {

// Converts a NUL-terminated UTF-16 string to UTF-8. Returns false (and
// leaves `out` unspecified) for a NULL pointer or an unpaired surrogate.
bool Utf16ToUtf8(const char16_t *text, std::string &out);

// Converts UTF-8 to UTF-16. Returns false for malformed UTF-8.
bool Utf8ToUtf16(const std::string &text, std::u16string &out);

// Converts a NUL-terminated string in the current C locale's multibyte
// encoding to UTF-16. Returns false for NULL or an invalid sequence.
bool MultibyteToUtf16(const char *text, std::u16string &out);

// Converts a NUL-terminated UTF-16 string to the current C locale's multibyte
// encoding. Returns false for NULL, an unpaired surrogate or a character the
// locale cannot represent.
bool Utf16ToMultibyte(const char16_t *text, std::string &out);

// Length in units of a NUL-terminated UTF-16 string.
size_t Utf16Length(const char16_t *text);

// Opens a regular file, following links, with an fopen mode: "r", "w" or
// "a", then any of "+" and "b". Returns NULL for a NULL or empty name, any
// other mode, a file that cannot be opened, or anything that is not a
// regular file (a FIFO, device, socket or directory), which is refused at
// once, without waiting for a peer. The descriptor is close-on-exec from
// the moment it exists where the system has it.
std::FILE *OpenRegularFile(const char *path, const char *mode);

#ifndef _WIN32
// The descriptor beneath OpenRegularFile: open(2) `flags` (O_RDONLY, or
// O_WRONLY | O_CREAT | O_TRUNC and the like) with O_CLOEXEC, O_NONBLOCK and
// O_NOCTTY added, checked with fstat to be a regular file, then made
// blocking again. -1 on failure with errno set; `notRegular` (may be NULL)
// tells whether the name opened but was not a regular file.
int OpenRegularDescriptor(const char *path, int flags, bool *notRegular);
#endif

// OpenRegularFile by UTF-16 name; also NULL when the name is NULL or not
// valid UTF-16.
std::FILE *OpenFileUtf16(const char16_t *name, const char *mode);

// Fills `guid` with a new random (version 4) GUID from the OS random source.
void CreateRandomGuid(UXQGuid *guid);

// The diagnostic message box: writes caption and text to standard error and
// returns 1, the code of the OK button.
int ShowMessageBox(const char *text, const char *caption);

}  // namespace uxq

#endif

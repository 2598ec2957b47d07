/*
 * Defines the fixed UTF-16 texts that the extractions return; as static arrays they stay valid for
 * the whole program, so they are handed out without copying.
 */
#include "extraction/messages.h"

namespace uxq {

const char16_t kMessageFingerprintNull[] = u"UXQFingerPrint is NULL.";
const char16_t kMessageDurationZero[] = u"Video stream duration is 0.";
const char16_t kMessageSourceInfo[] = u"Unable to read source file info.";
const char16_t kMessageNoVideoStream[] = u"Video streams count is 0.";
const char16_t kMessageSourceFile[] = u"Unable to read source file.";
const char16_t kMessageStrideZero[] = u"Stride is 0.";
const char16_t kMessageDurationRange[] = u"Video stream duration is out of range.";
const char16_t kMessageOutOfMemory[] = u"Unable to allocate memory.";

}  // namespace uxq

// A frame-source reader that closes itself, for the frame source's tests.
#ifndef UXQ_TESTS_SUPPORT_FRAME_READER_H
#define UXQ_TESTS_SUPPORT_FRAME_READER_H

#include <memory>
#include <string>

#include "frame_source.h"
#include "support/files.h"

namespace uxqtest {

struct ReaderCloser {
    void operator()(FrameReader *reader) const { FFReaderClose(reader); }
};
using Reader = std::unique_ptr<FrameReader, ReaderCloser>;

// A reader of the file at `path` (UTF-8); NULL when it cannot be opened.
inline Reader Open(const std::string &path) {
    return Reader(FFReaderOpenFile(ToUtf16(path).c_str()));
}

}  // namespace uxqtest

#endif

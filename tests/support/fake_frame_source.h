// A scripted frame source for extraction tests: stream information, strides,
// frames and times chosen by the test, and counts of the calls made.
#ifndef UXQ_TESTS_SUPPORT_FAKE_FRAME_SOURCE_H
#define UXQ_TESTS_SUPPORT_FAKE_FRAME_SOURCE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extraction/video_reader.h"

namespace uxqtest {

struct FakeFrame {
    std::vector<uint8_t> bytes;  // copied to the buffer; at most stride x height
    int64_t timestamp = 0;
};

struct FakeFrameSource {
    // Script.
    int32_t infoStatus = 0;
    FrameSourceInfo info = {};
    bool openFails = false;
    int32_t stride = 0;  // reported by the query and with every frame
    // The reader's frame size: that of `info` unless readerSizeSet; a
    // non-zero sizeStatus makes the size query fail.
    bool readerSizeSet = false;
    int32_t readerWidth = 0;
    int32_t readerHeight = 0;
    int32_t sizeStatus = 0;
    // From this fetch on (0 = the first), frames report strideLater instead.
    size_t strideChangesAt = SIZE_MAX;
    int32_t strideLater = 0;
    std::vector<FakeFrame> frames;
    bool endSetsTimestamp = false;  // the fetch that ends the stream writes endTimestamp
    int64_t endTimestamp = 0;
    // For the functions of FakeFunctionsWithDamage: from this fetch on (0 =
    // the first), the reader reports damage until it is restarted; a restart
    // answers restartStatus and, on success, serves exactFrames from the
    // start.
    size_t damageAt = SIZE_MAX;
    int32_t restartStatus = 0;
    std::vector<FakeFrame> exactFrames;

    // What happened.
    int readInfoCalls = 0;
    int openCalls = 0;
    int closeCalls = 0;
    int strideQueries = 0;
    int sizeQueries = 0;
    int frameFetches = 0;
    int peeks = 0;
    int restarts = 0;
    bool restarted = false;
    const char16_t *lastName = nullptr;  // the pointer handed to readInfo or openFile
    std::u16string lastNameText;
    size_t next = 0;

    // A source of `count` frames of width x height with stride 3 x width,
    // every byte `value`, `step` ms apart from 0.
    static FakeFrameSource Uniform(int32_t width, int32_t height, int count, uint8_t value,
                                   int64_t step, int64_t duration);
};

// The one scripted source the functions below use; tests assign it.
FakeFrameSource &Fake();
const uxq::FrameSourceFunctions &FakeFunctions();
// The same, with a look at the next frame, damage reports and a restart.
const uxq::FrameSourceFunctions &FakeFunctionsWithDamage();

// The scripted source was read as one file named `name`: its information
// once, one reader opened, asked for its stride once and closed, `fetches`
// frames fetched.
inline void ExpectOneReaderReleased(const std::u16string &name, int fetches) {
    EXPECT_EQ(Fake().lastNameText, name);
    EXPECT_EQ(Fake().readInfoCalls, 1);
    EXPECT_EQ(Fake().openCalls, 1);
    EXPECT_EQ(Fake().closeCalls, 1);
    EXPECT_EQ(Fake().strideQueries, 1);
    EXPECT_EQ(Fake().frameFetches, fetches);
}

}  // namespace uxqtest

#endif

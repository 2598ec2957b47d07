/*
 * Runs a scripted frame source as free functions over one process-wide FakeFrameSource returned by
 * Fake(). The reader handle handed out is that object's own address, and every function treats any
 * other handle as foreign. A test assigns Fake() first, and the extraction code then calls through
 * one of the two function tables. The functions count their calls and step through the frames with
 * `next`. The damage table adds a look at the next frame, damage reports and a restart that swaps
 * in exactFrames.
 */
#include "support/fake_frame_source.h"

#include <cstring>

namespace uxqtest {

namespace {

FrameReader *Handle() { return reinterpret_cast<FrameReader *>(&Fake()); }

void Remember(const char16_t *name) {
    FakeFrameSource &fake = Fake();
    fake.lastName = name;
    fake.lastNameText = name != nullptr ? std::u16string(name) : std::u16string();
}

int32_t ReadInfo(const char16_t *name, FrameSourceInfo *info) {
    FakeFrameSource &fake = Fake();
    ++fake.readInfoCalls;
    Remember(name);
    if (fake.infoStatus != 0) return fake.infoStatus;
    *info = fake.info;
    return 0;
}

FrameReader *OpenFile(const char16_t *name) {
    FakeFrameSource &fake = Fake();
    ++fake.openCalls;
    Remember(name);
    return fake.openFails ? nullptr : Handle();
}

int32_t GetFrame(FrameReader *reader, uint8_t *buffer, int32_t *stride, int64_t *timestamp) {
    FakeFrameSource &fake = Fake();
    if (reader != Handle()) return 0;
    // A null buffer marks a stride query, which answers 1 and fetches no frame.
    if (buffer == nullptr) {
        ++fake.strideQueries;
        *stride = fake.stride;
        return 1;
    }
    ++fake.frameFetches;
    // The fetch that ends the stream returns 0 and leaves *timestamp untouched unless
    // endSetsTimestamp is set.
    if (fake.next >= fake.frames.size()) {
        if (fake.endSetsTimestamp) *timestamp = fake.endTimestamp;
        return 0;
    }
    // `later` is decided before next advances, so strideChangesAt 2 gives strideLater from the
    // third frame on.
    const bool later = fake.next >= fake.strideChangesAt;
    const FakeFrame &frame = fake.frames[fake.next++];
    // The whole frame is copied, so the caller's buffer must hold frame.bytes.size() bytes.
    std::memcpy(buffer, frame.bytes.data(), frame.bytes.size());
    *stride = later ? fake.strideLater : fake.stride;
    *timestamp = frame.timestamp;
    return 1;
}

int32_t FrameSize(FrameReader *reader, int32_t *width, int32_t *height) {
    FakeFrameSource &fake = Fake();
    // For a foreign handle the size query fails with 1, while 0 means success.
    if (reader != Handle()) return 1;
    ++fake.sizeQueries;
    if (fake.sizeStatus != 0) return fake.sizeStatus;
    *width = fake.readerSizeSet ? fake.readerWidth : fake.info.Width;
    *height = fake.readerSizeSet ? fake.readerHeight : fake.info.Height;
    return 0;
}

void Close(FrameReader *reader) {
    if (reader == Handle()) ++Fake().closeCalls;
}

int32_t PeekFrame(FrameReader *reader) {
    FakeFrameSource &fake = Fake();
    if (reader != Handle()) return 0;
    ++fake.peeks;
    return fake.next < fake.frames.size() ? 1 : 0;
}

int32_t DecodeErrors(FrameReader *reader) {
    const FakeFrameSource &fake = Fake();
    if (reader != Handle()) return 0;
    // Damage is judged on the frame just fetched, index next - 1. With damageAt 1, nothing shows
    // after the first fetch and damage shows after the second, until a restart.
    return !fake.restarted && fake.next > 0 && fake.next - 1 >= fake.damageAt ? 1 : 0;
}

int32_t RestartExact(FrameReader *reader) {
    FakeFrameSource &fake = Fake();
    if (reader != Handle()) return 1;
    ++fake.restarts;
    fake.restarted = true;
    // A failed restart still sets `restarted` and empties the frames, so damage is no longer
    // reported and the next fetch ends the stream.
    if (fake.restartStatus != 0) {
        fake.frames.clear();
        return fake.restartStatus;
    }
    fake.frames = fake.exactFrames;
    fake.next = 0;
    return 0;
}

}  // namespace

// With width 4 and height 4, each frame has 48 bytes and a stride of 12. Frame i gets time i x
// step, and the frame rate is always 25.
FakeFrameSource FakeFrameSource::Uniform(int32_t width, int32_t height, int count, uint8_t value,
                                         int64_t step, int64_t duration) {
    FakeFrameSource fake;
    fake.info.VideoStreamCount = 1;
    fake.info.Width = width;
    fake.info.Height = height;
    fake.info.FrameRate = 25.0f;
    fake.info.Duration = duration;
    fake.stride = 3 * width;
    for (int i = 0; i < count; ++i) {
        FakeFrame frame;
        frame.bytes.assign(static_cast<size_t>(3 * width) * height, value);
        frame.timestamp = i * step;
        fake.frames.push_back(frame);
    }
    return fake;
}

// The object is created on the first call and shared by every test in the process, so a test
// resets it by assigning a fresh one.
FakeFrameSource &Fake() {
    static FakeFrameSource fake;
    return fake;
}

// The table has five entries, with no peek, damage report or restart.
const uxq::FrameSourceFunctions &FakeFunctions() {
    static const uxq::FrameSourceFunctions functions = {ReadInfo, OpenFile, GetFrame, FrameSize,
                                                          Close};
    return functions;
}

const uxq::FrameSourceFunctions &FakeFunctionsWithDamage() {
    static const uxq::FrameSourceFunctions functions = {
        ReadInfo, OpenFile, GetFrame, FrameSize, Close, PeekFrame, DecodeErrors, RestartExact};
    return functions;
}

}  // namespace uxqtest

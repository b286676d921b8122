// libFuzzer target: any bytes given to the depth-recording parser (both kinds) must either be
// refused with a reason or give frames that lie wholly inside the bytes, each copied without
// reading outside them (the sanitiser watches the copies).
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "image/DepthRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint16_t> depth(DepthRecording::kSamples);
    static std::vector<uint8_t> raw(DepthRecording::kSamples);
    // A quarter of the inputs are stretched so that whole frames can occur: the fuzzer's bytes,
    // repeated, keep markers and size words under its control. The rest stay small and fast.
    std::vector<uint8_t> bytes(data, data + size);
    if (size > 0 && size < 2 * DepthRecording::kFrameBytes16 && (data[0] & 3) == 1) {
        const size_t total = size_t(data[0]) * 8192 + size;
        while (bytes.size() < total) bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + std::min(bytes.size(), total - bytes.size()));
    }
    for (bool marked : {true, false}) {
        DepthRecording recording;
        std::string error;
        std::vector<uint8_t> copy = bytes;
        const bool loaded =
            marked ? recording.LoadMarked(std::move(copy), error) : recording.LoadRaw(std::move(copy), error);
        if (!loaded) {
            if (error.empty() || recording.FrameCount() != 0) std::abort();
            continue;
        }
        const size_t frameBytes = marked ? DepthRecording::kFrameBytes16 : DepthRecording::kSamples;
        for (size_t offset : recording.FrameOffsets())
            if (offset > bytes.size() || bytes.size() - offset < frameBytes) std::abort();
        const size_t last = recording.FrameCount() - 1;
        for (size_t frame : {size_t(0), last, last + 1}) {
            const bool copied = marked ? recording.CopyDepthFrame(frame, depth.data())
                                       : recording.CopyRawFrame(frame, raw.data());
            if (copied != (frame <= last)) std::abort();
        }
    }
    return 0;
}

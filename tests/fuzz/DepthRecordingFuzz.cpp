// libFuzzer target: any bytes given to the depth-recording parser (both kinds) must either be
// refused with a reason or give frames that lie wholly inside the bytes, each copied without
// reading outside them (the sanitiser watches the copies).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/DepthRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint16_t> depth(DepthRecording::kSamples);
    static std::vector<uint8_t> raw(DepthRecording::kSamples);
    // Small inputs are stretched so that frames can occur: the fuzzer's bytes are the header and
    // first frame region, repeated, which keeps markers and size words under its control.
    std::vector<uint8_t> bytes(data, data + size);
    if (size > 0 && size < 2 * DepthRecording::kFrameBytes16 && (data[0] & 1)) {
        bytes.resize(size_t(data[0]) * 8192 + size);
        for (size_t i = size; i < bytes.size(); ++i) bytes[i] = data[i % size];
    }
    for (bool marked : {true, false}) {
        DepthRecording recording;
        std::string error;
        const bool loaded = marked ? recording.LoadMarked(bytes, error) : recording.LoadRaw(bytes, error);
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

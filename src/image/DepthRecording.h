#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Depth recordings replayed by "XEDDepth" (16-bit big-endian samples) and "AXEDDepth" (raw 8-bit
// frames), both 640 x 480. Every offset and size in the file is checked against the bytes held:
// a damaged recording shows fewer frames or none, never reads outside the buffer.
//
// Marked recordings: the 32-bit little-endian word at byte 16 is the data size (reading stops
// there, or at the end of the file when that comes first); each frame starts at a 4-byte aligned
// marker word 0xE0018002 and its 614,400 bytes of samples begin at the marker itself. Frame n is
// found from frame n - 1 by scanning for the next marker from 307,200 bytes after it; a frame
// needs all its bytes before the data end.
class DepthRecording {
public:
    static constexpr uint32_t kWidth = 640, kHeight = 480;
    static constexpr uint32_t kSamples = kWidth * kHeight;       // 307,200
    static constexpr uint32_t kFrameBytes16 = kSamples * 2;      // 614,400
    static constexpr uint32_t kMarker = 0xE0018002u;
    static constexpr uint32_t kSizeOffset = 16;

    // Takes the whole file; false with a reason when it holds no whole frame.
    bool LoadMarked(std::vector<uint8_t> bytes, std::string& error);
    bool LoadRaw(std::vector<uint8_t> bytes, std::string& error);
    // Reads the file and loads it; false with a reason (unreadable, empty, no frame).
    bool LoadFile(const std::string& path, bool marked, std::string& error);

    size_t FrameCount() const { return frames_.size(); }
    // The byte offset of each frame's first byte.
    const std::vector<size_t>& FrameOffsets() const { return frames_; }
    // 307,200 samples of a marked frame, converted from big-endian, into out. False (out untouched)
    // for a frame that does not exist.
    bool CopyDepthFrame(size_t frame, uint16_t* out) const;
    // 307,200 bytes of a raw frame.
    bool CopyRawFrame(size_t frame, uint8_t* out) const;

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> frames_;
};

// A synthetic marked recording of a sphere moving left to right in front of a back wall, for
// tests and productions without a capture device: a 32-byte header ("QXED", version 1, frame
// count, data size at byte 16), then per frame the marker, the samples (millimetres, big-endian,
// the first two samples being the marker itself) and a 16-byte time stamp record.
std::vector<uint8_t> MakeSyntheticDepthRecording(int frames);
// A raw recording of the same scene, 8 bits per sample (255 near, 0 nothing).
std::vector<uint8_t> MakeSyntheticRawRecording(int frames);

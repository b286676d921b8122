/*
 * Loads depth recordings that are held whole in memory, records the byte offset of each frame, and
 * copies single frames out; it can also build synthetic recordings. LoadFile reads the entire file
 * and passes the bytes to LoadMarked or LoadRaw. LoadMarked scans for aligned marker words up to
 * the data size given in the header, while LoadRaw cuts the bytes into back-to-back fixed-size
 * frames. Each loader replaces bytes_ and frames_, so a failed load leaves no frames, and
 * CopyDepthFrame and CopyRawFrame always read from the latest load. Both synthetic builders take
 * their depths from SyntheticDepth, so the two formats show the same scene.
 */
#include "image/DepthRecording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace {

// Assembles the bytes as a little-endian word: bytes 01 02 03 04 give 0x04030201.
uint32_t ReadLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void WriteLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The first aligned marker at or after from (rounded up to 4) whose word lies before end, or end.
size_t FindMarker(const std::vector<uint8_t>& bytes, size_t from, size_t end) {
    // The start is rounded up to a multiple of 4: from = 5 gives 8, and from = 8 stays 8. The test
    // at + 4 <= end keeps the whole word before end.
    for (size_t at = (from + 3) & ~size_t(3); at + 4 <= end; at += 4)
        if (ReadLe32(&bytes[at]) == DepthRecording::kMarker) return at;
    return end;
}

// Millimetres of the synthetic scene at pixel (x, y) of frame f: a sphere of radius 0.5 m at
// 2 m sweeping across a wall at 4 m.
uint16_t SyntheticDepth(int x, int y, int frame, int frames) {
    // fx is the focal length in pixels and is used for both axes; (320, 240) is the middle of the
    // 640 x 480 image.
    const double fx = 525.0, cx = 320.0, cy = 240.0;
    const double dx = (x - cx) / fx, dy = (y - cy) / fx;
    // The phase runs from 0 on the first frame to 1 on the last. A single frame takes 0.5, which
    // also avoids dividing by zero. With three frames, frame 1 has phase 0.5 and sx = 0.
    const double phase = frames > 1 ? double(frame) / double(frames - 1) : 0.5;
    const double sx = -1.0 + 2.0 * phase, sz = 2.0, radius = 0.5;
    // Ray (dx, dy, 1) t against the sphere centred (sx, 0, sz).
    const double a = dx * dx + dy * dy + 1.0, b = -2.0 * (dx * sx + sz), c = sx * sx + sz * sz - radius * radius;
    // A negative discriminant means the ray misses the sphere, so z stays at the 4 m wall. The
    // smaller root is the sphere's front surface. At the centre pixel with sx = 0: a = 1, b = -4,
    // c = 3.75, disc = 1, so z = 1.5 m.
    const double disc = b * b - 4.0 * a * c;
    double z = 4.0;
    if (disc >= 0.0) z = (-b - std::sqrt(disc)) / (2.0 * a);
    // The result is rounded to millimetres: the wall gives 4000 and the sphere's front in the
    // example above gives 1500.
    return uint16_t(std::lround(z * 1000.0));
}

}  // namespace

bool DepthRecording::LoadMarked(std::vector<uint8_t> bytes, std::string& error) {
    // bytes_ and frames_ are replaced before any check, so a rejected file still drops the
    // previous recording.
    bytes_ = std::move(bytes);
    frames_.clear();
    if (bytes_.size() < kSizeOffset + 4) {
        error = bytes_.empty() ? "empty file" : "shorter than its header";
        return false;
    }
    // Scanning stops at the smaller of the header's size word and the real size, so an oversized
    // header value never reads past the buffer.
    const size_t end = std::min<size_t>(ReadLe32(&bytes_[kSizeOffset]), bytes_.size());
    size_t at = FindMarker(bytes_, 0, end);
    // Each frame needs its full 614,400 bytes from the marker to the end. The next search starts
    // half a frame (kSamples bytes) later and then rounds up to a 4-byte boundary.
    while (at < end && end - at >= kFrameBytes16) {
        frames_.push_back(at);
        at = FindMarker(bytes_, at + kSamples, end);
    }
    if (frames_.empty()) {
        error = "no whole frame before the data end";
        return false;
    }
    return true;
}

bool DepthRecording::LoadRaw(std::vector<uint8_t> bytes, std::string& error) {
    bytes_ = std::move(bytes);
    frames_.clear();
    // The at <= size test keeps the subtraction from underflowing, and any partial frame at the
    // end is ignored: 2.5 frames' worth of bytes gives 2 frames.
    for (size_t at = 0; at <= bytes_.size() && bytes_.size() - at >= kSamples; at += kSamples) frames_.push_back(at);
    if (frames_.empty()) {
        error = bytes_.empty() ? "empty file" : "shorter than one frame";
        return false;
    }
    return true;
}

bool DepthRecording::LoadFile(const std::string& path, bool marked, std::string& error) {
    // Clearing first means a failed open or read leaves an empty recording, not the previous one.
    bytes_.clear();
    frames_.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open";
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0);
    if (size < 0) {
        error = "cannot read";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file skips the read and reaches the loader, which reports "empty file".
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = "cannot read";
        return false;
    }
    return marked ? LoadMarked(std::move(bytes), error) : LoadRaw(std::move(bytes), error);
}

bool DepthRecording::CopyDepthFrame(size_t frame, uint16_t* out) const {
    if (frame >= frames_.size()) return false;
    const uint8_t* p = &bytes_[frames_[frame]];
    // Converts each big-endian pair to a sample: bytes 0x0F 0xA0 give 4000. out must hold kSamples
    // values.
    for (size_t i = 0; i < kSamples; ++i) out[i] = uint16_t(p[2 * i] << 8 | p[2 * i + 1]);
    return true;
}

bool DepthRecording::CopyRawFrame(size_t frame, uint8_t* out) const {
    if (frame >= frames_.size()) return false;
    // out must hold kSamples bytes.
    std::memcpy(out, &bytes_[frames_[frame]], kSamples);
    return true;
}

std::vector<uint8_t> MakeSyntheticDepthRecording(int frames) {
    if (frames < 0) frames = 0;
    constexpr size_t kHeader = 32, kStamp = 16;
    // Each frame takes its samples plus a 16-byte stamp, so two frames need 32 + 2 x 614,416 =
    // 1,228,864 bytes. The header and the stride are both multiples of 4, which keeps every marker
    // aligned for FindMarker.
    const size_t stride = DepthRecording::kFrameBytes16 + kStamp;
    std::vector<uint8_t> bytes(kHeader + stride * size_t(frames));
    std::memcpy(bytes.data(), "QXED", 4);
    WriteLe32(&bytes[4], 1);
    WriteLe32(&bytes[8], uint32_t(frames));
    // The data size is the whole buffer, so LoadMarked scans to the end of the vector.
    WriteLe32(&bytes[DepthRecording::kSizeOffset], uint32_t(bytes.size()));
    for (int f = 0; f < frames; ++f) {
        uint8_t* p = &bytes[kHeader + stride * size_t(f)];
        for (int y = 0; y < int(DepthRecording::kHeight); ++y)
            for (int x = 0; x < int(DepthRecording::kWidth); ++x) {
                const uint16_t mm = SyntheticDepth(x, y, f, frames);
                const size_t i = size_t(y) * DepthRecording::kWidth + size_t(x);
                p[2 * i] = uint8_t(mm >> 8);
                p[2 * i + 1] = uint8_t(mm);
            }
        // The marker is written after the sample loop so that it overwrites the first two samples;
        // in the other order the samples would overwrite it.
        WriteLe32(p, DepthRecording::kMarker);
        uint8_t* stamp = p + DepthRecording::kFrameBytes16;
        WriteLe32(stamp, uint32_t(f));
        // The stamp holds the frame index and f x 33; its remaining 8 bytes stay zero.
        WriteLe32(stamp + 4, uint32_t(f * 33));
    }
    return bytes;
}

std::vector<uint8_t> MakeSyntheticRawRecording(int frames) {
    if (frames < 0) frames = 0;
    std::vector<uint8_t> bytes(size_t(frames) * DepthRecording::kSamples);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < int(DepthRecording::kHeight); ++y)
            for (int x = 0; x < int(DepthRecording::kWidth); ++x) {
                // Depth is mapped as (5 - metres) / 4, clamped to 0..1 and scaled to 255: the
                // sphere's front at 1.5 m gives 223 and the wall at 4 m gives 64.
                const double metres = SyntheticDepth(x, y, f, frames) / 1000.0;
                bytes[size_t(f) * DepthRecording::kSamples + size_t(y) * DepthRecording::kWidth + size_t(x)] =
                    uint8_t(std::lround(std::clamp((5.0 - metres) / 4.0, 0.0, 1.0) * 255.0));
            }
    return bytes;
}

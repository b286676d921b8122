#pragma once
#include <array>
#include <cstdint>
#include <memory>

class Adapter;
class GpuResource;

// A texture that image passes draw into and read from (render target and shader resource). The
// values flowing through image ports carry no pixels: the render context's current-image pointer
// does.
class ImageBuffer {
public:
    // flags2 may mark it screen-relative, so it follows the window's size.
    ImageBuffer(Adapter& adapter, uint32_t width, uint32_t height, uint32_t format, uint32_t flags2 = 0);
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    GpuResource& Texture() { return *texture_; }
    const GpuResource& Texture() const { return *texture_; }
    uint32_t Width() const;
    uint32_t Height() const;

private:
    std::unique_ptr<GpuResource> texture_;
};

// Three image buffers taken in turn, so a pass can read the previous image while writing the next.
class ImageBufferRing {
public:
    static constexpr int kSize = 3;

    // Screen-sized RGBA16F buffers that follow the screen's size.
    void CreateScreenSized(Adapter& adapter, uint32_t width, uint32_t height);
    void Release();
    // The entry at the index, advancing the index modulo 3 and skipping empty entries; null when
    // all are empty.
    ImageBuffer* Next();
    ImageBuffer* Entry(int i) { return entries_[i].get(); }
    void Set(int i, std::unique_ptr<ImageBuffer> buffer) { entries_[i] = std::move(buffer); }

private:
    std::array<std::unique_ptr<ImageBuffer>, kSize> entries_;
    int index_ = 0;
};

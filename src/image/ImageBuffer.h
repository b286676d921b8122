#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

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
    uint32_t Format() const;

private:
    std::unique_ptr<GpuResource> texture_;
};

// Three image buffers taken in turn, so a pass can read the previous image while writing the next.
class ImageBufferRing {
public:
    static constexpr int kSize = 3;

    // Screen-sized RGBA16F buffers that follow the screen's size.
    void CreateScreenSized(Adapter& adapter, uint32_t width, uint32_t height);
    // RGBA16F buffers of a fixed size (screenRelative: following the screen instead).
    void Create(Adapter& adapter, uint32_t width, uint32_t height, bool screenRelative);
    void Release();
    // The entry at the index, advancing the index modulo 3 and skipping empty entries; null when
    // all are empty. An entry whose texture is exclude (the pass's source) is skipped too, so a
    // pass never draws into the image it reads.
    ImageBuffer* Next(const GpuResource* exclude = nullptr);
    ImageBuffer* Entry(int i) { return entries_[i].get(); }
    void Set(int i, std::unique_ptr<ImageBuffer> buffer) { entries_[i] = std::move(buffer); }
    bool Holds(const GpuResource* texture) const;

private:
    std::array<std::unique_ptr<ImageBuffer>, kSize> entries_;
    int index_ = 0;
};

// Per-frame render targets of image operators, keyed by size, format and the screen-relative flag
// (screen-relative entries follow the screen, so they match on flag and format alone). Taken
// entries stay in use until the pool is released at the start of the next frame's chain.
class ImageTargetPool {
public:
    GpuResource& Take(Adapter& adapter, uint32_t width, uint32_t height, uint32_t format, bool screenRelative);
    void ReleaseAll();
    size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        std::unique_ptr<ImageBuffer> buffer;
        bool screenRelative;
        bool inUse;
    };
    std::vector<Entry> entries_;
};

// Swap rings by chain size; a chain takes one and keeps it until the pool is released.
class SwapRingPool {
public:
    ImageBufferRing& Take(Adapter& adapter, uint32_t width, uint32_t height, bool screenRelative);
    void ReleaseAll();
    size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        std::unique_ptr<ImageBufferRing> ring;
        uint32_t width, height;
        bool screenRelative;
        bool inUse;
    };
    std::vector<Entry> entries_;
};

// What the render context holds for image operators, tied to the device it was made on.
struct ImageResources {
    explicit ImageResources(Adapter& adapter) : adapter(adapter) {}
    Adapter& adapter;
    ImageTargetPool targets;
    SwapRingPool rings;
};

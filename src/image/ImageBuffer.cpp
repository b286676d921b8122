/*
 * Wraps textures that are both drawn into and sampled in ImageBuffer, and groups three of them
 * into a ring taken in turn. Two pools reuse individual targets and whole rings across frames.
 * Take marks a matching free entry as in use or appends a new one. ReleaseAll only clears the
 * in-use flags, so the pools grow and keep their textures until they are destroyed.
 */
#include "image/ImageBuffer.h"

#include "device/FormatTable.h"
#include "device/GpuResource.h"
#include "device/ResourceDesc.h"

ImageBuffer::ImageBuffer(Adapter& adapter, uint32_t width, uint32_t height, uint32_t format, uint32_t flags2) {
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                             ResourceDesc::kShaderResource | ResourceDesc::kUsageDefault,
                                         format, width, height);
    desc.flags2 = flags2;
    texture_ = std::make_unique<GpuResource>(&adapter, desc);
}

ImageBuffer::~ImageBuffer() = default;

uint32_t ImageBuffer::Width() const { return texture_->Width(); }
uint32_t ImageBuffer::Height() const { return texture_->Height(); }
uint32_t ImageBuffer::Format() const { return texture_->Desc().format; }

void ImageBufferRing::CreateScreenSized(Adapter& adapter, uint32_t width, uint32_t height) {
    Create(adapter, width, height, true);
}

// Replaces all three entries with RGBA16F buffers of the given size and restarts the turn at entry
// 0.
void ImageBufferRing::Create(Adapter& adapter, uint32_t width, uint32_t height, bool screenRelative) {
    for (auto& entry : entries_)
        entry = std::make_unique<ImageBuffer>(adapter, width, height, FormatCode::RGBA16F,
                                              screenRelative ? ResourceDesc::kScreenFull : 0);
    index_ = 0;
}

void ImageBufferRing::Release() {
    for (auto& entry : entries_) entry.reset();
    index_ = 0;
}

// Makes at most three tries, and the index advances even past skipped entries. For example, with
// index 0 and entry 0 holding exclude, it returns entry 1 and leaves the index at 2.
ImageBuffer* ImageBufferRing::Next(const GpuResource* exclude) {
    for (int tries = 0; tries < kSize; ++tries) {
        ImageBuffer* buffer = entries_[index_].get();
        index_ = (index_ + 1) % kSize;
        if (buffer && &buffer->Texture() != exclude) return buffer;
    }
    return nullptr;
}

// Compares texture addresses only; empty entries never match.
bool ImageBufferRing::Holds(const GpuResource* texture) const {
    for (const auto& entry : entries_)
        if (entry && &entry->Texture() == texture) return true;
    return false;
}

// Returned references stay valid as entries_ grows, because each texture lives in its own
// heap-allocated ImageBuffer.
GpuResource& ImageTargetPool::Take(Adapter& adapter, uint32_t width, uint32_t height, uint32_t format,
                                   bool screenRelative) {
    for (Entry& e : entries_) {
        if (e.inUse || e.screenRelative != screenRelative || e.buffer->Format() != format) continue;
        // A screen-relative entry matches on flag and format alone; a fixed one also needs the
        // exact width and height. The first free match wins.
        if (screenRelative || (e.buffer->Width() == width && e.buffer->Height() == height)) {
            e.inUse = true;
            return e.buffer->Texture();
        }
    }
    // With no free match, a new entry is created and marked in use at once.
    entries_.push_back({std::make_unique<ImageBuffer>(adapter, width, height, format,
                                                      screenRelative ? ResourceDesc::kScreenFull : 0),
                        screenRelative, true});
    return entries_.back().buffer->Texture();
}

void ImageTargetPool::ReleaseAll() {
    // Textures are kept: the next frame's Take calls reuse them.
    for (Entry& e : entries_) e.inUse = false;
}

ImageBufferRing& SwapRingPool::Take(Adapter& adapter, uint32_t width, uint32_t height, bool screenRelative) {
    for (Entry& e : entries_) {
        if (e.inUse || e.screenRelative != screenRelative) continue;
        // Rings are keyed on the size and flag only, as Create always makes RGBA16F buffers.
        if (screenRelative || (e.width == width && e.height == height)) {
            e.inUse = true;
            return *e.ring;
        }
    }
    auto ring = std::make_unique<ImageBufferRing>();
    ring->Create(adapter, width, height, screenRelative);
    entries_.push_back({std::move(ring), width, height, screenRelative, true});
    return *entries_.back().ring;
}

void SwapRingPool::ReleaseAll() {
    for (Entry& e : entries_) e.inUse = false;
}

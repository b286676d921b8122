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

void ImageBufferRing::CreateScreenSized(Adapter& adapter, uint32_t width, uint32_t height) {
    for (auto& entry : entries_)
        entry = std::make_unique<ImageBuffer>(adapter, width, height, FormatCode::RGBA16F, ResourceDesc::kScreenFull);
    index_ = 0;
}

void ImageBufferRing::Release() {
    for (auto& entry : entries_) entry.reset();
    index_ = 0;
}

ImageBuffer* ImageBufferRing::Next() {
    for (int tries = 0; tries < kSize; ++tries) {
        ImageBuffer* buffer = entries_[index_].get();
        index_ = (index_ + 1) % kSize;
        if (buffer) return buffer;
    }
    return nullptr;
}

/*
 * Creates and owns the GL texture or buffer described by a ResourceDesc, and hands out lazily
 * built views, CPU mappings and copies. The constructor and Recreate normalize the description,
 * then Create validates it and takes the texture or buffer path. An invalid description or a GL
 * error ends the program through StopProgram, with the description in the reason. Views live in
 * optionals that ReleaseGl resets. ReleaseGl also has the adapter forget each GL name before
 * deletion. Texture maps go through a CPU copy in mapShadow_, which Unmap uploads after a
 * write-discard map.
 */
#include "device/GpuResource.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/Adapter.h"
#include "device/DeviceFailure.h"
#include "device/GpuTimerPool.h"

namespace {

// The reason goes into a fixed 200-byte buffer, and snprintf cuts longer text. The call never
// returns.
[[noreturn]] void Stop(const char* what, const ResourceDesc& desc) {
    char reason[200];
    std::snprintf(reason, sizeof reason, "%s (flags 0x%x, format 0x%x, %ux%ux%u, %u slices, %u mips)", what,
                  desc.flags, desc.format, desc.width, desc.height, desc.depth, desc.arraySize, desc.mipCount);
    StopProgram(reason);
}

// Counts levels down to 1x1x1 by halving the largest extent. For 300x200x0, 300 halves 8 times
// (150, 75, 37, 18, 9, 4, 2, 1), which gives 9 levels. The 1u floor makes all-zero extents one
// level.
uint32_t FullMipChain(uint32_t width, uint32_t height, uint32_t depth) {
    uint32_t largest = std::max({width, height, depth, 1u});
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

// Turns a view format into the format used for an image binding.
GLenum ImageFormatFor(GLenum internalFormat) {
    switch (internalFormat) {
        // Depth and compressed formats cannot be images; the closest bit-compatible choice keeps
        // the binding valid and any shader access obviously wrong rather than undefined.
        case GL_DEPTH24_STENCIL8:
        case GL_DEPTH_COMPONENT32F: return GL_R32F;
        case GL_SRGB8_ALPHA8: return GL_RGBA8;
        default: return internalFormat;
    }
}

}  // namespace

GpuResource::GpuResource(Adapter* adapter, const ResourceDesc& desc, const void* initialData)
    : adapter_(adapter), desc_(desc) {
    desc_.reserved1 = 1;
    desc_.reserved2 = -1;
    // Any cube description is forced to 6 slices, and a mip count of 0 means one level. Recreate
    // repeats exactly these steps.
    if (desc_.flags & ResourceDesc::kCube) desc_.arraySize = 6;
    if (desc_.mipCount == 0) desc_.mipCount = 1;
    Create(initialData);
    if (adapter_) adapter_->RegisterResource(this);
}

std::unique_ptr<GpuResource> GpuResource::CreateStructuredBuffer(Adapter* adapter, uint32_t count,
                                                                 uint32_t elementSize, const void* initialData,
                                                                 uint32_t flags2) {
    ResourceDesc desc{};
    desc.flags = ResourceDesc::kStructured | ResourceDesc::kUnorderedAccess | ResourceDesc::kShaderResource;
    desc.format = FormatCode::Unknown;
    desc.flags2 = flags2;
    // The element count becomes the width. For example, 1000 elements of 16 bytes give elementBits
    // 128, and CreateBuffer then sizes the buffer at 1000*128/8 = 16000 bytes.
    desc.elementBits = elementSize * 8;
    desc.width = count;
    desc.arraySize = 1;
    return std::make_unique<GpuResource>(adapter, desc, initialData);
}

GpuResource::~GpuResource() {
    // A write-discard buffer map must be closed before the buffer is deleted. GL is released only
    // while the resource is attached, because DetachFromAdapter has already released it otherwise.
    if (mapped_) Unmap();
    if (adapter_) {
        adapter_->UnregisterResource(this);
        ReleaseGl();
    }
}

void GpuResource::DetachFromAdapter() {
    ReleaseGl();
    // Once the adapter is cleared, Recreate returns at once and the destructor neither unregisters
    // nor touches GL.
    adapter_ = nullptr;
}

uint32_t GpuResource::Slices() const { return desc_.arraySize == 0 ? 1 : desc_.arraySize; }
// Each level halves with a floor of 1. A width of 10 gives 10>>3 = 1 at mip 3, and at mip 4 the 0
// becomes 1.
uint32_t GpuResource::MipWidth(uint32_t mip) const { return std::max(desc_.width >> mip, 1u); }
uint32_t GpuResource::MipHeight(uint32_t mip) const { return std::max(desc_.height >> mip, 1u); }
uint32_t GpuResource::MipDepth(uint32_t mip) const { return std::max(desc_.depth >> mip, 1u); }

// Bytes of one slice of one mip in the initial-data walk. Block-compressed levels always hold
// whole 4x4 blocks, so a 2x2 or 1x1 level still takes one block.
uint64_t GpuResource::SubresourceBytes(uint32_t mip) const {
    // For a 10x10 level with 8-byte blocks, there are (10+3)/4 = 3 blocks each way, so 9 blocks or
    // 72 bytes.
    if (format_->compressed) {
        uint64_t blocksWide = (MipWidth(mip) + 3) / 4;
        uint64_t blocksHigh = (MipHeight(mip) + 3) / 4;
        return blocksWide * blocksHigh * format_->blockBytes * MipDepth(mip);
    }
    // Bits round up to whole bytes. Three 4-bit elements are 12 bits, and (12+7)/8 gives 2 bytes.
    return (uint64_t(elementBits_) * MipWidth(mip) * MipHeight(mip) * MipDepth(mip) + 7) / 8;
}

void GpuResource::Create(const void* initialData) {
    if (desc_.flags2 & ResourceDesc::kExternal) {
        Stop("external resources do not exist on this platform", desc_);
    }
    format_ = &LookupFormat(desc_.format);
    // Element size comes from the format when the description gives none. A typed resource may
    // state another size only if it allows unordered access.
    if (desc_.elementBits == 0) {
        elementBits_ = FormatElementBits(desc_.format);
    } else if (desc_.format == FormatCode::Unknown) {
        // Typeless buffers (structured, constant, raw) carry their element size themselves.
        elementBits_ = desc_.elementBits;
    } else {
        elementBits_ = desc_.elementBits;
        if (elementBits_ != FormatElementBits(desc_.format) && !(desc_.flags & ResourceDesc::kUnorderedAccess)) {
            Stop("element size differs from the format's", desc_);
        }
    }
    const uint32_t usage = desc_.Usage();
    // Usage classes run from 0 to 4. Class 1 must be given its contents at creation, because
    // CreateBuffer gives its storage no dynamic flag.
    if (usage > 4) Stop("unknown usage class", desc_);
    if (usage == 1 && !initialData) Stop("immutable resource without initial data", desc_);
    // Errors left by earlier calls must not be blamed on this resource (bounded: a lost context
    // may keep reporting).
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    if (desc_.IsTexture()) {
        CreateTexture(initialData);
    } else {
        CreateBuffer(initialData);
    }
    // One check covers every GL call of creation, initial uploads included, because earlier errors
    // were drained just before.
    if (glGetError() != GL_NO_ERROR) Stop("GL could not create the resource", desc_);
}

void GpuResource::CreateTexture(const void* initialData) {
    if (desc_.width == 0) Stop("texture without width", desc_);
    const uint32_t slices = Slices();
    // Exactly 6 slices make a cube map even without the cube flag. So 256x256 with arraySize 6
    // becomes GL_TEXTURE_CUBE_MAP, while arraySize 5 becomes a 2D array.
    if (desc_.depth > 0) {
        target_ = GL_TEXTURE_3D;
    } else if (desc_.height == 0) {
        target_ = slices > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D;
    } else if (slices == 6) {
        target_ = GL_TEXTURE_CUBE_MAP;
    } else {
        target_ = slices > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    }
    // A mip chain longer than the texture's size allows cannot be stored; it is cut to the full chain.
    desc_.mipCount = std::min(desc_.mipCount, FullMipChain(desc_.width, desc_.height, desc_.depth));
    // Block-compressed data is only allowed on 2D, 2D-array and cube targets.
    if (format_->compressed && (target_ == GL_TEXTURE_1D || target_ == GL_TEXTURE_1D_ARRAY || target_ == GL_TEXTURE_3D)) {
        Stop("block-compressed formats need 2-D textures", desc_);
    }
    const GLenum internal = format_->resourceFormat;
    if (internal == GL_NONE) Stop("texture with unknown format", desc_);
    // The storage is immutable and allocates all levels at once. That is why Recreate must delete
    // the texture and make a new one.
    glCreateTextures(target_, 1, &name_);
    const GLsizei mips = static_cast<GLsizei>(desc_.mipCount);
    switch (target_) {
        case GL_TEXTURE_1D: glTextureStorage1D(name_, mips, internal, desc_.width); break;
        case GL_TEXTURE_1D_ARRAY: glTextureStorage2D(name_, mips, internal, desc_.width, slices); break;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_CUBE_MAP: glTextureStorage2D(name_, mips, internal, desc_.width, desc_.height); break;
        case GL_TEXTURE_2D_ARRAY:
            glTextureStorage3D(name_, mips, internal, desc_.width, desc_.height, slices);
            break;
        case GL_TEXTURE_3D: glTextureStorage3D(name_, mips, internal, desc_.width, desc_.height, desc_.depth); break;
    }
    if (mips > 1) {
        glTextureParameteri(name_, GL_TEXTURE_MAX_LEVEL, mips - 1);
    }
    byteSize_ = 0;
    // The total counts every level of every slice. For example, a 4x4 RGBA8 texture with 3 levels
    // and 2 slices holds (64+16+4)*2 = 168 bytes.
    for (uint32_t m = 0; m < desc_.mipCount; ++m) byteSize_ += SubresourceBytes(m) * slices;
    if (initialData) UploadTextureData(static_cast<const uint8_t*>(initialData));
}

void GpuResource::UploadTextureData(const uint8_t* data) {
    // Initial data is packed slice by slice, and each slice holds all its mips in order: s0m0,
    // s0m1, s0m2, then s1m0. A 3D texture has one slice, whose levels cover their full depth.
    for (uint32_t slice = 0; slice < Slices(); ++slice) {
        for (uint32_t mip = 0; mip < desc_.mipCount; ++mip) {
            UploadSubresource(mip, slice, data);
            data += SubresourceBytes(mip);
        }
    }
}

void GpuResource::UploadSubresource(uint32_t mip, uint32_t slice, const void* data) {
    const GLsizei w = MipWidth(mip), h = MipHeight(mip), d = MipDepth(mip);
    const GLint level = static_cast<GLint>(mip);
    if (format_->compressed) {
        const GLsizei bytes = static_cast<GLsizei>(SubresourceBytes(mip));
        // Arrays and cubes take the 3D call, with the slice or face as the z offset and a depth of
        // 1.
        if (target_ == GL_TEXTURE_2D) {
            glCompressedTextureSubImage2D(name_, level, 0, 0, w, h, format_->resourceFormat, bytes, data);
        } else {
            glCompressedTextureSubImage3D(name_, level, 0, 0, slice, w, h, 1, format_->resourceFormat, bytes, data);
        }
        return;
    }
    const GLenum pf = format_->pixelFormat, pt = format_->pixelType;
    switch (target_) {
        case GL_TEXTURE_1D: glTextureSubImage1D(name_, level, 0, w, pf, pt, data); break;
        // A 1D array keeps its layers along y, so the slice goes in as the y offset with a height
        // of 1.
        case GL_TEXTURE_1D_ARRAY: glTextureSubImage2D(name_, level, 0, slice, w, 1, pf, pt, data); break;
        case GL_TEXTURE_2D: glTextureSubImage2D(name_, level, 0, 0, w, h, pf, pt, data); break;
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_CUBE_MAP: glTextureSubImage3D(name_, level, 0, 0, slice, w, h, 1, pf, pt, data); break;
        case GL_TEXTURE_3D: glTextureSubImage3D(name_, level, 0, 0, 0, w, h, d, pf, pt, data); break;
    }
}

void GpuResource::CreateBuffer(const void* initialData) {
    target_ = 0;
    uint64_t bytes = 0;
    // With the usual single level this is elementBits*width/8. Any further levels add width>>m
    // elements each.
    for (uint32_t m = 0; m < desc_.mipCount; ++m) bytes += uint64_t(elementBits_) * (desc_.width >> m) / 8;
    byteSize_ = bytes;
    // GL has no empty buffers; an empty mesh or particle list still gets a valid object.
    const GLsizeiptr storage = static_cast<GLsizeiptr>(std::max<uint64_t>(bytes, 16));
    // Usage 3 allows write mapping and usage 4 allows read mapping, which Map checks. Usage 1 gets
    // no dynamic flag, so its contents are fixed after creation.
    GLbitfield flags = 0;
    switch (desc_.Usage()) {
        case 1: flags = 0; break;
        case 3: flags = GL_DYNAMIC_STORAGE_BIT | GL_MAP_WRITE_BIT; break;
        case 4: flags = GL_DYNAMIC_STORAGE_BIT | GL_MAP_READ_BIT; break;
        default: flags = GL_DYNAMIC_STORAGE_BIT; break;
    }
    glCreateBuffers(1, &name_);
    // Data goes straight into the storage only when no 16-byte padding was added. A 4-byte buffer,
    // for example, gets 16 bytes of storage and takes the upload path. There the dynamic flag is
    // added so SubData is allowed even for usage 1.
    if (initialData && bytes == uint64_t(storage)) {
        glNamedBufferStorage(name_, storage, initialData, flags);
    } else {
        glNamedBufferStorage(name_, storage, nullptr, flags | GL_DYNAMIC_STORAGE_BIT);
        if (initialData && bytes > 0) {
            glNamedBufferSubData(name_, 0, static_cast<GLsizeiptr>(bytes), initialData);
        } else {
            // Buffers start zeroed, so a simulation's first frame never reads stale driver memory.
            glClearNamedBufferData(name_, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
        }
    }
    // The counter is one uint32 that starts at 0. It is made only for resources with unordered
    // access and reaches shaders through the unordered view.
    if ((desc_.flags2 & ResourceDesc::kUavCounter) && (desc_.flags & ResourceDesc::kUnorderedAccess)) {
        const uint32_t zero = 0;
        glCreateBuffers(1, &counterBuffer_);
        glNamedBufferStorage(counterBuffer_, sizeof zero, &zero, GL_DYNAMIC_STORAGE_BIT);
    }
}

void GpuResource::ReleaseGl() {
    // Each name is forgotten before it is deleted, so the adapter's shadowed bindings never keep a
    // deleted name.
    if (adapter_ && name_) adapter_->ForgetGlObject(name_, desc_.IsTexture());
    if (adapter_ && counterBuffer_) adapter_->ForgetGlObject(counterBuffer_, false);
    if (name_) {
        if (desc_.IsTexture()) {
            glDeleteTextures(1, &name_);
        } else {
            glDeleteBuffers(1, &name_);
        }
    }
    if (counterBuffer_) glDeleteBuffers(1, &counterBuffer_);
    if (bufferTexture_) {
        if (adapter_) adapter_->ForgetGlObject(bufferTexture_, true);
        glDeleteTextures(1, &bufferTexture_);
    }
    // Zeroed names make a second call issue no GL deletes. The reset views are rebuilt on their
    // next Get call, with the new names.
    name_ = counterBuffer_ = bufferTexture_ = 0;
    shaderView_.reset();
    for (auto& view : targetViews_) view.reset();
    depthView_.reset();
    unorderedView_.reset();
}

// Keeps the rest of the description, and the mip count already cut by an earlier CreateTexture. No
// data is given, so textures start undefined and buffers start zeroed.
void GpuResource::Recreate(uint32_t width, uint32_t height) {
    if (!adapter_) return;
    if (mapped_) Unmap();
    ReleaseGl();
    desc_.width = width;
    desc_.height = height;
    Create(nullptr);
}

void GpuResource::Recreate(const ResourceDesc& desc, const void* initialData) {
    if (!adapter_) return;
    if (mapped_) Unmap();
    // Only the shader view is rebuilt eagerly. Other views come back on their next Get.
    const bool hadShaderView = shaderView_.has_value();
    ReleaseGl();
    desc_ = desc;
    desc_.reserved1 = 1;
    desc_.reserved2 = -1;
    if (desc_.flags & ResourceDesc::kCube) desc_.arraySize = 6;
    if (desc_.mipCount == 0) desc_.mipCount = 1;
    Create(initialData);
    // Tables filled once hold the view's address; it must name the new texture, not a deleted one.
    if (hadShaderView) GetShaderResourceView();
}

// Made once and shared by the shader and unordered views of a typed buffer. A format GL cannot
// view as a buffer texture ends the program.
uint32_t GpuResource::BufferTexture() {
    if (!bufferTexture_) {
        glCreateTextures(GL_TEXTURE_BUFFER, 1, &bufferTexture_);
        glTextureBuffer(bufferTexture_, format_->viewFormat, name_);
        if (glGetError() != GL_NO_ERROR) Stop("format cannot be viewed as a typed buffer", desc_);
    }
    return bufferTexture_;
}

// Textures are sampled directly; a structured (or typeless) buffer is read as shader storage; a
// buffer with a format is a typed buffer, read through a buffer texture.
const ShaderResourceView* GpuResource::GetShaderResourceView() {
    // The returned pointer is the optional's own storage. So it keeps its address across ReleaseGl
    // and rebuilds, which the Recreate code relies on.
    if (!shaderView_) {
        if (desc_.IsTexture()) {
            shaderView_ = ShaderResourceView{this, name_, target_, false};
        } else if (desc_.format != FormatCode::Unknown && !(desc_.flags & ResourceDesc::kStructured)) {
            shaderView_ = ShaderResourceView{this, BufferTexture(), GL_TEXTURE_BUFFER, false};
        } else {
            shaderView_ = ShaderResourceView{this, name_, 0u, true};
        }
    }
    return &*shaderView_;
}

const RenderTargetView* GpuResource::GetRenderTargetView(uint32_t slice) {
    // The slice must fit both the resource and the fixed view array.
    if (!desc_.IsTexture() || slice >= targetViews_.size() || slice >= Slices()) {
        Stop("render-target view of a slice the resource does not have", desc_);
    }
    auto& view = targetViews_[slice];
    if (!view) {
        const bool layered = target_ == GL_TEXTURE_CUBE_MAP || target_ == GL_TEXTURE_2D_ARRAY ||
                             target_ == GL_TEXTURE_1D_ARRAY;
        // Layered targets attach one layer or face. Plain 1D, 2D and 3D textures get -1, which
        // attaches the whole level.
        view = RenderTargetView{this, name_, layered ? static_cast<int32_t>(slice) : -1};
    }
    return &*view;
}

const DepthStencilView* GpuResource::GetDepthStencilView() {
    if (!desc_.IsTexture()) Stop("depth-stencil view of a buffer", desc_);
    if (!depthView_) {
        // The stencil part is attached only for the packed depth-24/stencil-8 format.
        depthView_ = DepthStencilView{this, name_, format_->targetFormat == GL_DEPTH24_STENCIL8};
    }
    return &*depthView_;
}

const UnorderedAccessView* GpuResource::GetUnorderedAccessView() {
    // Typed buffers bind as images through the buffer texture. Other buffers bind as storage
    // buffers. Textures other than plain 1D and 2D bind layered, which covers arrays, cubes and
    // 3D.
    if (!unorderedView_ && !desc_.IsTexture() && desc_.format != FormatCode::Unknown &&
        !(desc_.flags & ResourceDesc::kStructured)) {
        unorderedView_ = UnorderedAccessView{this, BufferTexture(), false, false, ImageFormatFor(format_->viewFormat),
                                             counterBuffer_};
    }
    if (!unorderedView_) {
        const bool buffer = !desc_.IsTexture();
        const bool layered = !buffer && target_ != GL_TEXTURE_2D && target_ != GL_TEXTURE_1D;
        unorderedView_ = UnorderedAccessView{this, name_, buffer, layered,
                                             buffer ? 0u : ImageFormatFor(format_->viewFormat), counterBuffer_};
    }
    return &*unorderedView_;
}

MappedSubresource GpuResource::Map(MapMode mode, uint32_t subresource) {
    // Only one map may be open at a time. Read and write-discard are tied to usage classes 4 and
    // 3, and other modes are not checked.
    if (mapped_) Stop("resource mapped twice", desc_);
    const uint32_t usage = desc_.Usage();
    if (mode == MapMode::WriteDiscard && usage != 3) Stop("write-discard map of a non-dynamic resource", desc_);
    if (mode == MapMode::Read && usage != 4) Stop("read map of a non-staging resource", desc_);
    mapped_ = true;
    mapMode_ = mode;
    mappedSubresource_ = subresource;
    MappedSubresource result;
    // Buffers report their whole size as both pitches. Write-discard maps GL memory directly and
    // invalidates all of it, while any other mode reads the whole buffer into mapShadow_.
    if (!desc_.IsTexture()) {
        result.rowPitch = result.depthPitch = static_cast<uint32_t>(byteSize_);
        if (mode == MapMode::WriteDiscard) {
            result.data = glMapNamedBufferRange(name_, 0, static_cast<GLsizeiptr>(std::max<uint64_t>(byteSize_, 16)),
                                                GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        } else {
            mapShadow_.resize(byteSize_);
            glGetNamedBufferSubData(name_, 0, static_cast<GLsizeiptr>(byteSize_), mapShadow_.data());
            result.data = mapShadow_.data();
        }
        return result;
    }
    // Subresources count mips within a slice. With 3 mips, subresource 5 is mip 2 of slice 1.
    const uint32_t mip = subresource % desc_.mipCount;
    const uint32_t slice = subresource / desc_.mipCount;
    if (slice >= Slices()) Stop("map of a subresource the resource does not have", desc_);
    const uint64_t bytes = SubresourceBytes(mip);
    // The copy starts zeroed. For any mode other than Read it is never filled from GL, only
    // uploaded on Unmap after write-discard.
    mapShadow_.assign(bytes, 0);
    if (format_->compressed) {
        // A compressed row is one row of blocks. Width 10 with 16-byte blocks gives 3*16 = 48
        // bytes.
        result.rowPitch = static_cast<uint32_t>((MipWidth(mip) + 3) / 4 * format_->blockBytes);
    } else {
        result.rowPitch = static_cast<uint32_t>((uint64_t(elementBits_) * MipWidth(mip) + 7) / 8);
    }
    result.depthPitch = static_cast<uint32_t>(bytes / MipDepth(mip));
    // A 3D texture reads all of its depth from z 0. Arrays and cubes read one layer at z equal to
    // the slice, and a 1D array reads its layer at y.
    if (mode == MapMode::Read) {
        const GLint z = target_ == GL_TEXTURE_3D ? 0 : static_cast<GLint>(slice);
        const GLsizei d = target_ == GL_TEXTURE_3D ? MipDepth(mip) : 1;
        const GLsizei h = (target_ == GL_TEXTURE_1D || target_ == GL_TEXTURE_1D_ARRAY) ? 1 : MipHeight(mip);
        const GLint y = target_ == GL_TEXTURE_1D_ARRAY ? static_cast<GLint>(slice) : 0;
        if (format_->compressed) {
            glGetCompressedTextureSubImage(name_, mip, 0, 0, z, MipWidth(mip), h, d, static_cast<GLsizei>(bytes),
                                           mapShadow_.data());
        } else {
            glGetTextureSubImage(name_, mip, 0, y, target_ == GL_TEXTURE_1D_ARRAY ? 0 : z, MipWidth(mip), h, d,
                                 format_->pixelFormat, format_->pixelType, static_cast<GLsizei>(bytes),
                                 mapShadow_.data());
        }
    }
    result.data = mapShadow_.data();
    return result;
}

void GpuResource::Unmap() {
    if (!mapped_) return;
    mapped_ = false;
    // Only a write-discard buffer holds a GL mapping. Read copies are simply dropped.
    if (!desc_.IsTexture()) {
        if (mapMode_ == MapMode::WriteDiscard) glUnmapNamedBuffer(name_);
        return;
    }
    // The saved subresource is uploaded whole. Edits made under any other mode are not written
    // back.
    if (mapMode_ == MapMode::WriteDiscard) {
        UploadSubresource(mappedSubresource_ % desc_.mipCount, mappedSubresource_ / desc_.mipCount,
                          mapShadow_.data());
    }
}

void GpuResource::CopyFrom(const GpuResource& source) {
    NoteGpuWork();
    if (desc_.IsTexture() != source.desc_.IsTexture()) Stop("copy between a texture and a buffer", desc_);
    // Buffers copy as many bytes as the smaller one holds.
    if (!desc_.IsTexture()) {
        glCopyNamedBufferSubData(source.name_, name_, 0, 0,
                                 static_cast<GLsizeiptr>(std::min(byteSize_, source.byteSize_)));
        return;
    }
    // Textures must match in width, height and format. Mip count and slice count may differ, and
    // the smaller one is copied.
    if (source.desc_.width != desc_.width || source.desc_.height != desc_.height ||
        source.format_->resourceFormat != format_->resourceFormat) {
        Stop("copy between textures of different size or format", desc_);
    }
    const uint32_t mips = std::min(desc_.mipCount, source.desc_.mipCount);
    for (uint32_t m = 0; m < mips; ++m) {
        // A 3D level copies its full depth. Other targets copy as many slices as both resources
        // share.
        const GLsizei layers = target_ == GL_TEXTURE_3D ? MipDepth(m) : std::min(Slices(), source.Slices());
        const GLsizei h = target_ == GL_TEXTURE_1D || target_ == GL_TEXTURE_1D_ARRAY ? 1 : MipHeight(m);
        glCopyImageSubData(source.name_, source.target_, m, 0, 0, 0, name_, target_, m, 0, 0, 0, MipWidth(m), h,
                           target_ == GL_TEXTURE_1D_ARRAY ? 1 : layers);
    }
}

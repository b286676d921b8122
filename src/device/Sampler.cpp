/*
 * Turns a SamplerDesc into a GL sampler object. FilterValue expands the five-bit filter index into
 * a bit set, and the constructor reads that set back as min, mag and mip linearity, anisotropy and
 * comparison. It then decodes the three four-bit address fields through AddressMode and sets every
 * parameter on a newly created sampler, whose name the destructor deletes.
 */
#include "device/Sampler.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>

#include "device/DeviceFailure.h"
#include "device/RenderState.h"

namespace {

// Each address field is four bits wide, so values 5 to 15 can reach the default branch and stop
// the program with the bad value in the message.
GLenum AddressMode(uint32_t index) {
    switch (index) {
        case 0: return GL_REPEAT;
        case 1: return GL_CLAMP_TO_EDGE;
        case 2: return GL_CLAMP_TO_BORDER;
        case 3: return GL_MIRRORED_REPEAT;
        case 4: return GL_MIRROR_CLAMP_TO_EDGE;
        default: {
            char reason[64];
            std::snprintf(reason, sizeof reason, "sampler: invalid address mode %u", index);
            StopProgram(reason);
        }
    }
}

}  // namespace

SamplerDesc DefaultSamplerDesc(uint32_t packed) {
    // Value-initialisation leaves the reserved word and the border colour at zero.
    SamplerDesc desc{};
    desc.packed = packed;
    desc.minLod = -1.0e-37f;
    desc.maxLod = 1.0e37f;
    desc.maxAnisotropy = 8;
    desc.comparison = 1;  // never
    return desc;
}

SamplerDesc ImageSamplerDesc() { return DefaultSamplerDesc(0); }

uint32_t Sampler::FilterValue(uint32_t index) {
    static constexpr uint32_t kPlain[8] = {0x00, 0x10, 0x04, 0x14, 0x01, 0x11, 0x05, 0x15};
    // Only the five filter bits count. LinearMin, LinearMag and LinearMip pick kPlain's entry,
    // which maps them to 0x10, 0x04 and 0x01; Comparison adds 0x80. For example, index 0x13 gives
    // kPlain[3] = 0x14 | 0x80 = 0x94. Anisotropic overrides the three linear bits with 0x55, which
    // has all of them set plus 0x40.
    index &= 0x1F;
    if (index & SamplerFilter::Anisotropic) return (index & SamplerFilter::Comparison) ? 0xD5 : 0x55;
    return kPlain[index & 7] | ((index & SamplerFilter::Comparison) ? 0x80 : 0);
}

Sampler::Sampler(const SamplerDesc& desc, bool anisotropySupported) : desc_(desc) {
    const uint32_t filter = FilterValue(desc.packed);
    const bool minLinear = (filter & 0x10) != 0, magLinear = (filter & 0x04) != 0, mipLinear = (filter & 0x01) != 0;
    const bool anisotropic = (filter & 0x40) != 0;
    GLenum minFilter;
    // The minifying filter is always one of the mipmap modes, so the mip bit picks between nearest
    // and linear mip blending.
    if (minLinear) {
        minFilter = mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    } else {
        minFilter = mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
    const GLenum wrapU = AddressMode((desc.packed >> 16) & 0xF);
    const GLenum wrapV = AddressMode((desc.packed >> 20) & 0xF);
    const GLenum wrapW = AddressMode((desc.packed >> 24) & 0xF);
    glCreateSamplers(1, &name_);
    glSamplerParameteri(name_, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glSamplerParameteri(name_, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(name_, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrapU));
    glSamplerParameteri(name_, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrapV));
    glSamplerParameteri(name_, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrapW));
    glSamplerParameterf(name_, GL_TEXTURE_MIN_LOD, desc.minLod);
    glSamplerParameterf(name_, GL_TEXTURE_MAX_LOD, desc.maxLod);
    glSamplerParameterf(name_, GL_TEXTURE_LOD_BIAS, 0.0f);
    glSamplerParameterfv(name_, GL_TEXTURE_BORDER_COLOR, desc.border);
    // Anisotropy needs both the filter bit and device support. Its value is clamped to 1..16, so 0
    // becomes 1 and 32 becomes 16.
    if (anisotropic && anisotropySupported) {
        const float anisotropy = static_cast<float>(std::clamp<uint32_t>(desc.maxAnisotropy, 1, 16));
        glSamplerParameterf(name_, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    }
    // The comparison function is applied only when the filter asks for comparison; otherwise
    // desc.comparison is ignored.
    if (filter & 0x80) {
        glSamplerParameteri(name_, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(name_, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(GlComparison(desc.comparison)));
    }
}

Sampler::~Sampler() {
    if (name_) glDeleteSamplers(1, &name_);
}

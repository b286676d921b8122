#pragma once
#include <cstdint>

#include "device/SamplerDesc.h"

// A GL sampler object made from a SamplerDesc; cached by the Adapter.
class Sampler {
public:
    Sampler(const SamplerDesc& desc, bool anisotropySupported);
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    uint32_t GlName() const { return name_; }
    const SamplerDesc& Desc() const { return desc_; }
    // The Direct3D filter value the description's filter index selects.
    static uint32_t FilterValue(uint32_t filterIndex);

private:
    SamplerDesc desc_;
    uint32_t name_ = 0;
};

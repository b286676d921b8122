#pragma once
#include <cstdint>

// The HLSL front end puts each register class in its own range of SPIR-V bindings, so that the
// translator can tell b0, t0, s0 and u0 apart before it assigns the real GL binding points.
enum class RegisterKind : uint8_t { ConstantBuffer, ShaderResource, Sampler, UnorderedAccess, Unknown };

inline constexpr uint32_t kConstantBufferBindingBase = 0;
inline constexpr uint32_t kShaderResourceBindingBase = 1000;
inline constexpr uint32_t kSamplerBindingBase = 2000;
inline constexpr uint32_t kUnorderedAccessBindingBase = 3000;

struct RegisterRef {
    RegisterKind kind = RegisterKind::Unknown;
    uint32_t slot = 0;
};

inline RegisterRef DecodeRegister(uint32_t binding) {
    if (binding < kShaderResourceBindingBase) return {RegisterKind::ConstantBuffer, binding};
    if (binding < kSamplerBindingBase) return {RegisterKind::ShaderResource, binding - kShaderResourceBindingBase};
    if (binding < kUnorderedAccessBindingBase) return {RegisterKind::Sampler, binding - kSamplerBindingBase};
    if (binding < kUnorderedAccessBindingBase + 1000)
        return {RegisterKind::UnorderedAccess, binding - kUnorderedAccessBindingBase};
    return {RegisterKind::Unknown, binding};
}

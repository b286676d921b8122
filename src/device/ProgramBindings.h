#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "device/GpuViews.h"
#include "platform/ShaderStage.h"

class GpuResource;
class RenderState;
class Sampler;
struct SamplerDesc;

constexpr int kConstantBufferSlots = 8;

// A texture unit fed from a stage's tables: the texture at resourceSlot, sampled with the sampler
// at samplerSlot (-1 for texel fetches without a sampler).
struct TextureUnitBinding {
    uint8_t stage;
    uint8_t resourceSlot;
    int16_t samplerSlot;
    uint16_t unit;
};

// A structured buffer in a stage's resource table, read through a shader storage binding.
struct StorageBufferBinding {
    uint8_t stage;
    uint8_t resourceSlot;
    uint16_t binding;
};

// An unordered-access slot: an image unit for textures, a storage binding for buffers. The hidden
// counter of an append/consume buffer is a storage buffer bound at counterBinding when it is not -1.
struct UnorderedAccessBinding {
    uint8_t slot;
    uint16_t unit;
    int16_t counterBinding;
};

struct ConstantBufferSlot {
    uint32_t buffer = 0;     // GL uniform buffer, 0 = no constant buffer at this slot
    uint32_t stageMask = 0;  // stages that declare it
};

// What a draw or dispatch needs from a shader program: the linked GL program, the per-stage
// resource and sampler tables the pass fills, and how the program's Direct3D-style slots reach GL
// binding points. ShaderProgram fills the link-time parts; passes fill the tables.
class ProgramBindings {
public:
    uint32_t glProgram = 0;
    uint32_t glPipeline = 0;  // a pipeline of separable stage programs; used instead of glProgram when set
    uint32_t stageMask = 0;                  // bit per stage with a shader
    // Vertex semantic codes the vertex shader reads; they take locations 0, 1, ... in code order.
    uint32_t vertexInputMask = 0;
    const RenderState* renderState = nullptr;  // null = the Adapter's default
    std::array<ConstantBufferSlot, kConstantBufferSlots> constantBuffers{};  // GL binding = slot

    std::array<std::vector<const ShaderResourceView*>, kShaderStageCount> resources;
    std::array<std::vector<const Sampler*>, kShaderStageCount> samplers;
    std::vector<const UnorderedAccessView*> unorderedAccess;  // compute

    std::vector<TextureUnitBinding> textureUnits;
    std::vector<StorageBufferBinding> storageBuffers;
    std::vector<UnorderedAccessBinding> unorderedAccessBindings;

    // Stores the resource's shader view (or null) at (stage, slot) and the Adapter's cached sampler
    // for the description; both tables grow with nulls as needed.
    void SetShaderResource(int stage, uint32_t slot, GpuResource* resource, const SamplerDesc& sampler);
    void SetShaderResource(int stage, uint32_t slot, GpuResource* resource);
    void SetSampler(int stage, uint32_t slot, const SamplerDesc& sampler);
    void SetUnorderedAccess(uint32_t slot, GpuResource* resource);
};

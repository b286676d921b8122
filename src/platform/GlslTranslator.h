#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ShaderReflection.h"
#include "platform/ShaderStage.h"

// SPIR-V from the HLSL front end to GLSL 4.50 for a separable GL program, plus the reflection the
// engine needs. Constant buffers are re-laid out with std140 offsets first (HLSL packing such as a
// float3 at byte 4 has no GLSL spelling), every binding is assigned explicitly, vertex inputs get
// locations by semantic and the inputs of later stages follow the previous stage's outputs by
// semantic, as D3D links stages.

// One user-defined output of a stage: where the next stage must read it.
struct StageInterfaceVariable {
    std::string semantic;  // upper case with its index ("TEXCOORD0")
    uint32_t location = 0;
    bool patch = false;
};

// GL binding points used so far by a program; each stage it attaches continues from here so that
// equal D3D registers of different stages never share a GL binding.
struct ProgramBindingCounters {
    uint32_t textureUnits = 0;
    uint32_t storageBuffers = 0;
    uint32_t imageUnits = 0;
};

// How a hull shader asks the fixed-function tessellator to work. GL takes these in the tessellation
// evaluation stage, so the domain stage's translation needs the hull stage's values.
struct TessellationModes {
    enum class Spacing : uint8_t { Unset, Equal, FractionalEven, FractionalOdd };
    enum class Order : uint8_t { Unset, Clockwise, CounterClockwise };
    Spacing spacing = Spacing::Unset;
    Order order = Order::Unset;
    bool points = false;  // [outputtopology("point")]
};

struct TranslatedShader {
    ShaderStage stage = kVertexStage;
    std::string glsl;
    ShaderReflection reflection;
    std::vector<CombinedSamplerBinding> samplerBindings;
    std::vector<StorageBlockBinding> storageBlockBindings;
    std::vector<ImageBinding> imageBindings;
    std::vector<StageInterfaceVariable> outputs;
    // Vertex stage: bit c set for each input with vertex semantic code c. Those inputs take
    // locations 0, 1, 2, ... in ascending code order, so the mask alone fixes every location.
    uint32_t vertexInputMask = 0;
    TessellationModes tessellation;  // hull stage: its partitioning and output topology
};

struct TranslateOutput {
    bool ok = false;
    TranslatedShader shader;
    std::string messages;  // why translation failed
};

// previousOutputs: outputs of the stage attached before this one in the same program, or null.
// hullModes: for a domain stage, the modes of the program's hull stage, or null.
TranslateOutput TranslateToGlsl(const std::vector<uint32_t>& spirv, ShaderStage stage,
                                const std::vector<StageInterfaceVariable>* previousOutputs,
                                ProgramBindingCounters& counters, const TessellationModes* hullModes = nullptr);

// Location of the vertex input with semantic code `code` under `mask` (see vertexInputMask).
inline uint32_t VertexInputLocation(uint32_t mask, uint32_t code) {
    return static_cast<uint32_t>(__builtin_popcount(mask & ((1u << code) - 1u)));
}

#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ShaderStage.h"

// What a translated stage declares and where each of its D3D registers landed in GL.

struct ShaderVariableInfo {
    std::string name;
    uint32_t offset = 0;  // std140 byte offset inside the buffer
    uint32_t size = 0;    // bytes a caller writes: up to the end of the last component, no tail padding
};

struct ConstantBufferInfo {
    std::string name;
    uint32_t slot = 0;  // register bN, also the GL uniform-buffer binding
    uint32_t size = 0;  // std140 size rounded up to 16 bytes
    std::vector<ShaderVariableInfo> variables;  // declaration order
};

// Kind of a t-register (shader-resource) or u-register (unordered-access) binding.
enum class ShaderResourceKind : uint8_t { Texture, TypedBuffer, StructuredBuffer };

enum class TextureDimension : uint8_t { Buffer, Tex1D, Tex1DArray, Tex2D, Tex2DArray, Tex2DMS, Tex2DMSArray, Tex3D, Cube, CubeArray };

struct ShaderResourceInfo {
    std::string name;
    uint32_t slot = 0;
    ShaderResourceKind kind = ShaderResourceKind::Texture;
    TextureDimension dimension = TextureDimension::Tex2D;  // textures and typed buffers only
    uint32_t stride = 0;                                   // structured buffers: element size in bytes
};

struct SamplerInfo {
    std::string name;
    uint32_t slot = 0;
    bool comparison = false;
};

struct UnorderedAccessInfo {
    std::string name;
    uint32_t slot = 0;
    ShaderResourceKind kind = ShaderResourceKind::Texture;
    TextureDimension dimension = TextureDimension::Tex2D;
    uint32_t stride = 0;
    bool read = false;         // loaded or used atomically, so the declared format applies
    std::string format;        // GLSL image format ("rgba32f") when read; empty = written with the bound texture's format
    bool hasCounter = false;   // IncrementCounter/Append/Consume: a separate counter buffer
};

// GL bindings, one per sampled combination / storage block / image of the stage.
struct CombinedSamplerBinding {
    uint32_t unit = 0;        // texture unit
    uint32_t textureSlot = 0;
    int32_t samplerSlot = -1;  // -1 when the texture is only read with Load or []
    TextureDimension dimension = TextureDimension::Tex2D;
    bool typedBuffer = false;
};

enum class StorageBufferSource : uint8_t { ShaderResource, UnorderedAccess, Counter };

struct StorageBlockBinding {
    uint32_t binding = 0;  // GL shader-storage binding
    uint32_t slot = 0;     // t or u register
    StorageBufferSource source = StorageBufferSource::ShaderResource;
};

struct ImageBinding {
    uint32_t unit = 0;  // GL image unit
    uint32_t slot = 0;  // u register
    std::string format;  // as UnorderedAccessInfo::format
    bool read = false;
    bool written = true;
};

struct ShaderReflection {
    std::vector<ConstantBufferInfo> constantBuffers;  // by slot
    std::vector<ShaderResourceInfo> resources;         // t registers, by slot
    std::vector<SamplerInfo> samplers;                 // s registers, by slot
    std::vector<UnorderedAccessInfo> unorderedAccess;  // u registers, by slot
};

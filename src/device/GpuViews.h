#pragma once
#include <cstdint>

class GpuResource;

// Views are small records of how a resource is bound; each is created once per resource on first
// use and lives until the resource is destroyed or re-created.

// A texture (sampled through a texture unit) or a structured buffer (a shader storage binding).
struct ShaderResourceView {
    GpuResource* resource;
    uint32_t name;    // GL texture or buffer
    uint32_t target;  // GL texture target; 0 for buffers
    bool buffer;
};

// One array slice (cube face) of mip 0 as a colour attachment.
struct RenderTargetView {
    GpuResource* resource;
    uint32_t texture;
    int32_t layer;  // -1 when the texture has no layers
};

struct DepthStencilView {
    GpuResource* resource;
    uint32_t texture;
    bool hasStencil;
};

// A texture bound to an image unit, or a buffer bound as shader storage.
struct UnorderedAccessView {
    GpuResource* resource;
    uint32_t name;
    bool buffer;
    bool layered;            // array, cube and 3-D textures bind all layers
    uint32_t format;         // GL image format for textures
    uint32_t counterBuffer;  // hidden append/consume counter (0 = none)
};

#pragma once
#include <cstdint>
#include <memory>

#include "device/RenderStateDesc.h"

class Adapter;
class GpuResource;
class ShaderProgram;
struct MeshBuffers;
struct RenderContext;

// The G-buffer pass object: the mesh programs ("gbuffer", "gbufferInstance"), the copy programs,
// the default material textures and the render state that marks covered pixels with stencil 1.
// One per render context, created with its first chain.
class GBufferPass {
public:
    explicit GBufferPass(Adapter& adapter);
    ~GBufferPass();
    GBufferPass(const GBufferPass&) = delete;
    GBufferPass& operator=(const GBufferPass&) = delete;

    // Depth test and write, stencil on (reference 1, replace on pass, always), back faces culled.
    static RenderStateDesc StateDesc();

    // Null when the program failed to build (the reason is logged).
    ShaderProgram* Program() const;
    ShaderProgram* InstanceProgram() const;
    ShaderProgram* CopyProgram() const;
    ShaderProgram* CopyDepthProgram() const;
    ShaderProgram* CopyDitherProgram() const;
    GpuResource& WhiteTexture() const { return *white_; }
    GpuResource& FlatNormalTexture() const { return *flatNormal_; }
    Adapter& GetAdapter() const { return adapter_; }

    // Binds the current material's textures (defaults for null ones) to pixel slots 0-4 and
    // writes constant buffer 0: matrices, material values, region.
    void SetPerDrawParameters(ShaderProgram& program, const RenderContext& ctx) const;
    // The program a draw uses under the current one: "gbuffer" or "gbufferInstance" when there is
    // none, else the current program or, for instanced draws, its instanced variant when it has
    // one.
    ShaderProgram* ProgramFor(ShaderProgram* current, bool instanced) const;
    // Draws into the render context's targets with ProgramFor(current program). instanceCount 0
    // draws without instancing.
    void DrawMesh(MeshBuffers& mesh, RenderContext& ctx, uint32_t instanceCount = 0) const;

private:
    Adapter& adapter_;
    std::unique_ptr<ShaderProgram> programs_[5];
    std::unique_ptr<GpuResource> white_;
    std::unique_ptr<GpuResource> flatNormal_;
};

// Draws a mesh into the chain's G-buffer with the context's current material, program, world
// transform and camera (geometry, particle and cloth operators); nothing without a device.
// instanceCount 0 draws without instancing.
void DrawMeshIntoGBuffer(RenderContext& ctx, MeshBuffers& mesh, uint32_t instanceCount = 0);

// The region parameters of a pass: scale ((right - left) / W, (bottom - top) / H) and offset
// (left / W, top / H) for a reference size W x H; (1, 1) and (0, 0) without a Screen or size.
struct RegionParameters {
    float scale[2] = {1.0f, 1.0f};
    float offset[2] = {0.0f, 0.0f};
};
struct Region;
RegionParameters ComputeRegionParameters(const Region& region, uint32_t width, uint32_t height);

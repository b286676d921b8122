#pragma once
#include <memory>

#include "device/RenderStateDesc.h"

class Adapter;
class GpuResource;
struct GBufferSet;
class ShaderProgram;

// What soft point sprites read of the surfaces already in the G-buffer: copies of its normal
// (with the view depth) and emissive targets, taken just before the sprites draw into the
// originals, and the blend state that lets the albedo and material targets take the sprite's
// softness from its alpha. Owned by a sprite-drawing function; the copies follow the G-buffer's
// size and format.
class SpriteSceneCopy {
public:
    SpriteSceneCopy();
    ~SpriteSceneCopy();
    SpriteSceneCopy(const SpriteSceneCopy&) = delete;
    SpriteSceneCopy& operator=(const SpriteSceneCopy&) = delete;

    // Copies the G-buffer's normal and emissive targets and binds the copies to pixel slots 5 and 6
    // of program.
    void CopyAndBind(Adapter& adapter, const GBufferSet& gbuffer, ShaderProgram& program);
    static void Unbind(ShaderProgram& program);

    // base with the sprite blending: albedo (alpha accumulating as coverage) and material (alpha
    // kept: it holds the shading model) blend by source alpha; the other targets are written.
    static RenderStateDesc BlendedState(RenderStateDesc base);

private:
    std::unique_ptr<GpuResource> normal_, emissive_;
};

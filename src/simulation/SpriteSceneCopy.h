#pragma once
#include <memory>

#include "device/RenderStateDesc.h"

class GpuResource;
class ShaderProgram;
struct RenderContext;

// What soft point sprites read of the surfaces already in the G-buffer: copies of its normal
// (with the view depth) and emissive targets, taken just before the sprites draw into the
// originals, and the blend state that lets the albedo and material targets take the sprite's
// softness from its alpha. Owned by a sprite-drawing function; the copies follow the G-buffer's
// size and format.
class SpriteSceneCopy {
public:
    enum Targets { kNormalOnly = 1, kNormalAndEmissive = 3 };

    SpriteSceneCopy();
    ~SpriteSceneCopy();
    SpriteSceneCopy(const SpriteSceneCopy&) = delete;
    SpriteSceneCopy& operator=(const SpriteSceneCopy&) = delete;

    // Copies the context's G-buffer targets named by which and binds the copies to pixel slots 5
    // (normal) and 6 (emissive) of program; a target not copied leaves its slot empty. The copies
    // are drawn, not transferred: a transfer out of a target still being rendered waits for the
    // GPU, a draw is queued behind the rendering like any other pass. Leaves no targets bound.
    void CopyAndBind(RenderContext& ctx, ShaderProgram& program, Targets which = kNormalAndEmissive);
    static void Unbind(ShaderProgram& program);

    // base with the sprite blending: albedo (alpha accumulating as coverage) and material (alpha
    // kept: it holds the shading model) blend by source alpha; the other targets are written.
    static RenderStateDesc BlendedState(RenderStateDesc base);

private:
    std::unique_ptr<GpuResource> normal_, emissive_;
};

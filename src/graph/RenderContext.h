#pragma once
#include <cstdint>
#include <string>

#include "graph/Matrix4.h"

// The one object handed to every evaluation. Operators change fields on the way down and restore
// what they changed before returning. Device, image and deferred fields (current image, targets,
// pools, swap ring, material state) are added by the subsystems that own them.
struct CameraBlock {
    Matrix4 camera = Matrix4::Identity();
    Matrix4 previousCamera = Matrix4::Identity();
    Matrix4 projection = Matrix4::Identity();
    float nearDistance = 0.1f;
    float farDistance = 1000.0f;
    float fieldOfView = 45.0f;
};

struct Region {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Region&) const = default;
};

struct RenderContext {
    // Registers through which float and text values meet evaluation.
    float resultRegister = 0.0f;
    std::string textRegister;

    Matrix4 worldTransform = Matrix4::Identity();
    // The world transform evaluated 0.001 s earlier, for motion vectors.
    Matrix4 previousWorldTransform = Matrix4::Identity();
    CameraBlock camera;
    Region region;

    // The size the player renders at; out-of-band evaluations reset the context to it.
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
};

// Arguments of BeginChain.
struct ChainParameters {
    int32_t width = 0;
    int32_t height = 0;
    bool screenRelative = true;
    bool resetPools = true;
};

// The steps of beginning a render chain, in the order they run. Each subsystem that owns part of
// the context contributes its step with RegisterChainStep.
enum class ChainStage : int32_t {
    ReleasePools = 0,  // image-target, swap-ring and depth-target pools (only with resetPools)
    Targets,           // swap ring and depth target of the chain's size
    GBuffer,           // G-buffer set, cleared, bound over the region
    Transforms,        // world transforms
    FrameLists,        // lights, shadow casters, attractors, colliders
    Camera,            // near, far, field of view
    Material,          // material state defaults
    Count
};

using ChainStep = void (*)(RenderContext& ctx, const ChainParameters& parameters);
// Steps of the same stage run in registration order. Call from static initialisers or start-up.
void RegisterChainStep(ChainStage stage, ChainStep step);

// Resets the context for a new render chain: run by the player at the start of every frame, by
// the timeline after each out-of-band evaluation, and by operators that start further chains.
void BeginChain(RenderContext& ctx, const ChainParameters& parameters);
// BeginChain for the screen's size with pool reset, as the player does every frame.
void ResetRenderContext(RenderContext& ctx);
// Marks every pooled resource free (the ReleasePools steps alone), as warm-up does per operator.
void ReleasePools(RenderContext& ctx);

// True from program start until the loading phase ends: drawing operators then build their
// resources without drawing.
extern bool g_loading;

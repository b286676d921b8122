#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "device/RenderStateDesc.h"
#include "device/TargetSet.h"
#include "graph/FrameLists.h"
#include "graph/ProductionClock.h"
#include "base/Matrix4.h"

class GpuResource;
class ShaderProgram;
struct DeferredResources;
struct GBufferSet;
struct ImageResources;
class ImageBufferRing;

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

// A rectangle in pixels of the chain's size: every image pass draws with viewport and scissor
// equal to it. Stored as origin and size; FromEdges and Right/Bottom convert from and to the
// left, top, right, bottom form productions think in.
struct Region {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Region&) const = default;
    int32_t Right() const { return x + width; }
    int32_t Bottom() const { return y + height; }
    static Region FromEdges(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        return Region{left, top, right - left, bottom - top};
    }
};

// The material that reaches the shaders of every mesh drawn while it is current. Texture slots:
// 0 albedo, 1 roughness, 2 metalness, 3 emissive, 4 normal; null draws with the defaults.
struct MaterialState {
    float baseColor[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float specularColor[4] = {0.01f, 0.01f, 0.01f, 0.0f};
    // Red, green, blue times the emissive brightness; the fourth is the image-lighting multiplier.
    float emissiveColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float roughness = 0.6f;
    float metalness = 0.5f;
    float tileUV[2] = {1.0f, 1.0f};
    GpuResource* textures[5] = {};
};

struct RenderContext {
    // Set by the player for its loading phase: drawing operators then build their resources
    // without drawing.
    bool loading = false;
    // The player's clock for this frame; chains leave it alone.
    ProductionClock clock;

    // Registers through which float and text values meet evaluation.
    float resultRegister = 0.0f;
    std::string textRegister;

    Matrix4 worldTransform = Matrix4::Identity();
    // The world transform evaluated 0.001 s earlier, for motion vectors.
    Matrix4 previousWorldTransform = Matrix4::Identity();
    CameraBlock camera;
    Region region;

    // The image that the last image evaluation left (its texture), null when there is none.
    GpuResource* currentImage = nullptr;

    // The chain's depth target and G-buffer set, and the targets meshes draw into (the G-buffer
    // with that depth target over the region).
    GpuResource* depthTarget = nullptr;
    GBufferSet* gbuffer = nullptr;
    TargetSet targets;
    // The render state custom programs copy (the G-buffer pass's: stencil reference 1).
    RenderStateDesc renderState{};
    // The program meshes draw with; null = "gbuffer".
    ShaderProgram* currentProgram = nullptr;
    MaterialState material;
    // Pools and the G-buffer pass object, created on the first chain that has a device.
    std::shared_ptr<DeferredResources> deferred;
    // The image-target and swap-ring pools, and the swap ring of the current chain.
    std::shared_ptr<ImageResources> images;
    ImageBufferRing* swapRing = nullptr;

    // The particle system being evaluated: its buffer, element count and reset flag. Null, 0 and
    // false outside a system, so emitters, forces and renderers act only inside one.
    GpuResource* particleBuffer = nullptr;
    uint32_t particleCount = 0;
    bool particleReset = false;
    // What takes the buffer's records to world space (now and 0.001 s earlier), in place of the
    // world transform when renderers draw them. A particle system's records are in world space
    // (emitters apply their transform once, at birth): identity. A point set's are in the space
    // of the operator that publishes them: its world transform.
    Matrix4 particleWorld = Matrix4::Identity();
    Matrix4 particlePreviousWorld = Matrix4::Identity();

    // ID -> image filled by "SlotIn", read by "SlotOut". Entries are not owned; an operator that
    // stored an image removes it before the image goes away (it holds the table weakly, since the
    // context may go first).
    std::shared_ptr<std::map<int32_t, GpuResource*>> slots = std::make_shared<std::map<int32_t, GpuResource*>>();

    // Lights, shadow casters, attractors and colliders the chain's operators published.
    FrameLists lists;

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

// The camera block every frame starts with: identity camera matrices, a 45-degree perspective
// projection for aspect, near 0.1, far 1000.
void SetDefaultCamera(CameraBlock& camera, float aspect);
// Width over height of the region, as floats. A region without height has no aspect: the
// screen's is used, or 1 when that has none either.
float RegionAspect(const RenderContext& ctx);

// Resets the context for a new render chain: run by the player at the start of every frame, by
// the timeline after each out-of-band evaluation, and by operators that start further chains.
void BeginChain(RenderContext& ctx, const ChainParameters& parameters);
// BeginChain for the screen's size with pool reset, as the player does every frame.
void ResetRenderContext(RenderContext& ctx);
// Marks every pooled resource free (the ReleasePools steps alone), as warm-up does per operator.
void ReleasePools(RenderContext& ctx);


/*
 * Registers three render operators that draw the context's particle buffer: point or line sprites,
 * smoke lit through an opacity map, and instanced meshes. Each Evaluate reads its inputs and loads
 * or builds its programs lazily. It then uses MaterialScope so that records are drawn with the
 * particle buffer's transforms and the context is restored afterwards. The particle buffer is
 * bound on vertex register 1 for the draw and unbound after it. Sprites and smoke draw into
 * ctx.targets and count a gbuffer draw. Smoke also sorts a full-size copy of the points, fits a
 * light window in a compute pass, splats opacity into a map and then blends sprites over the
 * scene. Meshes are drawn part by part through DrawMeshIntoGBuffer.
 */
#include "simulation/ParticleRenderOperators.h"
#include "device/FormatTable.h"

#include <algorithm>
#include <optional>

#include "base/Diagnostics.h"
#include "deferred/DeferredResources.h"
#include "deferred/GBufferPass.h"
#include "graph/FrameLists.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/RenderState.h"
#include "device/SamplerDesc.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "graph/OperatorRegistry.h"
#include "graph/Profiler.h"
#include "simulation/SpriteSceneCopy.h"

namespace {
// The names under which the registry creates each operator.
const OperatorRegistration<ParticleRendererOp> kSpriteRegistration("ParticleRender");
const OperatorRegistration<SmokeRendererOp> kSmokeRegistration("SmokeRender");
const OperatorRegistration<ParticleMeshRendererOp> kMeshRegistration("ParticleMeshRender");

// Input positions, in the order the constructors declare them.
struct ParticleRendererInput {
    // Color takes four consecutive inputs, so the next position is kColor + 4; these positions
    // must follow the order of the Add*Input calls.
    enum : size_t { kShaderPath, kColor, kSize = kColor + 4, kWriteDepth, kTexture, kTopology };
};
struct SmokeRendererInput { enum : size_t { kColor, kParticleSize = kColor + 4, kTexture }; };
struct ParticleMeshRendererInput { enum : size_t { kShaderPath, kMeshPath, kMeshId }; };

// Same layout as the compute entries elsewhere: stages in order, with the sixth being compute.
const ShaderEntryPoints kSpriteEntries{"VS", nullptr, nullptr, "GS", "PS", nullptr};
// Lines skip the geometry stage, which expands points only.
const ShaderEntryPoints kLineEntries{"VSLine", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderEntryPoints kMeshEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
// Sprites and lines are two registrations of the same file, one per entry set.
const ShaderProgramRegistrar kSpriteManifest("data/shaders/particles/pointsprites.hlsl", kSpriteEntries);
const ShaderProgramRegistrar kLineManifest("data/shaders/particles/pointsprites.hlsl", kLineEntries);
const ShaderProgramRegistrar kSmokeManifest("particles//pointspritesOpacity", kSpriteEntries);
const ShaderProgramRegistrar kOpacityManifest("particles//opacity", kSpriteEntries);
const ShaderEntryPoints kRangeEntries{nullptr, nullptr, nullptr, nullptr, nullptr, "depthRange"};
// The compute entry of the opacity shader that fits the light window to the points.
const ShaderProgramRegistrar kRangeManifest("particles//opacity", kRangeEntries);
const ShaderProgramRegistrar kMeshManifest("data/shaders/particles/particleMeshInstance.hlsl", kMeshEntries);

// The map spans the smoke's own bounds across the light, so a small one resolves its shadows.
constexpr uint32_t kOpacityMapSize = 512;
// Used instead of kOpacityMapSize while formerPath_ is set.
constexpr uint32_t kFormerOpacityMapSize = 2048;
constexpr uint32_t kRGBA8 = FormatCode::RGBA8;

// Every living particle is one point; the vertex shader fetches it by vertex id.
// Point sets handed over by other operators can be smaller (or larger) than a particle system.
uint32_t DrawnParticles(const RenderContext& ctx) { return std::min(ctx.particleCount, kParticleCount); }

// Builds a mesh with no buffers, only a topology in the flag bits and a vertex count; for example,
// 500 particles with kLineList draw 250 segments.
MeshBuffers ParticlePoints(uint32_t topology, const RenderContext& ctx) {
    MeshBuffers points;
    points.flags = topology << MeshBuffers::kTopologyShift;
    points.vertexCount = DrawnParticles(ctx);
    return points;
}

// Restores the material colour, current program and world transforms an evaluation changed. The
// world transforms become the particle buffer's own for the draws, so records already in world
// space are not transformed a second time.
struct MaterialScope {
    explicit MaterialScope(RenderContext& c)
        : ctx(c), material(c.material), program(c.currentProgram), world(c.worldTransform),
          previousWorld(c.previousWorldTransform) {
        // The transforms are saved before these assignments, so the destructor puts back the
        // scene's transforms rather than the particle ones.
        ctx.worldTransform = ctx.particleWorld;
        ctx.previousWorldTransform = ctx.particlePreviousWorld;
    }
    ~MaterialScope() {
        ctx.material = material;
        ctx.currentProgram = program;
        ctx.worldTransform = world;
        ctx.previousWorldTransform = previousWorld;
    }
    RenderContext& ctx;
    MaterialState material;
    ShaderProgram* program;
    Matrix4 world, previousWorld;
};

// Reads four consecutive sources starting at first; a non-finite component becomes 0, so a broken
// input gives transparent black rather than NaN.
void ReadColor(const SourceList& sources, size_t first, float time, RenderContext& ctx, float color[4]) {
    for (size_t i = 0; i < 4; ++i) color[i] = FiniteOr(EvaluateFloat(*sources[first + i], time, ctx), 0.0f);
}
}  // namespace

// ---- point sprites -------------------------------------------------------------------------

ParticleRendererOp::ParticleRendererOp() {
    category = OperatorCategory::Render;
    AddTextInput("ShaderPath", "data\\shaders\\particles\\pointsprites.hlsl", PropertyFlags::ShaderPath);
    AddColorInput("Color", 1.0f, 1.0f, 1.0f, 1.0f);
    AddFloatInput("Size", 0.3f);
    AddFloatInput("WriteDepth", 1.0f, PropertyFlags::Toggle);
    AddImageInput("Texture");
    // Choice index 0, 1 or 2, which Evaluate maps to points, lines and line strip with thresholds
    // at 0.5 and 1.5.
    AddFloatInput("Topology", 0.0f, PropertyFlags::Choice);
    AddChoices({"Points", "Lines", "LineStrip"});
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<ParticleRenderFunction>());
    FinishDeclaration();
}

ParticleRendererOp::ParticleRenderFunction::ParticleRenderFunction()
    : sceneCopy_(std::make_unique<SpriteSceneCopy>()) {}
ParticleRendererOp::ParticleRenderFunction::~ParticleRenderFunction() = default;

void ParticleRendererOp::ParticleRenderFunction::Evaluate(float time, const SourceList& sources,
                                                           RenderContext& ctx) {
    // Topology is read on every frame, so switching mode needs no reload.
    const float topology = EvaluateFloat(*sources[ParticleRendererInput::kTopology], time, ctx);
    const bool lines = topology > 0.5f;
    // The shader path is read only on the first evaluation; changes to ShaderPath afterwards do
    // not reload the program.
    if (!loaded_) {
        loaded_ = true;
        path_ = EvaluateText(*sources[ParticleRendererInput::kShaderPath], time, ctx);
        LoadProgramByPath(path_, kSpriteEntries, program_);
    }
    // The line program is tried at most once, the first time lines are requested.
    if (lines && !linesLoaded_) {
        // A shader without a line entry keeps drawing lines through its own stages.
        linesLoaded_ = true;
        // On failure the pointer is reset, so the selection below falls back to program_.
        if (!LoadProgramByPath(path_, kLineEntries, lineProgram_) || !lineProgram_->Linked()) lineProgram_.reset();
    }
    ShaderProgram* program = lines && lineProgram_ ? lineProgram_.get() : program_.get();
    // Nothing is drawn without a linked program and a particle buffer, nor below without deferred
    // resources and a gbuffer.
    if (!program || !program->Linked() || !ctx.particleBuffer) return;
    DeferredResources* deferred = GetDeferredResources(ctx);
    if (!deferred || !ctx.gbuffer) return;

    // From here every return restores the material, program and transforms.
    MaterialScope scope(ctx);
    ReadColor(sources, ParticleRendererInput::kColor, time, ctx, ctx.material.baseColor);
    const float size = FiniteOr(EvaluateFloat(*sources[ParticleRendererInput::kSize], time, ctx), 0.0f);
    const bool writeDepth = EvaluateFloat(*sources[ParticleRendererInput::kWriteDepth], time, ctx) > 0.5f;
    GpuResource* texture = EvaluateImage(*sources[ParticleRendererInput::kTexture], time, ctx);
    // Inputs are still evaluated while loading, but nothing is drawn.
    if (ctx.loading) return;

    // The state is rebuilt on the first draw and whenever WriteDepth changes; a line program
    // loaded later has no state yet, which also triggers a rebuild. Both programs get the same
    // state.
    if (!program->renderState || writeDepth != writeDepth_) {
        RenderStateDesc desc = SpriteSceneCopy::BlendedState(ctx.renderState);
        // Culling is cleared, and depth writing too when WriteDepth is off.
        desc.flags &= ~RenderStateDesc::kCullMask;
        if (!writeDepth) desc.flags &= ~RenderStateDesc::kDepthWrite;
        for (ShaderProgram* each : {program_.get(), lineProgram_.get()})
            if (each) each->renderState = deferred->adapter.GetRenderState(desc);
        writeDepth_ = writeDepth;
    }
    deferred->pass.SetPerDrawParameters(*program, ctx);
    // Constant buffer 1 carries size and time; a program without it skips this step.
    if (ConstantBuffer* cb = program->GetConstantBuffer(1)) {
        cb->Begin();
        cb->Set("gSize", size);
        cb->Set("gTime", float(ctx.clock.time));
        cb->End();
    }
    program->SetShaderResource(kVertexStage, 1, ctx.particleBuffer);
    // Uses the pass's white texture when no Texture is connected, so the pixel stage always has
    // something to sample.
    program->SetShaderResource(kPixelStage, 0, texture ? texture : &deferred->pass.WhiteTexture(),
                                DefaultSamplerDesc(SamplerFilter::Linear));
    // For example, Topology 1 passes only the second test and draws a line list, while 2 draws a
    // line strip.
    const uint32_t mode = topology > 1.5f   ? MeshBuffers::kLineStrip
                          : topology > 0.5f ? MeshBuffers::kLineList
                                            : MeshBuffers::kPointList;
    MeshBuffers points = ParticlePoints(mode, ctx);
    DrawItem item;
    item.program = program;
    item.mesh = &points;
    DrawContext& draw = deferred->adapter.GetDrawContext();
    ScopedDebugGroup group(draw, "ParticleRender");
    ProfilePass profilePass("Particles: sprites");
    // The scene copy is bound to the program before the targets are bound for the draw.
    sceneCopy_->CopyAndBind(ctx, *program);
    draw.BindTargets(ctx.targets);
    draw.Draw(item);
    draw.UnbindTargets();
    program->SetShaderResource(kVertexStage, 1, nullptr);
    SpriteSceneCopy::Unbind(*program);
    // Counts one gbuffer draw per evaluation that reaches the draw.
    ++ctx.lists.gbufferDraws;
}

// ---- smoke -----------------------------------------------------------------------------------

SmokeRendererOp::SmokeRendererOp() {
    category = OperatorCategory::Render;
    AddColorInput("Color", 1.0f, 1.0f, 1.0f, 1.0f);
    AddFloatInput("ParticleSize", 0.01f);
    AddImageInput("Texture");
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<SmokeRenderFunction>());
    FinishDeclaration();
}

SmokeRendererOp::SmokeRenderFunction::SmokeRenderFunction()
    : frame_("particles//pointspritesOpacity", kSpriteEntries),
      opacity_("particles//opacity", kSpriteEntries),
      depthRange_("particles//opacity", kRangeEntries),
      sceneCopy_(std::make_unique<SpriteSceneCopy>()) {
    // Resources are built here if a device exists; Evaluate calls EnsureResources again on each
    // frame.
    EnsureResources();
}
SmokeRendererOp::SmokeRenderFunction::~SmokeRenderFunction() = default;

// Returns true only with a device, all three programs and the map. The render states are set once,
// on the first call that finds the programs.
bool SmokeRendererOp::SmokeRenderFunction::EnsureResources() {
    Adapter* adapter = CurrentAdapter();
    if (!adapter) return false;
    // A map whose width does not match the current mode is dropped and recreated at the new size.
    const uint32_t mapSize = formerPath_ ? kFormerOpacityMapSize : kOpacityMapSize;
    if (opacityMap_ && opacityMap_->Width() != mapSize) opacityMap_.reset();
    if (!opacityMap_) {
        const ResourceDesc desc = MakeResourceDesc(
            ResourceDesc::kTexture | ResourceDesc::kRenderTarget | ResourceDesc::kShaderResource, kRGBA8,
            mapSize, mapSize);
        opacityMap_ = std::make_unique<GpuResource>(adapter, desc);
    }
    if (!range_) {
        // Three pairs, each starting at the largest unsigned value and at zero. emptyRange_ is
        // never written and serves as the source that range_ is reset from on each frame.
        const uint32_t empty[6] = {0xFFFFFFFFu, 0u, 0xFFFFFFFFu, 0u, 0xFFFFFFFFu, 0u};
        range_ = GpuResource::CreateStructuredBuffer(adapter, 6, 4, empty);
        emptyRange_ = GpuResource::CreateStructuredBuffer(adapter, 6, 4, empty);
    }
    ShaderProgram* frame = frame_.Get();
    ShaderProgram* opacity = opacity_.Get();
    if (!frame || !opacity || !depthRange_.Get()) return false;
    if (!statesSet_) {
        statesSet_ = true;
        // Opacity: every splat adds to its slab's channel, nothing is depth tested.
        RenderStateDesc splat{};
        // Pure additive colour and alpha.
        splat.colorBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Add);
        splat.alphaBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Add);
        opacity->renderState = adapter->GetRenderState(splat);
        // Frame: blended over the scene and tested against its depth, which the smoke leaves alone.
        // Only the albedo (darkened behind the smoke) and the emitted light blend; the other
        // targets hold depth and directions that do not mix, and keep the surfaces behind.
        RenderStateDesc blended = GBufferPass::StateDesc();
        blended.flags &= ~(RenderStateDesc::kDepthWrite | RenderStateDesc::kCullMask | RenderStateDesc::kStencil);
        blended.flags |= RenderStateDesc::kIndependentBlend;
        // Five targets: colour blends by source alpha and destination alpha is kept (Zero, One).
        // Only targets 0 and 3 write; 0xF masks all four channels of the others.
        for (int t = 0; t < 5; ++t) {
            blended.colorBlend[t] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
            blended.alphaBlend[t] = Blend::Code(Blend::Zero, Blend::One, Blend::Add);
            blended.writeDisable[t] = (t == 0 || t == 3) ? 0 : 0xF;
        }
        frame->renderState = adapter->GetRenderState(blended);
    }
    return opacityMap_ != nullptr;
}

// Looks along direction. The helper switches to X when direction is near ±Y, so the cross product
// does not vanish. For example, (0,-1,0) gives right (0,0,-1) and up (1,0,0). Direction must be
// unit length for up to come out unit length.
Matrix4 SmokeRendererOp::SmokeRenderFunction::LightView(const Vector3& direction) {
    const Vector3 forward = direction;
    const Vector3 helper = std::abs(forward.y) > 0.9f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    auto cross = [](const Vector3& a, const Vector3& b) {
        return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto normalize = [](const Vector3& v) {
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A zero-length vector falls back to +Y.
        return l > 0.0f ? v * (1.0f / l) : Vector3{0, 1, 0};
    };
    const Vector3 right = normalize(cross(helper, forward));
    const Vector3 up = cross(forward, right);
    return Matrix4::ViewFromCamera(Matrix4::FromBasis(right, up, forward, Vector3{}));
}

void SmokeRendererOp::SmokeRenderFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    if (!ctx.particleBuffer) return;
    MaterialScope scope(ctx);
    float color[4];
    ReadColor(sources, SmokeRendererInput::kColor, time, ctx, color);
    const float size = FiniteOr(EvaluateFloat(*sources[SmokeRendererInput::kParticleSize], time, ctx), 0.0f);
    GpuResource* texture = EvaluateImage(*sources[SmokeRendererInput::kTexture], time, ctx);
    DeferredResources* deferred = GetDeferredResources(ctx);
    // These returns come after MaterialScope, so the context is still restored.
    if (!deferred || !ctx.gbuffer || ctx.loading || !EnsureResources()) return;
    if (ctx.particleCount == 0) return;
    // The sort works on a particle system's whole buffer: other point sets are sorted in a copy
    // padded with dead records (the first kParticleCount points of a larger one).
    GpuResource* points = ctx.particleBuffer;
    // Dead records are copied in first, so every slot past the handed-over points is zeroed; the
    // points are then copied over them.
    if (ctx.particleCount != kParticleCount) {
        if (!padded_) {
            const std::vector<uint8_t> zeros(size_t(kParticleCount) * kParticleBytes, 0);
            padded_ = GpuResource::CreateStructuredBuffer(&deferred->adapter, kParticleCount, kParticleBytes, zeros.data());
            deadRecords_ = GpuResource::CreateStructuredBuffer(&deferred->adapter, kParticleCount, kParticleBytes, zeros.data());
        }
        padded_->CopyFrom(*deadRecords_);
        padded_->CopyFrom(*ctx.particleBuffer);
        points = padded_.get();
    }
    // The sort and every draw below cover the whole padded buffer.
    const uint32_t count = kParticleCount;
    ShaderProgram* frame = frame_.Get();
    ShaderProgram* opacity = opacity_.Get();
    DrawContext& draw = deferred->adapter.GetDrawContext();
    ScopedDebugGroup group(draw, "SmokeRender");
    ProfilePass profilePass("Particles: smoke");

    // Back to front for the blend: ascending along the direction from the camera's view towards it.
    const Matrix4& camera = ctx.camera.camera;
    // The camera matrix's third row is taken as its forward direction.
    const Vector3 forward{camera.m[2][0], camera.m[2][1], camera.m[2][2]};
    // Sorted in the buffer's own space: the direction taken back through its transform's linear part.
    const Matrix4& toWorld = ctx.worldTransform;
    // Each component dots one row of the world transform's upper 3x3 with forward and is negated.
    Vector3 away;
    away.x = -(toWorld.m[0][0] * forward.x + toWorld.m[0][1] * forward.y + toWorld.m[0][2] * forward.z);
    away.y = -(toWorld.m[1][0] * forward.x + toWorld.m[1][1] * forward.y + toWorld.m[1][2] * forward.z);
    away.z = -(toWorld.m[2][0] * forward.x + toWorld.m[2][1] * forward.y + toWorld.m[2][2] * forward.z);
    {
        ProfilePass sortPass("Smoke: sort");
        // With formerPath_ set, the bitonic sorter is created on first use; otherwise the counting
        // sort member is used.
        if (formerPath_) {
            if (!bitonicSorter_) bitonicSorter_ = std::make_unique<BitonicSorter>();
            bitonicSorter_->Sort(draw, *points, away);
        } else {
            sorter_.Sort(draw, *points, away);
        }
    }

    // The frame's first directional light published so far, or a light from above.
    Vector3 lightDirection{-0.35f, -0.85f, 0.4f};
    for (const DirectionalLightRecord& light : ctx.lists.directionalLights) {
        const Vector3 d = FiniteOr(light.direction, Vector3{});
        // Disabled lights and directions with a squared length of 1e-12 or less (length 1e-6) are
        // skipped.
        if (light.enabled && d.x * d.x + d.y * d.y + d.z * d.z > 1e-12f) {
            lightDirection = d;
            break;
        }
    }
    // Never zero: it is either the default or a light that passed the squared-length test.
    const float length = std::sqrt(lightDirection.x * lightDirection.x + lightDirection.y * lightDirection.y +
                                   lightDirection.z * lightDirection.z);
    // The opacity map's window across the light is fitted to the points on the GPU (depthRange).
    const Matrix4 lightViewProj = ctx.worldTransform * LightView(lightDirection * (1.0f / length));
    const Matrix4 worldView = ctx.worldTransform * Matrix4::ViewFromCamera(camera);
    // The width of one texel in map coordinates, for example 1/512 at the current map size.
    const float texel = 1.0f / float(opacityMap_->Width());
    const float offset[4] = {texel, texel, 0.02f, 2.5f};
    ShaderProgram* range = depthRange_.Get();
    // All three programs get the same constants; one without constant buffer 0 is skipped.
    for (ShaderProgram* program : {range, opacity, frame}) {
        ConstantBuffer* cb = program->GetConstantBuffer(0);
        if (!cb) continue;
        cb->Begin();
        cb->SetMatrix("gWorldView", worldView);
        cb->SetMatrix("gProj", ctx.camera.projection);
        cb->SetMatrix("gLightViewProj", lightViewProj);
        cb->Set("gColor", color);
        cb->Set("gSize", size);
        cb->Set("gOffset", offset);
        cb->Set("gCount", int32_t(count));
        cb->End();
    }
    MeshBuffers records;
    records.flags = MeshBuffers::kPointList << MeshBuffers::kTopologyShift;
    records.vertexCount = count;

    // The slabs span the smoke's own depth along the light.
    range_->CopyFrom(*emptyRange_);
    range->SetShaderResource(kComputeStage, 1, points);
    range->SetUnorderedAccess(0, range_.get());
    // The group count is rounded up, so a partial last group is still dispatched.
    draw.Dispatch(*range, (count + kParticleGroupSize - 1) / kParticleGroupSize, 1);
    range->SetUnorderedAccess(0, nullptr);
    range->SetShaderResource(kComputeStage, 1, nullptr);

    // The optional lets one profiling scope end and the next begin within the same block.
    std::optional<ProfilePass> stage(std::in_place, "Smoke: opacity map");
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Cleared to zero, because the splats only add.
    draw.ClearTarget(*opacityMap_, clear);
    TargetSet lightTargets;
    lightTargets.colorTargets[0] = opacityMap_.get();
    // The viewport covers the whole map.
    lightTargets.right = int32_t(opacityMap_->Width());
    lightTargets.bottom = int32_t(opacityMap_->Height());
    opacity->SetShaderResource(kVertexStage, 1, points);
    opacity->SetShaderResource(kGeometryStage, 3, range_.get());
    DrawItem item;
    item.program = opacity;
    item.mesh = &records;
    draw.BindTargets(lightTargets);
    draw.Draw(item);
    draw.UnbindTargets();
    // range_ stays on geometry slot 3 and is set again for the frame program.
    opacity->SetShaderResource(kVertexStage, 1, nullptr);

    stage.reset();
    stage.emplace("Smoke: sprites");
    const SamplerDesc clampSampler = DefaultSamplerDesc(SamplerFilter::Linear);
    frame->SetShaderResource(kVertexStage, 1, points);
    frame->SetShaderResource(kGeometryStage, 3, range_.get());
    // The opacity map is read in the geometry stage, with the linear sampler.
    frame->SetShaderResource(kGeometryStage, 0, opacityMap_.get(), clampSampler);
    frame->SetShaderResource(kPixelStage, 2, texture ? texture : &deferred->pass.WhiteTexture(), clampSampler);
    item.program = frame;
    // kNormalOnly is passed here, whereas the sprite path uses the default copy.
    sceneCopy_->CopyAndBind(ctx, *frame, SpriteSceneCopy::kNormalOnly);
    draw.BindTargets(ctx.targets);
    draw.Draw(item);
    draw.UnbindTargets();
    frame->SetShaderResource(kVertexStage, 1, nullptr);
    frame->SetShaderResource(kGeometryStage, 0, nullptr);
    SpriteSceneCopy::Unbind(*frame);
    // Counts one gbuffer draw, as the sprite path does.
    ++ctx.lists.gbufferDraws;
}

// ---- mesh instances --------------------------------------------------------------------------

ParticleMeshRendererOp::ParticleMeshRendererOp() {
    category = OperatorCategory::Render;
    AddTextInput("ShaderPath", "data\\shaders\\particles\\particleMeshInstance.hlsl", PropertyFlags::ShaderPath);
    AddTextInput("MeshPath", "", PropertyFlags::MeshPath | PropertyFlags::FilePath);
    // -1, or any negative value, draws every mesh in the file.
    AddFloatInput("MeshID", -1.0f, PropertyFlags::Integer);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<ParticleMeshRenderFunction>());
    FinishDeclaration();
}

ParticleMeshRendererOp::ParticleMeshRenderFunction::ParticleMeshRenderFunction() = default;
ParticleMeshRendererOp::ParticleMeshRenderFunction::~ParticleMeshRenderFunction() = default;

void ParticleMeshRendererOp::ParticleMeshRenderFunction::Evaluate(float time, const SourceList& sources,
                                                                   RenderContext& ctx) {
    // Shader path, mesh path and MeshID are read only on the first evaluation.
    if (!loaded_) {
        loaded_ = true;
        const std::string shaderPath = EvaluateText(*sources[ParticleMeshRendererInput::kShaderPath], time, ctx);
        LoadProgramByPath(shaderPath, kMeshEntries, program_);
        const std::string path = EvaluateText(*sources[ParticleMeshRendererInput::kMeshPath], time, ctx);
        const int32_t id = AsInt(EvaluateFloat(*sources[ParticleMeshRendererInput::kMeshId], time, ctx));
        // Without a path or a device, parts_ stays empty and this operator never draws.
        if (!path.empty() && CurrentAdapter()) {
            std::vector<MeshPart> parts = LoadMeshFile(path, MeshLoadOptions{}, true);
            if (id >= 0) {
                // One mesh of the file; an index past the end draws nothing rather than another mesh.
                if (size_t(id) < parts.size()) parts_.push_back(parts[size_t(id)]);
            } else {
                parts_ = std::move(parts);
            }
        }
    }
    if (!program_ || !program_->Linked() || !ctx.particleBuffer || parts_.empty() || ctx.loading) return;
    MaterialScope scope(ctx);
    // Set for the draws below; the scope restores the previous program afterwards.
    ctx.currentProgram = program_.get();
    program_->SetShaderResource(kVertexStage, 1, ctx.particleBuffer);
    for (MeshPart& part : parts_)
        if (part.mesh) DrawMeshIntoGBuffer(ctx, part.mesh->Buffers(), DrawnParticles(ctx));
    program_->SetShaderResource(kVertexStage, 1, nullptr);
}

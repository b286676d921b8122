/*
 * Lights the G-buffer: the constructor builds the light programs, sphere and cone volumes, shadow
 * renderers, a split-sum lookup texture and a default environment cube, and Composite runs the
 * per-frame order. It clears the accumulation image and adds directional lights as full-screen
 * draws, point lights as spheres and spot lights as cones. It then copies the sum with the
 * emissive target into the destination, adds image-based lighting and composites scattering.
 * Shadow renders and scattering marches bind their own targets, so each is followed by
 * BindAccumulation without a clear.
 */
#include "deferred/LightManager.h"

#include <cmath>

#include "base/Diagnostics.h"
#include "deferred/DeferredResources.h"
#include "deferred/GBufferSet.h"
#include "deferred/LightScattering.h"
#include "graph/FrameLists.h"
#include "deferred/ShadowCasterDrawer.h"
#include "deferred/ShadowMaps.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/SamplerDesc.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "device/TextureLoader.h"
#include "graph/RenderContext.h"
#include "deferred/MeshBuilder.h"
#include "graph/Profiler.h"

namespace {

// Most light shaders use VS and PS; the scattering variants swap in ScatterPS, and the lookup
// shader uses mainVS and mainPS.
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderEntryPoints kMainEntries{"mainVS", nullptr, nullptr, nullptr, "mainPS", nullptr};
const ShaderEntryPoints kScatterEntries{"VS", nullptr, nullptr, nullptr, "ScatterPS", nullptr};
// pointLight and spotLight are each registered twice, once per pixel entry.
const ShaderProgramRegistrar kPointManifest("pointLight", kEntries);
const ShaderProgramRegistrar kPointScatterManifest("pointLight", kScatterEntries);
const ShaderProgramRegistrar kSpotScatterManifest("spotLight", kScatterEntries);
const ShaderProgramRegistrar kDirManifest("dirlight", kEntries);
const ShaderProgramRegistrar kSpotManifest("spotLight", kEntries);
const ShaderProgramRegistrar kCopyLightMapManifest("copyLightMap", kEntries);
const ShaderProgramRegistrar kImageLightingManifest("imageLighting", kEntries);
const ShaderProgramRegistrar kPrefilterManifest("prefilter_pbr", kMainEntries);

constexpr float kPi = 3.14159265358979f;
constexpr int kSphereDetails = 16;
// The sphere primitive has radius 0.5: this scale gives a volume of 1.2 x the light's radius,
// outside the facets of the tessellated sphere.
constexpr float kSphereScalePerRadius = 2.4f;

// The single instance handed out by CurrentLightManager; null before CreateLightManager and after
// DestroyLightManager.
std::unique_ptr<LightManager> g_lightManager;

std::unique_ptr<ShaderProgram> Build(const char* name, const ShaderEntryPoints& entries) {
    auto program = std::make_unique<ShaderProgram>();
    // Returns null when the built-in program fails to build, which every later Usable check relies
    // on.
    if (!BuildBuiltInProgram(name, entries, *program)) return nullptr;
    return program;
}

// Non-null and linked; a program that built but did not link counts as absent.
bool Usable(const std::unique_ptr<ShaderProgram>& program) { return program && program->Linked(); }

TargetSet RegionTargets(const Region& region) {
    TargetSet set;
    // Converts x, y, width and height to edges, e.g. x 100 and width 400 give left 100 and right
    // 500.
    set.left = region.x;
    set.top = region.y;
    set.right = region.x + region.width;
    set.bottom = region.y + region.height;
    return set;
}

RegionParameters ContextRegion(const RenderContext& ctx) {
    // Without a depth target the region parameters fall back to scale 1 and offset 0.
    if (!ctx.depthTarget) return RegionParameters{};
    return ComputeRegionParameters(ctx.region, ctx.depthTarget->Width(), ctx.depthTarget->Height());
}

std::unique_ptr<GpuResource> CreateImage(Adapter& adapter, uint32_t format, uint32_t width, uint32_t height) {
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                             ResourceDesc::kRenderTarget,
                                         format, width, height);
    // Single-mip textures usable both as render targets and as shader inputs.
    desc.mipCount = 1;
    return std::make_unique<GpuResource>(&adapter, desc);
}

// The light-volume shapes: the primitive builders' sphere (radius 0.5) and cone (apex at
// (0, 0.5, 0), base radius 0.5 at y = -0.5) in the position-normal-texture-coordinate layout.
std::unique_ptr<LoadedMeshBuffers> BuildSphereVolume(Adapter& adapter) {
    MeshBuilder builder;
    BuildSphere(builder, kSphereDetails, false);
    // Packed in the Basic vertex format; a null result leaves that light type undrawn, since
    // DrawPointLights and DrawSpotLights check for it.
    return builder.Pack(adapter, MeshVertexFormat::Basic);
}
std::unique_ptr<LoadedMeshBuffers> BuildConeVolume(Adapter& adapter) {
    MeshBuilder builder;
    BuildCone(builder);
    return builder.Pack(adapter, MeshVertexFormat::Basic);
}

// Renders the split-sum lookup once; the program is not kept.
std::unique_ptr<GpuResource> RenderLookupTexture(Adapter& adapter) {
    // Rendered once at construction into a cleared kLookupSize-square target.
    auto lookup = CreateImage(adapter, LightManager::kLookupFormat, LightManager::kLookupSize,
                              LightManager::kLookupSize);
    DrawContext& draw = adapter.GetDrawContext();
    TargetSet set;
    set.colorTargets[0] = lookup.get();
    set.clearFlags = TargetSet::kClearColor;
    set.right = set.bottom = int32_t(LightManager::kLookupSize);
    draw.BindTargets(set);
    // If prefilter_pbr fails to build, the texture is still returned, holding only the clear
    // colour.
    if (auto program = Build("prefilter_pbr", kMainEntries)) {
        RenderStateDesc state{};
        state.depthFunc = Compare::Always;
        program->renderState = adapter.GetRenderState(state);
        draw.DrawFullScreen(*program, 3);
    }
    draw.UnbindTargets();
    return lookup;
}

}  // namespace

RenderStateDesc LightManager::VolumeStateDesc(uint32_t cullFlags) {
    RenderStateDesc desc{};
    desc.flags = cullFlags;
    desc.depthFunc = Compare::LessEqual;
    // Colour: source x source alpha + destination x destination alpha. Every light writes alpha
    // 1, so the first light into a cleared pixel replaces its zero and later ones add.
    desc.colorBlend[0] = Blend::Code(Blend::SrcAlpha, Blend::DestAlpha, Blend::Add);
    // Alpha becomes source alpha times itself with the destination dropped, so an alpha of 1 stays
    // 1 (1 x 1 + 0) after every light, which keeps the colour blend additive from the second light
    // on.
    desc.alphaBlend[0] = Blend::Code(Blend::SrcAlpha, Blend::Zero, Blend::Add);
    desc.stencilReadMask = 0xFF;
    desc.stencilWriteMask = 0xFF;
    return desc;
}

LightManager::LightManager(Adapter& adapter) : adapter_(adapter) {
    pointLight_ = Build("pointLight", kEntries);
    // The point state is kept in pointState_ and reassigned at the start of DrawPointLights; front
    // faces are culled so the sphere's far side is drawn, which still covers pixels when the eye
    // is inside the volume.
    if (pointLight_) pointState_ = adapter.GetRenderState(VolumeStateDesc(RenderStateDesc::kCullFront));
    dirLight_ = Build("dirlight", kEntries);
    // Directional lights are full-screen draws with back faces culled.
    if (dirLight_) dirLight_->renderState = adapter.GetRenderState(VolumeStateDesc(RenderStateDesc::kCullBack));
    // spotLight_ and spotScatter_ get no state here; DrawSpotLights picks one per light from
    // whether the eye is inside the cone.
    spotLight_ = Build("spotLight", kEntries);
    pointScatter_ = Build("pointLight", kScatterEntries);
    if (pointScatter_)
        pointScatter_->renderState = adapter.GetRenderState(LightScattering::MarchStateDesc(RenderStateDesc::kCullFront));
    spotScatter_ = Build("spotLight", kScatterEntries);
    // Scattering gathers in its own target, reset by BeginAccumulation and composited last.
    scattering_ = std::make_unique<LightScattering>(adapter);
    copyLightMap_ = Build("copyLightMap", kEntries);
    if (copyLightMap_) {
        RenderStateDesc state{};
        state.depthFunc = Compare::Always;
        copyLightMap_->renderState = adapter.GetRenderState(state);
    }
    sphere_ = BuildSphereVolume(adapter);
    cone_ = BuildConeVolume(adapter);
    casterDrawer_ = std::make_unique<ShadowCasterDrawer>(adapter);
    // Both shadow renderers share one caster drawer.
    cascades_ = std::make_unique<CascadedShadowMap>(adapter, *casterDrawer_);
    spotShadows_ = std::make_unique<SpotShadowMap>(adapter, *casterDrawer_);

    imageLighting_ = Build("imageLighting", kEntries);
    if (imageLighting_) {
        RenderStateDesc state{};
        state.flags = RenderStateDesc::kCullBack;
        state.depthFunc = Compare::LessEqual;
        // Image lighting adds One + One onto the destination, on top of what CopyLightMap wrote
        // there.
        state.colorBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Add);
        imageLighting_->renderState = adapter.GetRenderState(state);
    }
    lookup_ = RenderLookupTexture(adapter);
    // A failed load leaves environment_ null; a loaded texture without the cube flag is dropped
    // too, and ImageLighting then draws only when a caller supplies a cube.
    environment_ = LoadTexture("OutputCube.dds", false);
    if (environment_ && !(environment_->Desc().flags & ResourceDesc::kCube)) {
        LogLine("OutputCube.dds is not a cube map: no image-based lighting");
        environment_ = nullptr;
    }
}

LightManager::~LightManager() = default;

GpuResource& LightManager::AccumulationImage(uint32_t width, uint32_t height) {
    // Recreated only when the size changes; otherwise the same image is reused from frame to
    // frame.
    if (!accumulation_ || accumulation_->Width() != width || accumulation_->Height() != height)
        accumulation_ = CreateImage(adapter_, kImageFormat, width, height);
    return *accumulation_;
}

void LightManager::SetSharedParameters(ShaderProgram& program, const RenderContext& ctx, bool open) {
    // G-buffer targets 0-3 and the depth target, read texel by texel.
    const SamplerDesc sampler = ImageSamplerDesc();
    // Dereferences ctx.gbuffer; every call in this file comes after Composite's check for it.
    for (uint32_t slot = 0; slot < 4; ++slot)
        program.SetShaderResource(kPixelStage, slot, ctx.gbuffer->Target(int(slot)), sampler);
    program.SetShaderResource(kPixelStage, 4, ctx.depthTarget, sampler);
    ConstantBuffer* cb = program.GetConstantBuffer(0);
    if (!cb) return;
    const Matrix4 view = Matrix4::ViewFromCamera(ctx.camera.camera);
    const Matrix4 inverseView = view.Inverse();
    const RegionParameters region = ContextRegion(ctx);
    // The translation row of the inverse view is the camera's position in world space.
    const Vector3 eye{inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2]};
    // With open false the buffer must already be begun; End is always left to the caller, which
    // adds its light constants first.
    if (open) cb->Begin();
    cb->SetMatrix("gInvWorldViewProj", (view * ctx.camera.projection).Inverse());
    cb->SetMatrix("gInvView", inverseView);
    cb->Set("gEyePos", eye);
    cb->Set("gRegionScale", region.scale);
    cb->Set("gRegionOffset", region.offset);
}

void LightManager::BindAccumulation(RenderContext& ctx, GpuResource& accumulation, bool clear) {
    TargetSet set = RegionTargets(ctx.region);
    set.colorTargets[0] = &accumulation;
    // Only the first bind of a frame clears; a rebind after a shadow map or scattering march must
    // keep the sums.
    if (clear) set.clearFlags = TargetSet::kClearColor;
    adapter_.GetDrawContext().BindTargets(set);
}

void LightManager::BeginAccumulation(RenderContext& ctx, GpuResource& accumulation) {
    // The scattering target is reset together with the clear, so both start the frame empty.
    scattering_->Reset();
    BindAccumulation(ctx, accumulation, true);
}

void LightManager::DrawDirectionalLights(RenderContext& ctx, GpuResource& accumulation) {
    ProfilePass profilePass("Directional lights");
    auto& lights = ctx.lists.directionalLights;
    // Nothing is drawn without lights or without a usable program; disabled records are skipped
    // one by one.
    if (lights.empty() || !Usable(dirLight_)) return;
    DrawContext& draw = adapter_.GetDrawContext();
    const SamplerDesc comparison = ShadowComparisonSamplerDesc();
    for (const DirectionalLightRecord& light : lights) {
        if (!light.enabled) continue;
        if (light.castsShadows) {
            {
                ProfilePass shadowPass("Shadows: directional");
                // Rendering the cascades binds their own targets, hence the rebind of the
                // accumulation image right after.
                cascades_->Render(ctx, light.direction);
            }
            BindAccumulation(ctx, accumulation, false);
        }
        ShaderProgram& program = *dirLight_;
        SetSharedParameters(program, ctx, true);
        // Both cascade maps are bound for every light, shadowed or not; gShadows carries whether
        // they apply.
        program.SetShaderResource(kPixelStage, 5, cascades_->Map(0), comparison);
        program.SetShaderResource(kPixelStage, 6, cascades_->Map(1), comparison);
        if (ConstantBuffer* cb = program.GetConstantBuffer(0)) {
            const float shadows = light.castsShadows ? 1.0f : 0.0f;
            cb->Set("gLightDir", light.direction);
            cb->Set("gLightColor", light.color);
            cb->SetMatrix("gLightWVPcs0", cascades_->LightViewProjection(0));
            cb->SetMatrix("gLightWVPcs1", cascades_->LightViewProjection(1));
            cb->Set("gShadows", shadows);
            // gClipZ is written as two floats from ClipZ.
            cb->Set("gClipZ", cascades_->ClipZ(), 2 * sizeof(float));
            cb->End();
        }
        // One three-vertex full-screen draw per enabled light.
        draw.DrawFullScreen(program, 3);
        ++counters_.directional;
    }
}

void LightManager::DrawPointLights(RenderContext& ctx, GpuResource& accumulation) {
    ProfilePass profilePass("Point lights");
    auto& lights = ctx.lists.pointLights;
    // Needs lights, a usable point program and the sphere mesh.
    if (lights.empty() || !Usable(pointLight_) || !sphere_) return;
    DrawContext& draw = adapter_.GetDrawContext();
    const Matrix4 viewProjection = Matrix4::ViewFromCamera(ctx.camera.camera) * ctx.camera.projection;
    auto drawLight = [&](ShaderProgram& program, const PointLightRecord& light) {
        // Example: radius 10 gives scale 24, turning the 0.5-radius sphere into one of radius 12;
        // fabs keeps a negative radius from flipping the mesh.
        const float scale = kSphereScalePerRadius * std::fabs(light.radius);
        // Scaling before translation keeps the sphere centred on the light.
        const Matrix4 world = Matrix4::Scaling({scale, scale, scale}) * Matrix4::Translation(light.position);
        SetSharedParameters(program, ctx, true);
        if (ConstantBuffer* cb = program.GetConstantBuffer(0)) {
            const float position[4] = {light.position.x, light.position.y, light.position.z, 1.0f};
            cb->SetMatrix("gWorldViewProj", world * viewProjection);
            cb->Set("gLightPos", position);
            cb->Set("gLightCol", light.color);
            cb->Set("gLightRadius", light.radius);
            cb->Set("gLightBrightness", light.brightness);
            cb->Set("gLightScattParams", light.scattering);
            cb->End();
        }
        DrawItem item;
        item.program = &program;
        item.mesh = &sphere_->Buffers();
        draw.Draw(item);
    };
    // Puts the point state back on the program before the surface pass.
    pointLight_->renderState = pointState_;
    bool scatters = false;
    for (const PointLightRecord& light : lights) {
        if (!light.enabled) continue;
        drawLight(*pointLight_, light);
        // Records whether any enabled light scatters, so the march target is bound only when one
        // does.
        scatters = scatters || LightScattering::Scatters(light.scattering);
        ++counters_.point;
    }
    // The media after all the surfaces: one change of target.
    if (!scatters || !Usable(pointScatter_)) return;
    scattering_->BindMarchTarget(ctx);
    for (const PointLightRecord& light : lights)
        if (light.enabled && LightScattering::Scatters(light.scattering)) drawLight(*pointScatter_, light);
    BindAccumulation(ctx, accumulation, false);
}

void LightManager::DrawSpotLights(RenderContext& ctx, GpuResource& accumulation) {
    ProfilePass profilePass("Spot lights");
    auto& lights = ctx.lists.spotLights;
    if (lights.empty() || !Usable(spotLight_) || !cone_) return;
    DrawContext& draw = adapter_.GetDrawContext();
    const Matrix4 viewProjection = Matrix4::ViewFromCamera(ctx.camera.camera) * ctx.camera.projection;
    const Matrix4& camera = ctx.camera.camera;
    // The translation row of the camera matrix is read as the eye position.
    const Vector3 eye{camera.m[3][0], camera.m[3][1], camera.m[3][2]};
    const SamplerDesc comparison = ShadowComparisonSamplerDesc();
    ShaderProgram& program = *spotLight_;
    for (const SpotLightRecord& light : lights) {
        if (!light.enabled) continue;
        // Computed for every enabled light, shadowed or not, because the shader receives it as
        // gLightWVP.
        const Matrix4 lightViewProjection =
            SpotShadowMap::LightViewProjection(light.position, light.direction, light.angle, light.farPlane);
        if (light.castsShadows) {
            {
                ProfilePass shadowPass("Shadows: spot");
                // Every shadowed spot light overwrites the one spot shadow map, so its lighting
                // and scattering are drawn before the next light renders.
                spotShadows_->Render(ctx.lists.shadowCasters, lightViewProjection);
            }
            BindAccumulation(ctx, accumulation, false);
        }
        // angle is the full cone in degrees, so dividing by 360 gives the half angle in radians;
        // 60 degrees gives 0.5236.
        const float halfAngle = light.angle * kPi / 360.0f;
        // Diameter of the cone base at farPlane: angle 60 and farPlane 10 give 2 x tan(30 degrees)
        // x 10 = 11.55, so the 0.5 base radius scales to 5.77.
        const float width = 2.0f * std::tan(halfAngle) * light.farPlane;
        // The unit cone with its apex moved to the origin, pointing down -Y, then turned so -Y
        // runs along the light.
        const Basis b = SpotLightBasis(light.direction);
        const Matrix4 orient = Matrix4::FromBasis(b.right, -b.forward, b.up, light.position);
        // Translating first puts the apex at the origin and the base at y = -1; scaling by
        // farPlane then moves the base to y = -farPlane before orienting.
        const Matrix4 world = Matrix4::Translation({0.0f, -0.5f, 0.0f}) *
                              Matrix4::Scaling({width, light.farPlane, width}) * orient;

        // Inside the cone the near faces lie behind the eye: draw the far ones.
        const Vector3 toEye = Normalize(eye - light.position);
        // The eye counts as inside when the dot of the light direction and the unit vector from
        // light to eye exceeds the cosine of light.angle.
        const bool inside = std::cos(light.angle * kPi / 180.0f) < Dot(light.direction, toEye);
        // A render state is fetched per light because the culled face depends on that test.
        program.renderState =
            adapter_.GetRenderState(VolumeStateDesc(inside ? RenderStateDesc::kCullFront : RenderStateDesc::kCullBack));

        auto drawLight = [&](ShaderProgram& program) {
            SetSharedParameters(program, ctx, true);
            program.SetShaderResource(kPixelStage, 7, spotShadows_->Map(), comparison);
            if (ConstantBuffer* cb = program.GetConstantBuffer(0)) {
                const float position[4] = {light.position.x, light.position.y, light.position.z, 1.0f};
                const float shadows = light.castsShadows ? 1.0f : 0.0f;
                cb->SetMatrix("gWorldViewProj", world * viewProjection);
                cb->SetMatrix("gLightWVP", lightViewProjection);
                cb->Set("gLightPos", position);
                cb->Set("gLightCol", light.color);
                cb->Set("gLightHeight", light.farPlane);
                // The shader gets the cosine of the half angle, the same angle that sets the
                // cone's width.
                cb->Set("gLightCosAngle", std::cos(halfAngle));
                cb->Set("gLightDir", light.direction);
                cb->Set("gShadows", shadows);
                cb->Set("gLightScattParams", light.scattering);
                cb->Set("gScattSteps", light.scatteringSteps);
                cb->End();
            }
            DrawItem item;
            item.program = &program;
            item.mesh = &cone_->Buffers();
            draw.Draw(item);
        };
        drawLight(program);
        ++counters_.spot;
        // The medium needs this light's shadow map: marched now, before the next light's.
        if (LightScattering::Scatters(light.scattering) && Usable(spotScatter_)) {
            // The march uses the same cull choice as the light volume.
            spotScatter_->renderState = adapter_.GetRenderState(
                LightScattering::MarchStateDesc(inside ? RenderStateDesc::kCullFront : RenderStateDesc::kCullBack));
            scattering_->BindMarchTarget(ctx);
            drawLight(*spotScatter_);
            // Rebinds the accumulation image without clearing before the next light.
            BindAccumulation(ctx, accumulation, false);
        }
    }
}

void LightManager::CopyLightMap(RenderContext& ctx, GpuResource& accumulation, GpuResource& destination) {
    ProfilePass profilePass("Light composite");
    // Does nothing when the copy program is unusable, leaving destination unchanged.
    if (!Usable(copyLightMap_)) return;
    DrawContext& draw = adapter_.GetDrawContext();
    ShaderProgram& program = *copyLightMap_;
    if (ConstantBuffer* cb = program.GetConstantBuffer(0)) {
        const RegionParameters region = ContextRegion(ctx);
        cb->Begin();
        cb->Set("gRegionScale", region.scale);
        cb->Set("gRegionOffset", region.offset);
        cb->End();
    }
    program.SetShaderResource(kPixelStage, 0, &accumulation, ImageSamplerDesc());
    // Slot 1 binds the emissive G-buffer target next to the light sum in slot 0.
    program.SetShaderResource(kPixelStage, 1, ctx.gbuffer->Target(GBufferSet::kEmissive), ImageSamplerDesc());
    TargetSet set = RegionTargets(ctx.region);
    set.colorTargets[0] = &destination;
    draw.BindTargets(set);
    draw.DrawFullScreen(program, 3);
    // Both inputs are unbound after the draw, so the accumulation image is not left bound as a
    // shader input when it next becomes a target.
    program.SetShaderResource(kPixelStage, 0, nullptr);
    program.SetShaderResource(kPixelStage, 1, nullptr);
    draw.UnbindTargets();
}

void LightManager::ImageLighting(RenderContext& ctx, GpuResource& destination, GpuResource* environment) {
    ProfilePass profilePass("Image lighting");
    // A caller's environment is used only if it is a cube; otherwise the manager's own cube, which
    // may be null.
    GpuResource* cube = environment && (environment->Desc().flags & ResourceDesc::kCube) ? environment : environment_;
    // litWith_ records the choice before the usability checks, so it holds the cube even when
    // nothing is drawn.
    litWith_ = cube;
    if (!cube || !Usable(imageLighting_) || !lookup_) return;
    DrawContext& draw = adapter_.GetDrawContext();
    ShaderProgram& program = *imageLighting_;
    SetSharedParameters(program, ctx, true);
    // No light constants here: the buffer begun by SetSharedParameters is closed straight away.
    if (ConstantBuffer* cb = program.GetConstantBuffer(0)) cb->End();
    program.SetShaderResource(kPixelStage, 5, cube, DefaultSamplerDesc(SamplerFilter::Linear));
    program.SetShaderResource(kPixelStage, 6, lookup_.get(), ImageSamplerDesc());
    TargetSet set = RegionTargets(ctx.region);
    set.colorTargets[0] = &destination;
    draw.BindTargets(set);
    draw.DrawFullScreen(program, 3);
    // Slots 0-6 are cleared, covering the G-buffer, depth, cube and lookup inputs.
    for (uint32_t slot = 0; slot < 7; ++slot) program.SetShaderResource(kPixelStage, slot, nullptr);
    draw.UnbindTargets();
    ++counters_.imageLighting;
}

void LightManager::CompositeScattering(RenderContext& ctx, GpuResource& destination) {
    scattering_->Composite(ctx, destination);
}

void LightManager::Composite(RenderContext& ctx, GpuResource& accumulation, GpuResource& destination,
                             GpuResource* environment) {
    // Both the G-buffer and depth target are required; every step below reads them.
    if (!ctx.gbuffer || !ctx.depthTarget) return;
    DrawContext& draw = adapter_.GetDrawContext();
    ScopedDebugGroup group(draw, "Lighting");
    BeginAccumulation(ctx, accumulation);
    DrawDirectionalLights(ctx, accumulation);
    DrawPointLights(ctx, accumulation);
    DrawSpotLights(ctx, accumulation);
    // Unbound here because CopyLightMap next reads the accumulation image as a shader input.
    draw.UnbindTargets();
    // The copy comes first, image lighting then adds onto its result, and scattering is composited
    // last.
    CopyLightMap(ctx, accumulation, destination);
    ImageLighting(ctx, destination, environment);
    CompositeScattering(ctx, destination);
}

LightManager* CurrentLightManager() { return g_lightManager.get(); }

void CreateLightManager(Adapter& adapter) {
    LogText("CascadeShadowMap\n");
    LogText("ShadowMap\n");
    LogText("IBL\n");
    // Replaces any earlier instance; the new one is built before the old one is destroyed.
    g_lightManager = std::make_unique<LightManager>(adapter);
}

// After this CurrentLightManager returns null.
void DestroyLightManager() { g_lightManager.reset(); }

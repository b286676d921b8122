/*
 * Registers the "Decal" and "FSDecal" operators and the two shader files they default to. Both
 * constructors declare the same inputs in the order DecalInput expects, and both hand evaluation
 * to DecalFunction, which differs only by the fullScreen flag. On evaluation the function loads
 * its shader by path when needed, reads the G-buffer normals and the depth target as textures, and
 * adds emissive light into the G-buffer's emissive target. It draws only after a G-buffer and
 * depth target have been placed in the context; otherwise it returns quietly.
 */
#include "deferred/DecalOperators.h"

#include "deferred/DeferredResources.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/SamplerDesc.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "deferred/CubeMesh.h"

namespace {
const OperatorRegistration<DecalOp> kDecalRegistration("Decal");
const OperatorRegistration<FSDecalOp> kFSDecalRegistration("FSDecal");
// Only a vertex entry "VS" and a pixel entry "PS" are named; the other stages stay null.
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kDecalManifest("data/shaders/decal.hlsl", kEntries);
const ShaderProgramRegistrar kFSDecalManifest("data/shaders/fsdecal.hlsl", kEntries);

// Input positions, shared by both decals; only the boxed decal declares Brightness.
enum DecalInput { kFilepath, kImageIn, kTileU, kTileV, kEmissiveColor, kBrightness = kEmissiveColor + 3 };

// One-plus-one additive blending adds the decal's light to what the emissive target already holds,
// so overlapping decals accumulate.
RenderStateDesc DecalStateDesc() {
    RenderStateDesc desc{};
    desc.flags = RenderStateDesc::kCullFront;  // the box's far side: drawn even with the camera inside
    desc.colorBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Add);
    desc.stencilReadMask = 0xFF;
    desc.stencilWriteMask = 0xFF;
    return desc;
}
}  // namespace

// Declaration order fixes the input positions: EmissiveColor takes three float slots, so
// Brightness falls at kEmissiveColor + 3, which is 7.
DecalOp::DecalOp() {
    category = OperatorCategory::Render;
    AddTextInput("Filepath", "data/shaders/decal.hlsl", PropertyFlags::ShaderPath);
    AddImageInput("ImageIn");
    AddFloatInput("TileU", 1.0f);
    AddFloatInput("TileV", 1.0f);
    AddFloatInput("EmissiveColor.R", 1.0f);
    AddFloatInput("EmissiveColor.G", 1.0f);
    AddFloatInput("EmissiveColor.B", 1.0f);
    AddFloatInput("Brightness", 1.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<DecalFunction>(false));
    FinishDeclaration();
}

// No Brightness input is declared here, which is why the function reads kBrightness only when it
// is not full-screen.
FSDecalOp::FSDecalOp() {
    category = OperatorCategory::Render;
    AddTextInput("Filepath", "data/shaders/fsdecal.hlsl", PropertyFlags::ShaderPath);
    AddImageInput("ImageIn");
    AddFloatInput("TileU", 1.0f);
    AddFloatInput("TileV", 1.0f);
    AddFloatInput("EmissiveColor.R", 1.0f);
    AddFloatInput("EmissiveColor.G", 1.0f);
    AddFloatInput("EmissiveColor.B", 1.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<DecalOp::DecalFunction>(true));
    FinishDeclaration();
}

DecalOp::DecalFunction::DecalFunction(bool fullScreen) : fullScreen_(fullScreen) {}
DecalOp::DecalFunction::~DecalFunction() = default;

void DecalOp::DecalFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const std::string path = EvaluateText(*sources[kFilepath], time, ctx);
    Adapter* adapter = CurrentAdapter();
    // loaded_ is set before the load is tried, so a path that fails to load is not retried on
    // every frame, only after the path text changes.
    if (!loaded_ || path != path_) {
        path_ = path;
        loaded_ = true;
        if (LoadProgramByPath(path, kEntries, program_) && adapter) {
            RenderStateDesc state = DecalStateDesc();
            // The full-screen variant copies the context's render state at load time and overrides
            // only the blend; later changes to ctx.renderState take effect only on a reload.
            if (fullScreen_) {
                state = ctx.renderState;
                state.colorBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Add);
            }
            program_->renderState = adapter->GetRenderState(state);
        }
    }
    // Covers a failed or unlinked load and a missing adapter; every later step needs all three.
    if (!program_ || !program_->Linked() || !adapter) return;
    DeferredResources* deferred = GetDeferredResources(ctx);
    if (!deferred || !ctx.gbuffer || !ctx.depthTarget) return;
    // The box mesh is made once, lazily, without tangents, and only for the boxed variant.
    if (!fullScreen_ && !box_) box_ = CreateCubeMesh(*adapter, false);

    GpuResource* image = EvaluateImage(*sources[kImageIn], time, ctx);
    float tile[2], color[4] = {0, 0, 0, 0};
    tile[0] = EvaluateFloat(*sources[kTileU], time, ctx);
    tile[1] = EvaluateFloat(*sources[kTileV], time, ctx);
    // Alpha stays 0; the three inputs fill only red, green and blue.
    for (int i = 0; i < 3; ++i) color[i] = EvaluateFloat(*sources[kEmissiveColor + size_t(i)], time, ctx);
    if (!fullScreen_) {
        const float brightness = EvaluateFloat(*sources[kBrightness], time, ctx);
        // Brightness scales all four components; alpha stays 0.
        for (float& c : color) c *= brightness;
    }
    // While loading, inputs are still evaluated but nothing is drawn.
    if (ctx.loading) return;

    const Matrix4 view = Matrix4::ViewFromCamera(ctx.camera.camera);
    const Matrix4 viewProjection = view * ctx.camera.projection;
    // Region scale and offset are measured against the depth target's size, which is the texture
    // the shader samples for positions.
    const RegionParameters region =
        ComputeRegionParameters(ctx.region, ctx.depthTarget->Width(), ctx.depthTarget->Height());
    // Images with 8-bit unsigned-normalised texels hold sRGB-encoded colour.
    const float imageState[2] = {image ? 1.0f : 0.0f,
                                 image && ((image->Desc().format >> 16) & 0xFF) == 1 ? 1.0f : 0.0f};
    // The inverse view-projection, view and model matrices let the shader rebuild a world position
    // from depth and move it into the box's own space.
    if (ConstantBuffer* cb = program_->GetConstantBuffer(0)) {
        cb->Begin();
        cb->SetMatrix("gWorldViewProj", ctx.worldTransform * viewProjection);
        cb->SetMatrix("gInvWorldViewProj", viewProjection.Inverse());
        cb->SetMatrix("gInvView", view.Inverse());
        cb->SetMatrix("gInvModel", ctx.worldTransform.Inverse());
        cb->Set("gRegionScale", region.scale);
        cb->Set("gRegionOffset", region.offset);
        cb->Set("gTile", tile);
        cb->Set("gEmissiveColor", color);
        cb->Set("gImageState", imageState);
        cb->End();
    }
    // Slots are fixed: 0 holds G-buffer normals and 1 holds depth, both point-sampled, and 2 holds
    // the image with linear filtering or null. gImageState tells the shader which case applies.
    program_->SetShaderResource(kPixelStage, 0, ctx.gbuffer->Target(GBufferSet::kNormal), ImageSamplerDesc());
    program_->SetShaderResource(kPixelStage, 1, ctx.depthTarget, ImageSamplerDesc());
    if (image) {
        program_->SetShaderResource(kPixelStage, 2, image, DefaultSamplerDesc(SamplerFilter::Linear));
    } else {
        program_->SetShaderResource(kPixelStage, 2, nullptr);
    }

    DrawContext& draw = adapter->GetDrawContext();
    // Only the emissive target is bound and no depth target, so depth is read as the slot-1
    // texture rather than used as a depth test.
    TargetSet set;
    set.colorTargets[0] = ctx.gbuffer->Target(GBufferSet::kEmissive);
    set.left = ctx.region.x;
    set.top = ctx.region.y;
    set.right = ctx.region.x + ctx.region.width;
    set.bottom = ctx.region.y + ctx.region.height;
    draw.BindTargets(set);
    if (fullScreen_) {
        draw.DrawFullScreen(*program_, 3);
    } else {
        DrawItem item;
        item.program = program_.get();
        item.mesh = &box_->Buffers();
        // The box is drawn with the program's own state, in which front faces are culled, and is
        // placed by gWorldViewProj.
        draw.Draw(item);
    }
    draw.UnbindTargets();
}

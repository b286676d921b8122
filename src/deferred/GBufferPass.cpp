/*
 * Owns the programs, fallback textures and render state for drawing meshes into the G-buffer, and
 * fills each draw's textures and constants. The constructor builds five programs from a table that
 * must stay in ProgramIndex order, then makes two 2 x 2 fallback textures. A draw runs
 * DrawMeshIntoGBuffer, then DrawMesh, which picks a program with ProgramFor, binds the context's
 * targets, writes textures and constant buffer 0 through SetPerDrawParameters, draws and unbinds.
 * ComputeRegionParameters turns a pixel region into the scale and offset the shaders receive.
 */
#include "deferred/GBufferPass.h"
#include "device/FormatTable.h"

#include <cstring>

#include "deferred/DeferredResources.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/MeshBuffers.h"
#include "device/SamplerDesc.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/RenderContext.h"

namespace {

// Indices into programs_ and into the constructor's build table; kProgramCount must equal the size
// of programs_, which is 5.
enum ProgramIndex { kMesh = 0, kMeshInstanced, kCopy, kCopyDepth, kCopyDither, kProgramCount };

const ShaderEntryPoints kMeshEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderEntryPoints kCopyDepthEntries{"VS", nullptr, nullptr, nullptr, "PSDepth", nullptr};
const ShaderEntryPoints kCopyDitherEntries{"VS", nullptr, nullptr, nullptr, "PSDither", nullptr};

// One registrar per shader file and entry set the constructor builds; the copy file appears three
// times, once for each pixel entry (PS, PSDepth, PSDither).
const ShaderProgramRegistrar kGBufferManifest("gbuffer", kMeshEntries);
const ShaderProgramRegistrar kGBufferInstanceManifest("gbufferInstance", kMeshEntries);
const ShaderProgramRegistrar kCopyManifest("copy", kMeshEntries);
const ShaderProgramRegistrar kCopyDepthManifest("copy", kCopyDepthEntries);
const ShaderProgramRegistrar kCopyDitherManifest("copy", kCopyDitherEntries);

constexpr uint32_t kRGBA8 = FormatCode::RGBA8;

std::unique_ptr<GpuResource> SolidTexture(Adapter& adapter, uint32_t texel) {
    // All four texels of the 2 x 2 RGBA8 texture hold the same packed 32-bit value, and it has a
    // single mip level.
    uint32_t texels[4] = {texel, texel, texel, texel};
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                             ResourceDesc::kUsageDefault,
                                         kRGBA8, 2, 2);
    desc.mipCount = 1;
    return std::make_unique<GpuResource>(&adapter, desc, texels);
}

// Colour textures whose format stores sRGB-encoded values read as plain numbers (8-bit UNORM and
// the non-sRGB block formats); sRGB formats are decoded by the sampler.
float NeedsSrgbDecode(const GpuResource* texture) {
    // Reads bits 16-23 of the format code and answers 1.0 when they equal 1; a null texture gives
    // 0.0, so an absent slot never asks the shader to decode.
    return texture && ((texture->Desc().format >> 16) & 0xFF) == 1 ? 1.0f : 0.0f;
}

}  // namespace

RegionParameters ComputeRegionParameters(const Region& region, uint32_t width, uint32_t height) {
    RegionParameters p;
    // A zero reference size would divide by zero, so the defaults (scale 1, offset 0) come back
    // instead.
    if (width == 0 || height == 0) return p;
    // Example: a 400 x 300 region at (100, 60) on an 800 x 600 target gives scale (0.5, 0.5) and
    // offset (0.125, 0.1).
    p.scale[0] = float(region.width) / float(width);
    p.scale[1] = float(region.height) / float(height);
    p.offset[0] = float(region.x) / float(width);
    p.offset[1] = float(region.y) / float(height);
    return p;
}

RenderStateDesc GBufferPass::StateDesc() {
    RenderStateDesc desc{};
    desc.flags = RenderStateDesc::kDepthTest | RenderStateDesc::kDepthWrite | RenderStateDesc::kStencil |
                 RenderStateDesc::kCullBack;
    // LessEqual rather than Less lets a later draw at exactly the stored depth still pass.
    desc.depthFunc = Compare::LessEqual;
    desc.stencilReadMask = 0xFF;
    desc.stencilWriteMask = 0xFF;
    // With reference 1, replace on pass and an Always function, every pixel that passes the depth
    // test gets stencil 1, whatever it held before.
    desc.stencilRef = 1;
    // fail keep, depth-fail keep, pass replace, function always (Direct3D enumerations).
    const uint8_t face[4] = {1, 1, 3, uint8_t(Compare::Always)};
    std::memcpy(desc.frontStencil, face, 4);
    std::memcpy(desc.backStencil, face, 4);
    return desc;
}

GBufferPass::GBufferPass(Adapter& adapter) : adapter_(adapter) {
    const struct {
        const char* name;
        const ShaderEntryPoints* entries;
    } builds[kProgramCount] = {{"gbuffer", &kMeshEntries},
                               {"gbufferInstance", &kMeshEntries},
                               {"copy", &kMeshEntries},
                               {"copy", &kCopyDepthEntries},
                               {"copy", &kCopyDitherEntries}};
    // One state object shared by both mesh programs, fetched once before the loop.
    const RenderState* meshState = adapter.GetRenderState(StateDesc());
    for (int i = 0; i < kProgramCount; ++i) {
        auto program = std::make_unique<ShaderProgram>();
        // A failed build leaves that programs_ slot null, so the matching accessor returns null
        // and DrawMesh skips the draw.
        if (!BuildBuiltInProgram(builds[i].name, *builds[i].entries, *program)) continue;
        // Only the two mesh programs get the depth, stencil and culling state; the copy programs
        // are given no state here.
        if (i == kMesh || i == kMeshInstanced) program->renderState = meshState;
        programs_[i] = std::move(program);
    }
    white_ = SolidTexture(adapter, 0xFFFFFFFFu);
    // Bytes 0x80, 0x80, 0xFF, 0x00: the tangent-space normal (0, 0, 1).
    flatNormal_ = SolidTexture(adapter, 0x00FF8080u);
}

GBufferPass::~GBufferPass() = default;

ShaderProgram* GBufferPass::Program() const { return programs_[kMesh].get(); }
ShaderProgram* GBufferPass::InstanceProgram() const { return programs_[kMeshInstanced].get(); }
ShaderProgram* GBufferPass::CopyProgram() const { return programs_[kCopy].get(); }
ShaderProgram* GBufferPass::CopyDepthProgram() const { return programs_[kCopyDepth].get(); }
ShaderProgram* GBufferPass::CopyDitherProgram() const { return programs_[kCopyDither].get(); }

void GBufferPass::SetPerDrawParameters(ShaderProgram& program, const RenderContext& ctx) const {
    const MaterialState& material = ctx.material;
    const SamplerDesc sampler = DefaultSamplerDesc(SamplerFilter::Linear);
    for (uint32_t slot = 0; slot < 5; ++slot) {
        GpuResource* texture = material.textures[slot];
        // Null material slots fall back to defaults: slot 4, the normal map, gets the flat normal
        // so the surface keeps its unperturbed normal; slots 0-3 get white.
        if (!texture) texture = slot == 4 ? flatNormal_.get() : white_.get();
        program.SetShaderResource(kPixelStage, slot, texture, sampler);
    }

    ConstantBuffer* cb = program.GetConstantBuffer(0);
    // Without constant buffer 0 the textures stay bound but no constants are written.
    if (!cb) return;
    const CameraBlock& camera = ctx.camera;
    const Matrix4 view = Matrix4::ViewFromCamera(camera.camera);
    const Matrix4 previousView = Matrix4::ViewFromCamera(camera.previousCamera);
    // World is multiplied before view and projection after; the previous camera and previous world
    // transform are combined the same way for the previous-frame matrix.
    const Matrix4 worldView = ctx.worldTransform * view;
    const Matrix4 previousWorldView = ctx.previousWorldTransform * previousView;
    // Region scale and offset are relative to the depth target's size; without a depth target the
    // defaults apply.
    const RegionParameters region = ctx.depthTarget
                                        ? ComputeRegionParameters(ctx.region, ctx.depthTarget->Width(),
                                                                  ctx.depthTarget->Height())
                                        : RegionParameters{};
    // Only slots 0 and 3 carry an sRGB-decode flag.
    const float srgb[2] = {NeedsSrgbDecode(material.textures[0]), NeedsSrgbDecode(material.textures[3])};

    // Begin and End bracket every constant written for this draw.
    cb->Begin();
    cb->SetMatrix("gWorldViewProj", worldView * camera.projection);
    cb->SetMatrix("gWorldViewProjPrev", previousWorldView * camera.projection);
    cb->SetMatrix("gWorldView", worldView);
    // The inverse transpose of world-view is the standard matrix for transforming normals, which
    // stays correct under non-uniform scaling where world-view itself would skew them.
    cb->SetMatrix("gInvTransWorldView", worldView.Inverse().Transposed());
    cb->SetMatrix("gProj", camera.projection);
    cb->SetMatrix("gView", view);
    cb->Set("gBaseColor", material.baseColor);
    cb->Set("gSpecularMapColor", material.specularColor);
    cb->Set("gRoughness", material.roughness);
    cb->Set("gMetalness", material.metalness);
    cb->Set("gEmissiveColor", material.emissiveColor);
    cb->Set("gTileUV", material.tileUV);
    cb->Set("gRegionScale", region.scale);
    cb->Set("gRegionOffset", region.offset);
    cb->Set("gSrgbTextures", srgb);
    float absent[4];
    // 1.0 marks a slot with no material texture, so the shader can tell a white default from a
    // real texture; the normal map's flag is written on its own.
    for (int slot = 0; slot < 4; ++slot) absent[slot] = material.textures[slot] ? 0.0f : 1.0f;
    cb->Set("gAbsentTextures", absent);
    cb->Set("gAbsentNormalMap", material.textures[4] ? 0.0f : 1.0f);
    cb->End();
}

ShaderProgram* GBufferPass::ProgramFor(ShaderProgram* current, bool instanced) const {
    // Cases: no current program gives InstanceProgram for instanced draws and Program otherwise; a
    // non-instanced draw keeps the current one; an instanced draw under Program switches to
    // InstanceProgram; any other program yields its instanced variant if set, else itself.
    if (!current) return instanced ? InstanceProgram() : Program();
    if (!instanced) return current;
    if (current == Program()) return InstanceProgram();
    // A program without a variant may do its own instancing (the particle mesh renderer's).
    return current->instanced ? current->instanced.get() : current;
}

void GBufferPass::DrawMesh(MeshBuffers& mesh, RenderContext& ctx, uint32_t instanceCount) const {
    ShaderProgram* program = ProgramFor(ctx.currentProgram, instanceCount != 0);
    // A missing or unlinked program, or a context without a G-buffer, draws nothing and leaves the
    // draw counter unchanged.
    if (!program || !program->Linked() || !ctx.gbuffer) return;
    DrawContext& draw = adapter_.GetDrawContext();
    // Targets are bound and unbound around each single draw, so nothing stays bound between draws.
    draw.BindTargets(ctx.targets);
    SetPerDrawParameters(*program, ctx);
    DrawItem item;
    item.program = program;
    item.mesh = &mesh;
    item.instanceCount = instanceCount;
    // instanceCount 0 means a plain draw; any other count sets the instanced flag.
    item.flags = instanceCount ? DrawItem::kInstanced : 0;
    draw.Draw(item);
    draw.UnbindTargets();
    ++ctx.lists.gbufferDraws;
}

void DrawMeshIntoGBuffer(RenderContext& ctx, MeshBuffers& mesh, uint32_t instanceCount) {
    // Without deferred resources, as with no device, this does nothing.
    if (DeferredResources* deferred = GetDeferredResources(ctx)) deferred->pass.DrawMesh(mesh, ctx, instanceCount);
}

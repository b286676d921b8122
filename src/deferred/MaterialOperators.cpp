/*
 * Defines two graph operators that set the material for whatever their scene input draws. Both
 * declare the same twenty-source material block after their leading inputs. When evaluated, each
 * reads that block's floats and images into a copy of the context's MaterialState, installs the
 * copy, evaluates the scene input under it and then puts back the previous state, so a material
 * covers only its own subtree. The custom variant also loads a shader program from its text input
 * and makes it the current program for that subtree. It also uploads its three extra parameters to
 * constant buffer 1.
 */
#include "deferred/MaterialOperators.h"

#include "base/Diagnostics.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"

namespace {

// Registers each operator type under the name the graph creates it by.
const OperatorRegistration<MaterialOp> kMaterialRegistration("Material");
const OperatorRegistration<CustomMaterialOp> kCustomMaterialRegistration("CustomMaterial");

constexpr const char* kDefaultCustomShader = "data\\shaders\\gbufferAnim.hlsl";
// Vertex and pixel entry points only; the same entries serve the registered default shader and any
// path the custom operator loads.
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kManifest("data/shaders/gbufferAnim.hlsl", kEntries);

// Inputs ahead of the material block: the scene, then (custom material only) the shader path.
enum MaterialLeadInput { kSceneIn = 0, kCustomShader };

// Input positions of the shared material block, relative to "AlbedoTex".
enum MaterialInput {
    // Offsets count sources, not named inputs: a colour input takes one source per channel, so
    // Color spans 3..6, Specular 7..9 and Emissive 12..14, and kMaterialInputCount is 20, the
    // first source after the block.
    kAlbedoTex = 0,
    kMetalnessTex,
    kRoughnessTex,
    kColor,  // four
    kSpecular = kColor + 4,  // three
    kMetalness = kSpecular + 3,
    kRoughness,
    kEmissive,  // three
    kEmissiveTex = kEmissive + 3,
    kTileU,
    kTileV,
    kNormalTex,
    kEmissiveBrightness,
    kMaterialInputCount
};

struct MaterialInputs {
    float color[4], specular[3], metalness, roughness, emissive[3], tile[2], brightness;
};

// Evaluates the float inputs of the block starting at first, in declaration order; the emissive
// brightness is evaluated by the caller.
MaterialInputs EvaluateMaterialFloats(const SourceList& sources, size_t first, float brightness, float time,
                                      RenderContext& ctx) {
    // Every index is the block offset plus first, so the same function reads the block whether it
    // starts at source 1 or source 2.
    auto in = [&](int i) { return EvaluateFloat(*sources[first + size_t(i)], time, ctx); };
    MaterialInputs m;
    for (int i = 0; i < 4; ++i) m.color[i] = in(kColor + i);
    for (int i = 0; i < 3; ++i) m.specular[i] = in(kSpecular + i);
    m.metalness = in(kMetalness);
    m.roughness = in(kRoughness);
    for (int i = 0; i < 3; ++i) m.emissive[i] = in(kEmissive + i);
    m.tile[0] = in(kTileU);
    m.tile[1] = in(kTileV);
    m.brightness = brightness;
    return m;
}

void ApplyMaterial(MaterialState& state, const MaterialInputs& m, float emissiveW) {
    for (int i = 0; i < 4; ++i) state.baseColor[i] = m.color[i];
    for (int i = 0; i < 3; ++i) state.specularColor[i] = m.specular[i];
    // Specular has only three inputs, so its fourth component is zeroed.
    state.specularColor[3] = 0.0f;
    state.metalness = m.metalness;
    state.roughness = m.roughness;
    // Emissive is pre-scaled by brightness: emissive (1, 0.5, 0) with brightness 2 stores (2, 1,
    // 0). The fourth component carries emissiveW, not a colour channel.
    for (int i = 0; i < 3; ++i) state.emissiveColor[i] = m.emissive[i] * m.brightness;
    state.emissiveColor[3] = emissiveW;
    state.tileUV[0] = m.tile[0];
    state.tileUV[1] = m.tile[1];
}

}  // namespace

void MaterialOperatorBase::DeclareMaterialBlock() {
    AddImageInput("AlbedoTex");
    AddImageInput("MetalnessTex");
    AddImageInput("RoughnessTex");
    AddColorInput("Color", 0.2f, 0.2f, 0.2f, 1.0f);
    AddColorInput("Specular", 0.01f, 0.01f, 0.01f);
    AddFloatInput("Metalness", 0.5f);
    AddFloatInput("Roughness", 0.6f);
    AddColorInput("Emissive", 0.0f, 0.0f, 0.0f);
    AddImageInput("EmissiveTex");
    AddFloatInput("TileU", 1.0f);
    AddFloatInput("TileV", 1.0f);
    AddImageInput("NormalTex");
    AddFloatInput("EmissiveBrightness", 1.0f);
}

MaterialOp::MaterialOp() {
    category = OperatorCategory::Render;
    AddSceneInput("sceneIn");
    DeclareMaterialBlock();
    AddFloatInput("IBLMul", 1.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<MaterialFunction>());
    FinishDeclaration();
}

void MaterialOp::MaterialFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    constexpr size_t first = 1;  // "AlbedoTex"
    // Taken before any input is evaluated, so the enclosing material comes back unchanged once the
    // scene input returns.
    const MaterialState saved = ctx.material;
    const float brightness = EvaluateFloat(*sources[first + kEmissiveBrightness], time, ctx);
    // IBLMul follows the block at source 1 + 20 = 21 and ends up in emissiveColor[3].
    const float iblMultiplier = EvaluateFloat(*sources[first + kMaterialInputCount], time, ctx);
    MaterialInputs m = EvaluateMaterialFloats(sources, first, brightness, time, ctx);
    // Starting from the current material keeps every field that ApplyMaterial and the texture
    // slots below leave unset.
    MaterialState state = ctx.material;
    ApplyMaterial(state, m, iblMultiplier);
    state.textures[0] = EvaluateImage(*sources[first + kAlbedoTex], time, ctx);
    // Slot 2 holds metalness and slot 1 roughness, the reverse of the declaration order; the
    // custom operator uses the same slots.
    state.textures[2] = EvaluateImage(*sources[first + kMetalnessTex], time, ctx);
    state.textures[1] = EvaluateImage(*sources[first + kRoughnessTex], time, ctx);
    state.textures[3] = EvaluateImage(*sources[first + kEmissiveTex], time, ctx);
    state.textures[4] = EvaluateImage(*sources[first + kNormalTex], time, ctx);
    ctx.material = state;
    sources[kSceneIn]->Evaluate(time, ctx);
    ctx.material = saved;
}

CustomMaterialOp::CustomMaterialOp() {
    category = OperatorCategory::Render;
    AddSceneInput("sceneIn");
    AddTextInput("Shader", kDefaultCustomShader, PropertyFlags::ShaderPath);
    DeclareMaterialBlock();
    AddFloatInput("Param 1", -3.1415f);
    AddFloatInput("Param 2", 0.0f);
    AddFloatInput("Param 3", 0.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<MaterialFunction>());
    FinishDeclaration();
}

CustomMaterialOp::MaterialFunction::MaterialFunction() = default;
CustomMaterialOp::MaterialFunction::~MaterialFunction() = default;

void CustomMaterialOp::MaterialFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    constexpr size_t first = 2;  // "AlbedoTex"
    const std::string path = EvaluateText(*sources[kCustomShader], time, ctx);
    // Reloads on the first evaluation and whenever the path text changes. loaded_ is set before
    // loading, so a path that fails to load is not retried until the text changes.
    if (!loaded_ || path != path_) {
        path_ = path;
        loaded_ = true;
        // The render state is taken only after a successful load, and only when an adapter is
        // current.
        if (LoadProgramByPath(path, kEntries, program_)) {
            // Meshes drawn with it mark the stencil like the G-buffer pass does.
            if (Adapter* adapter = CurrentAdapter()) program_->renderState = adapter->GetRenderState(ctx.renderState);
            if (!LoadInstancedVariantByPath(path, kEntries, *program_))
                LogLine("CustomMaterial: shader \"%s\" has no instanced variant; instanced meshes draw with it "
                        "as it is",
                        path.c_str());
        }
    }

    const MaterialState savedMaterial = ctx.material;
    ShaderProgram* savedProgram = ctx.currentProgram;
    const float brightness = EvaluateFloat(*sources[first + kEmissiveBrightness], time, ctx);
    MaterialInputs m = EvaluateMaterialFloats(sources, first, brightness, time, ctx);
    MaterialState state = ctx.material;
    // The custom material fixes emissiveColor[3] at 1 instead of an IBL multiplier.
    ApplyMaterial(state, m, 1.0f);
    state.textures[0] = EvaluateImage(*sources[first + kAlbedoTex], time, ctx);
    // Unconnected metalness and roughness inputs keep the textures of the enclosing material.
    if (!sources[first + kMetalnessTex]->sources.empty())
        state.textures[2] = EvaluateImage(*sources[first + kMetalnessTex], time, ctx);
    if (!sources[first + kRoughnessTex]->sources.empty())
        state.textures[1] = EvaluateImage(*sources[first + kRoughnessTex], time, ctx);
    state.textures[3] = EvaluateImage(*sources[first + kEmissiveTex], time, ctx);
    state.textures[4] = EvaluateImage(*sources[first + kNormalTex], time, ctx);
    float params[3];
    // Param 1 to Param 3 follow the block at sources 22, 23 and 24.
    for (int i = 0; i < 3; ++i) params[i] = EvaluateFloat(*sources[first + kMaterialInputCount + size_t(i)], time, ctx);

    // Without a linked program the enclosing current program stays in place and no parameters are
    // uploaded; the material below is applied either way.
    if (program_ && program_->Linked()) {
        ctx.currentProgram = program_.get();
        // The plain program and its instanced variant each receive the same three values in
        // constant buffer 1; a null variant, or one without that buffer, is skipped.
        for (ShaderProgram* program : {program_.get(), program_->instanced.get()}) {
            ConstantBuffer* cb = program ? program->GetConstantBuffer(1) : nullptr;
            if (!cb) continue;
            cb->Begin();
            cb->Set("gParam1", params[0]);
            cb->Set("gParam2", params[1]);
            cb->Set("gParam3", params[2]);
            cb->End();
        }
    }
    ctx.material = state;
    sources[kSceneIn]->Evaluate(time, ctx);
    ctx.material = savedMaterial;
    // Both the material and the current program are restored, so sibling branches of the graph see
    // the enclosing state.
    ctx.currentProgram = savedProgram;
}

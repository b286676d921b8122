#include "GBufferFixture.h"

#include "deferred/CopyPass.h"
#include "deferred/DecalOperators.h"
#include "deferred/MaterialOperators.h"
#include "deferred/RayMarchingOp.h"
#include "graph/OperatorCatalog.h"
#include "graph/OperatorRegistry.h"
#include "graph/Value.h"
#include "device/ShaderProgram.h"
#include "device/RenderState.h"

namespace {

// A scene operator that draws the unit cube with whatever the context holds, after evaluating
// its own scene input, and records the material and program it drew with.
class ProbeSceneOp : public Operator {
public:
    struct Seen {
        MaterialState material;
        ShaderProgram* program = nullptr;
        int evaluations = 0;
    };

    explicit ProbeSceneOp(LoadedMeshBuffers* mesh) {
        AddSceneInput("child");
        AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<DrawFunction>(this));
        FinishDeclaration();
        mesh_ = mesh;
    }
    Seen seen;

private:
    class DrawFunction : public Function {
    public:
        explicit DrawFunction(ProbeSceneOp* owner) : owner_(owner) {}
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override {
            sources[0]->Evaluate(time, ctx);
            owner_->seen.material = ctx.material;
            owner_->seen.program = ctx.currentProgram;
            ++owner_->seen.evaluations;
            if (owner_->mesh_) DrawMeshIntoGBuffer(ctx, owner_->mesh_->Buffers());
        }

    private:
        ProbeSceneOp* owner_;
    };
    LoadedMeshBuffers* mesh_ = nullptr;
};

// An image operator that leaves a fixed texture as the current image.
class ProbeImageOp : public Operator {
public:
    explicit ProbeImageOp(GpuResource* image) {
        AddOutput(PropertyType::Image, "ImageOut", std::make_unique<ImageFunction>(image));
        FinishDeclaration();
    }

private:
    class ImageFunction : public Function {
    public:
        explicit ImageFunction(GpuResource* image) : image_(image) {}
        void Evaluate(float, const SourceList&, RenderContext& ctx) override { ctx.currentImage = image_; }

    private:
        GpuResource* image_;
    };
};

void Connect(Operator& target, const char* input, Operator& source) {
    target.FindInput(input)->AddSource(&source.outputs[0], 0);
}

void SetFloat(Operator& op, const char* name, float value) {
    static_cast<Float*>(op.FindInput(name)->function->GetValue())->value = value;
}
void SetText(Operator& op, const char* name, const std::string& value) {
    static_cast<Text*>(op.FindInput(name)->function->GetValue())->value = value;
}

std::unique_ptr<Operator> Create(const char* type) {
    auto op = OperatorRegistry::Create(type);
    EXPECT_TRUE(op) << type;
    return op;
}

void Evaluate(Operator& op, RenderContext& ctx, float time = 0.0f) { op.outputs[0].Evaluate(time, ctx); }

constexpr uint32_t kRGBA8 = 0x10204;

}  // namespace

using DeferredOperators = GBufferTest;

TEST(DeferredOperatorTypes, RegisteredWithTheCatalogClassesAndInputOrder) {
    for (const char* name : {"Material", "CustomMaterial", "RayMarching", "Decal", "FSDecal"}) {
        auto op = OperatorRegistry::Create(name);
        ASSERT_TRUE(op) << name;
        const OperatorTypeInfo* info = FindOperatorType(name);
        ASSERT_TRUE(info);
        EXPECT_EQ(ClassNameOf(typeid(*op)), info->className);
        EXPECT_EQ(op->outputs[0].name, "SceneOut");
        EXPECT_EQ(op->category, OperatorCategory::Render);
    }
    auto material = OperatorRegistry::Create("Material");
    ASSERT_EQ(material->inputs.size(), 22u);
    EXPECT_EQ(material->inputs[0].name, "sceneIn");
    EXPECT_EQ(material->inputs[16].name, "EmissiveTex");
    EXPECT_EQ(material->inputs[21].name, "IBLMul");
    EXPECT_EQ(material->colorGroups.size(), 3u);
    auto custom = OperatorRegistry::Create("CustomMaterial");
    ASSERT_EQ(custom->inputs.size(), 25u);
    EXPECT_EQ(custom->inputs[1].name, "Shader");
    EXPECT_EQ(static_cast<Text*>(custom->inputs[1].function->GetValue())->value, "data\\shaders\\gbufferAnim.hlsl");
    EXPECT_EQ(custom->inputs[22].name, "Param 1");
    EXPECT_EQ(custom->inputs[24].name, "Param 3");
    EXPECT_EQ(OperatorRegistry::Create("RayMarching")->inputs.size(), 9u);
    EXPECT_EQ(OperatorRegistry::Create("Decal")->inputs[7].name, "Brightness");
    EXPECT_EQ(OperatorRegistry::Create("FSDecal")->inputs.size(), 7u);
}

TEST_F(DeferredOperators, NestedMaterialsApplyToTheirSubtreeOnly) {
    // outer Material (red, IBLMul 2) -> probe A -> inner Material (rough 0.1) -> probe B.
    auto outer = Create("Material");
    auto inner = Create("Material");
    ProbeSceneOp a(nullptr), b(nullptr);
    SetFloat(*outer, "Color.R", 1.0f);
    SetFloat(*outer, "IBLMul", 2.0f);
    SetFloat(*outer, "Emissive.G", 0.5f);
    SetFloat(*outer, "EmissiveBrightness", 4.0f);
    SetFloat(*inner, "Roughness", 0.1f);
    Connect(*outer, "sceneIn", a);
    Connect(a, "child", *inner);
    Connect(*inner, "sceneIn", b);
    Evaluate(*outer, ctx);

    EXPECT_EQ(b.seen.material.roughness, 0.1f);
    EXPECT_EQ(b.seen.material.baseColor[0], 0.2f);  // the inner material's own default
    EXPECT_EQ(b.seen.material.emissiveColor[3], 1.0f);
    // Back in the outer material after the inner one returned.
    EXPECT_EQ(a.seen.material.baseColor[0], 1.0f);
    EXPECT_EQ(a.seen.material.roughness, 0.6f);
    EXPECT_EQ(a.seen.material.emissiveColor[1], 2.0f);
    EXPECT_EQ(a.seen.material.emissiveColor[3], 2.0f);
    EXPECT_EQ(a.seen.material.specularColor[3], 0.0f);
    // And the defaults after the outer one.
    EXPECT_EQ(ctx.material.baseColor[0], 0.2f);
    EXPECT_EQ(ctx.material.emissiveColor[3], 0.0f);
}

TEST_F(DeferredOperators, MaterialTexturesComeFromImageInputsAndReachTheGBuffer) {
    const uint32_t red[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    GpuResource albedo(&adapter(),
                       MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                            ResourceDesc::kUsageDefault,
                                        kRGBA8, 2, 2),
                       red);
    auto material = Create("Material");
    ProbeImageOp image(&albedo);
    ProbeSceneOp probe(&Cube());
    SetFloat(*material, "Color.R", 0.5f);
    Connect(*material, "AlbedoTex", image);
    Connect(*material, "sceneIn", probe);
    GpuResource* before = reinterpret_cast<GpuResource*>(&probe);  // any marker value
    ctx.currentImage = before;
    Evaluate(*material, ctx);
    EXPECT_EQ(ctx.currentImage, before);
    EXPECT_EQ(probe.seen.material.textures[0], &albedo);
    for (int slot = 1; slot < 5; ++slot) EXPECT_EQ(probe.seen.material.textures[slot], nullptr);
    const Texel drawn = At(Target(GBufferSet::kAlbedo), 32, 16);
    EXPECT_NEAR(drawn[0], 0.5f, 1e-3);
    EXPECT_EQ(drawn[1], 0.0f);
    // No material above: the defaults, white textures, flat normals, no emission.
    BeginChain(ctx, {64, 32, true, true});
    Evaluate(probe, ctx);
    EXPECT_NEAR(At(Target(GBufferSet::kAlbedo), 32, 16)[0], 0.2f, 1e-3);
    EXPECT_NEAR(At(Target(GBufferSet::kNormal), 32, 16)[2], -1.0f, 1e-3);
    EXPECT_EQ(At(Target(GBufferSet::kEmissive), 32, 16)[3], 0.0f);
}

TEST_F(DeferredOperators, CustomMaterialProgramOnlyForItsSubtree) {
    auto custom = Create("CustomMaterial");
    ProbeSceneOp inside(&Cube());
    Connect(*custom, "sceneIn", inside);
    SetFloat(*custom, "Param 3", 5.0f);
    Evaluate(*custom, ctx);
    ASSERT_NE(inside.seen.program, nullptr);
    EXPECT_EQ(ctx.currentProgram, nullptr);
    // The custom program drew: the surface is there, with the image-lighting multiplier 1.
    EXPECT_LT(At(Target(GBufferSet::kNormal), 32, 16)[3], 3.0f);
    EXPECT_EQ(At(Target(GBufferSet::kEmissive), 32, 16)[3], 1.0f);
    // It marks the stencil like the G-buffer pass.
    EXPECT_EQ(inside.seen.program->renderState->Desc().stencilRef, 1);

    // A shader that fails to build keeps the last good program; a new operator with a bad path
    // has none and still draws its scene, with "gbuffer".
    auto broken = Create("CustomMaterial");
    SetText(*broken, "Shader", "data/shaders/no_such_shader.hlsl");
    ProbeSceneOp plain(&Cube());
    Connect(*broken, "sceneIn", plain);
    Evaluate(*broken, ctx);
    EXPECT_EQ(plain.seen.evaluations, 1);
    EXPECT_EQ(plain.seen.program, nullptr);
    ShaderProgram* good = inside.seen.program;
    SetText(*custom, "Shader", "data/shaders/no_such_shader.hlsl");
    Evaluate(*custom, ctx);
    EXPECT_EQ(inside.seen.program, good);
}

TEST_F(DeferredOperators, RayMarchingWritesSurfacesWithTheirDepth) {
    ProbeSceneOp cube(&Cube());
    Evaluate(cube, ctx);
    auto march = Create("RayMarching");
    // Spheres of radius 0.3 around the origin, orbit radius 1, standing still; at t = 0 one
    // sits at (-0.5, 0.3, -0.866) (the orbit bobs), in front of the cube, seen at pixel (25, 12).
    SetText(*march, "Filepath", "data/shaders/raymarch_spheres.hlsl");
    for (const char* name : {"Param1.X", "Param1.Y", "Param1.Z", "Param2.Y", "Param2.Z"}) SetFloat(*march, name, 0.0f);
    SetFloat(*march, "Param1.W", 0.3f);
    Evaluate(*march, ctx);
    const Texel sphere = At(Target(GBufferSet::kNormal), 25, 12);
    EXPECT_NEAR(sphere[3], 2.134f - 0.3f, 0.05f);
    EXPECT_LT(sphere[2], -0.8f);  // facing the camera
    // The cube is nearer than the sphere behind it at the centre and stays.
    EXPECT_NEAR(At(Target(GBufferSet::kNormal), 32, 16)[3], 2.5f, 1e-2);
    // Above and below the spheres nothing is drawn: the scene brings its own floor.
    EXPECT_EQ(At(Target(GBufferSet::kNormal), 32, 0)[3], 65504.0f);
    EXPECT_EQ(At(Target(GBufferSet::kNormal), 32, 31)[3], 65504.0f);
    EXPECT_EQ(At(Target(GBufferSet::kVelocity), 25, 12)[0], 0.0f);

    // Without a path nothing is drawn.
    BeginChain(ctx, {64, 32, true, true});
    Evaluate(*Create("RayMarching"), ctx);
    EXPECT_EQ(At(Target(GBufferSet::kNormal), 25, 12)[3], 65504.0f);
}

TEST_F(DeferredOperators, DecalAddsEmissiveOnlyWhereSurfacesLieInsideItsBox) {
    for (const char* type : {"Decal", "FSDecal"}) {
        SCOPED_TRACE(type);
        BeginChain(ctx, {64, 32, true, true});
        ProbeSceneOp cube(&Cube());
        Evaluate(cube, ctx);
        auto decal = Create(type);
        SetFloat(*decal, "EmissiveColor.G", 0.5f);
        if (std::string(type) == "Decal") SetFloat(*decal, "Brightness", 2.0f);
        // A box over x -0.5..0, y -1..1, z -0.75..-0.25: the left half of the cube's front face.
        ctx.worldTransform = Matrix4::Scaling({0.5f, 2.0f, 0.5f}) * Matrix4::Translation({-0.25f, 0.0f, -0.5f});
        Evaluate(*decal, ctx);
        ctx.worldTransform = Matrix4::Identity();
        const float gain = std::string(type) == "Decal" ? 2.0f : 1.0f;
        const Texel inside = At(Target(GBufferSet::kEmissive), 29, 16);
        EXPECT_NEAR(inside[0], gain, 1e-3);
        EXPECT_NEAR(inside[1], 0.5f * gain, 1e-3);
        EXPECT_EQ(inside[3], 0.0f);
        EXPECT_EQ(At(Target(GBufferSet::kEmissive), 35, 16)[0], 0.0f);  // right half of the face
        EXPECT_EQ(At(Target(GBufferSet::kEmissive), 29, 2)[0], 0.0f);   // inside the box, no surface
        // The decal leaves the other targets alone.
        EXPECT_NEAR(At(Target(GBufferSet::kAlbedo), 29, 16)[0], 0.2f, 1e-3);
    }
}

TEST_F(DeferredOperators, DecalImageIsProjectedAlongTheBox) {
    // A 4 x 1 image: black, black, white, white (sRGB-encoded 8-bit).
    const uint32_t texels[4] = {0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                             ResourceDesc::kUsageDefault,
                                         kRGBA8, 4, 1);
    GpuResource image(&adapter(), desc, texels);
    ProbeSceneOp cube(&Cube());
    Evaluate(cube, ctx);
    auto decal = Create("Decal");
    ProbeImageOp source(&image);
    Connect(*decal, "ImageIn", source);
    // The box over the whole front face: its left half gets the black texel, the right the white.
    ctx.worldTransform = Matrix4::Translation({0.0f, 0.0f, -0.5f});
    Evaluate(*decal, ctx);
    EXPECT_NEAR(At(Target(GBufferSet::kEmissive), 29, 16)[0], 0.0f, 1e-3);  // u about 0.27
    EXPECT_NEAR(At(Target(GBufferSet::kEmissive), 35, 16)[0], 1.0f, 1e-3);  // u about 0.72
}

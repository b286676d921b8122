// The light operators through the registry: records as published, the light pass over a scene,
// and the transparency pass: its region scaling and composite, and the glass shader against a CPU
// trace of the same slab.
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "LightingFixture.h"
#include "TestScratch.h"
#include "base/HalfFloat.h"
#include "deferred/TransparencyPassOp.h"
#include "graph/ContextReport.h"
#include "graph/OperatorRegistry.h"
#include "graph/Value.h"
#include "scene/InstancedPart.h"

namespace {

void Set(Operator& op, const char* input, float value) {
    Property* p = op.FindInput(input);
    ASSERT_NE(p, nullptr) << input;
    static_cast<Float*>(p->function->GetValue())->value = value;
}

void Link(Operator& source, Operator& target, const char* input) {
    Property* in = target.FindInput(input);
    ASSERT_NE(in, nullptr) << input;
    Connection c;
    c.sourceOperator = &source;
    c.sourceProperty = &source.outputs[0];
    c.targetOperator = &target;
    c.targetProperty = in;
    c.sourceIndexInTarget = -1;
    target.AddConnection(c);
    in->AddSource(c.sourceProperty, -1);
    in->SortSources();
}

}  // namespace

TEST_F(LightingTest, LightOperatorsPublishTheirRecords) {
    auto dir = OperatorRegistry::Create("DirLight");
    auto point = OperatorRegistry::Create("PointLight");
    auto spot = OperatorRegistry::Create("SpotLight");
    ASSERT_TRUE(dir && point && spot);
    Set(*dir, "Color.G", 0.5f);
    Set(*dir, "Brightness", 3.0f);
    Set(*point, "Position.X", 1.0f);
    Set(*point, "Brightness", 4.0f);
    Set(*point, "ScattMultiplier", 2.0f);
    Set(*spot, "Direction.Y", -2.0f);
    Set(*spot, "ScattShadows", 1.0f);
    Set(*spot, "ScattSteps", 12.7f);
    ctx.worldTransform = Matrix4::RotationY(1.5707964f) * Matrix4::Translation({0, 2, 0});
    dir->outputs[0].Evaluate(0.0f, ctx);
    point->outputs[0].Evaluate(0.0f, ctx);
    spot->outputs[0].Evaluate(0.0f, ctx);

    ASSERT_EQ(ctx.lists.directionalLights.size(), 1u);
    const DirectionalLightRecord& d = ctx.lists.directionalLights[0];
    EXPECT_EQ(d.direction, (Vector3{1, 1, 1}));  // not transformed
    EXPECT_FLOAT_EQ(d.color[0], 3.0f);
    EXPECT_FLOAT_EQ(d.color[1], 1.5f);
    EXPECT_EQ(d.castsShadows, 0);
    ASSERT_EQ(ctx.lists.pointLights.size(), 1u);
    const PointLightRecord& p = ctx.lists.pointLights[0];
    // (1, 0, 0) turned a quarter about Y goes to (0, 0, -1), then up 2.
    EXPECT_NEAR(p.position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.position.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.position.z, -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(p.color[0], 1.0f);  // brightness kept apart
    EXPECT_FLOAT_EQ(p.brightness, 4.0f);
    EXPECT_FLOAT_EQ(p.radius, 5.0f);
    EXPECT_FLOAT_EQ(p.scattering[0], 0.1f);
    EXPECT_FLOAT_EQ(p.scattering[1], 2.0f);
    ASSERT_EQ(ctx.lists.spotLights.size(), 1u);
    const SpotLightRecord& s = ctx.lists.spotLights[0];
    EXPECT_NEAR(Length(s.direction), 1.0f, 1e-6f);
    EXPECT_NEAR(s.direction.y, -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(s.color[0], 10.0f);
    EXPECT_EQ(s.castsShadows, 1);
    EXPECT_FLOAT_EQ(s.scattering[3], 1.0f);
    EXPECT_EQ(s.scatteringSteps, 12);
    EXPECT_FLOAT_EQ(s.angle, 45.0f);
    EXPECT_FLOAT_EQ(s.farPlane, 10.0f);

    // The context report lists them; a new chain empties the lists.
    JsonWriter out;
    out.BeginObject();
    WriteContextSections(ctx, out);
    out.EndObject();
    const auto json = nlohmann::json::parse(out.Text());
    EXPECT_EQ(json["lights"]["directional"].size(), 1u);
    EXPECT_EQ(json["lights"]["point"][0]["brightness"], 4.0);
    EXPECT_EQ(json["lights"]["spot"][0]["scatteringSteps"], 12);
    BeginChain(ctx, {64, 32, false, true});
    EXPECT_TRUE(ctx.lists.directionalLights.empty() && ctx.lists.pointLights.empty() && ctx.lists.spotLights.empty());
}

TEST_F(LightingTest, LightPassLightsItsSceneAndALightEvaluatedTwiceAddsTwo) {
    auto pass = OperatorRegistry::Create("LightPass");
    auto group = OperatorRegistry::Create("Group");
    auto left = OperatorRegistry::Create("Group");
    auto right = OperatorRegistry::Create("Group");
    auto light = OperatorRegistry::Create("DirLight");
    auto cube = OperatorRegistry::Create("Cube");
    ASSERT_TRUE(pass && group && light && cube);
    Set(*light, "Direction.X", 0.0f);
    Set(*light, "Direction.Y", 0.0f);
    Set(*cube, "Size.X", 40.0f);
    Set(*cube, "Size.Y", 40.0f);
    Set(*cube, "Size.Z", 0.1f);
    Link(*cube, *light, "InScene");
    // The same light inside two groups.
    Link(*light, *left, "InScene");
    Link(*light, *right, "InScene");
    Link(*left, *group, "InScene");
    Link(*right, *group, "InScene");
    Link(*group, *pass, "SceneIn");
    WhiteMatte();
    ctx.currentImage = &Destination();
    pass->outputs[0].Evaluate(0.0f, ctx);
    EXPECT_EQ(ctx.lists.directionalLights.size(), 2u);
    Read();
    // The white wall facing the light gets 1 from each.
    EXPECT_NEAR(At(32, 16).r, 2.0f, 0.03f);
}

TEST_F(LightingTest, LightPassWithoutARenderTargetImageEvaluatesButDrawsNoLight) {
    auto pass = OperatorRegistry::Create("LightPass");
    auto light = OperatorRegistry::Create("DirLight");
    Link(*light, *pass, "SceneIn");
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource, 0x50304, 64, 32);
    GpuResource notATarget(&adapter(), desc);
    ctx.currentImage = &notATarget;
    const int drawn = Manager().Drawn().directional;
    pass->outputs[0].Evaluate(0.0f, ctx);
    EXPECT_EQ(ctx.lists.directionalLights.size(), 1u);
    EXPECT_EQ(Manager().Drawn().directional, drawn);
    // Nor while loading.
    ctx.loading = true;
    ctx.currentImage = &Destination();
    pass->outputs[0].Evaluate(0.0f, ctx);
    ctx.loading = false;
    EXPECT_EQ(Manager().Drawn().directional, drawn);
}

namespace {

// Gives a fixed image, as an image operator would.
class FixedImageOp : public Operator {
public:
    explicit FixedImageOp(GpuResource* image) {
        category = OperatorCategory::Image;
        AddOutput(PropertyType::Image, "ImageOut", std::make_unique<ImageFunction>(image));
        FinishDeclaration();
    }
    class ImageFunction : public Function {
    public:
        explicit ImageFunction(GpuResource* image) : image_(image) {}
        void Evaluate(float, const SourceList&, RenderContext& ctx) override { ctx.currentImage = image_; }

    private:
        GpuResource* image_;
    };
};

}  // namespace

TEST_F(LightingTest, LightPassSaysOnceThatItsEnvironmentIsNotACube) {
    auto pass = OperatorRegistry::Create("LightPass");
    ASSERT_TRUE(pass);
    auto flat = Texture(LightManager::kImageFormat, 16, 8);
    FixedImageOp image(flat.get());
    Link(image, *pass, "EnvMap");
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 2; ++frame) {
        ctx.currentImage = &Destination();
        pass->outputs[0].Evaluate(0.0f, ctx);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "LightPass: \"EnvMap\" gives a 16 x 8 image that is not a cube map";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + line.size()), std::string::npos) << log;
}

TEST(TransparencyRegion, EdgesAreScaledAndTruncated) {
    EXPECT_EQ(ScaleRegion(Region{0, 0, 64, 32}, 0.5f), (Region{0, 0, 32, 16}));
    EXPECT_EQ(ScaleRegion(Region{3, 5, 61, 27}, 0.5f), (Region{1, 2, 31, 14}));
    EXPECT_EQ(ScaleRegion(Region{10, 10, 20, 20}, 0.0f), (Region{0, 0, 0, 0}));
    EXPECT_EQ(ScaleRegion(Region{10, 10, 20, 20}, 1.0f), (Region{10, 10, 20, 20}));
}

class TransparencyTest : public LightingTest {
protected:
    // A blue opaque image and, in front of a wall, a red half-transparent glowing pane.
    std::unique_ptr<Operator> Pass(float percent) {
        auto pass = OperatorRegistry::Create("Transparency");
        Set(*pass, "Screen %", percent);
        pane_ = OperatorRegistry::Create("Cube");
        Set(*pane_, "Size.X", 1.0f);
        Set(*pane_, "Size.Y", 1.0f);
        Set(*pane_, "Size.Z", 0.01f);
        Link(*pane_, *pass, "SceneIn");
        return pass;
    }
    void Run(Operator& pass) {
        WhiteMatte();
        DrawWall();
        const float blue[4] = {0, 0, 1, 1};
        draw().ClearTarget(Destination(), blue);
        draw().UnbindTargets();
        ctx.material.baseColor[0] = ctx.material.baseColor[1] = ctx.material.baseColor[2] = 0.0f;
        ctx.material.baseColor[3] = 0.5f;
        ctx.material.emissiveColor[0] = 1.0f;
        ctx.worldTransform = Matrix4::Translation({0, 0, -1});
        ctx.currentImage = &Destination();
        pass.outputs[0].Evaluate(0.0f, ctx);
        ctx.worldTransform = Matrix4::Identity();
        Read();
    }
    std::unique_ptr<Operator> pane_;
};

TEST_F(TransparencyTest, HalfTransparentPaneIsBlendedOverTheOpaqueImage) {
    auto pass = Pass(100.0f);
    Run(*pass);
    EXPECT_EQ(ctx.currentImage, &Destination());
    EXPECT_EQ(ctx.region, (Region{0, 0, 64, 32}));
    EXPECT_EQ(ctx.currentProgram, nullptr);
    const Rgb c = At(32, 16);
    EXPECT_NEAR(c.r, 0.5f, 0.02f);
    EXPECT_NEAR(c.g, 0.0f, 0.02f);
    EXPECT_NEAR(c.b, 0.5f, 0.02f);
    // Outside the pane the image is untouched.
    EXPECT_EQ(At(2, 2).b, 1.0f);
    EXPECT_EQ(At(2, 2).r, 0.0f);
}

TEST_F(TransparencyTest, PaneBehindTheOpaqueSurfaceIsHidden) {
    auto pass = Pass(100.0f);
    WhiteMatte();
    DrawBox(Matrix4::Scaling({40, 40, 0.1f}) * Matrix4::Translation({0, 0, -2}));
    Run(*pass);
    EXPECT_EQ(At(32, 16).r, 0.0f);
}

// Glass reflects the environment the chain's light pass lit with: a clear pane of F0 0.04 seen
// head-on under a uniform cube of radiance 5 returns F0 x 5, blended with its alpha raised by the
// reflection (0.5 + 0.5 x F0). A chain without a light pass falls back to the fixed sky (green
// 0.65), so a cube from an earlier chain is not used.
TEST_F(TransparencyTest, GlassReflectsTheEnvironmentTheChainWasLitWith) {
    const float radiance = 5.0f, f0 = 0.04f;
    std::vector<uint16_t> texels(6 * 4 * 4 * 4, HalfFromFloat(radiance));
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                             ResourceDesc::kCube | ResourceDesc::kUsageImmutable,
                                         0x50304, 4, 4);
    desc.mipCount = 1;
    GpuResource cube(&adapter(), desc, texels.data());
    auto pass = Pass(100.0f);
    for (bool lit : {true, false}) {
        StartChain(64, 32);
        if (lit) Light(&cube);
        const float black[4] = {0, 0, 0, 1};
        draw().ClearTarget(Destination(), black);
        draw().UnbindTargets();
        ctx.material = MaterialState{};
        for (int c = 0; c < 3; ++c) ctx.material.baseColor[c] = 0.0f, ctx.material.specularColor[c] = f0;
        ctx.material.baseColor[3] = 0.5f;
        ctx.material.metalness = 0.0f;
        ctx.worldTransform = Matrix4::Translation({0, 0, -1});
        ctx.currentImage = &Destination();
        pass->outputs[0].Evaluate(0.0f, ctx);
        ctx.worldTransform = Matrix4::Identity();
        Read();
        const float expected = f0 * (lit ? radiance : 0.65f) * (0.5f + 0.5f * f0);
        EXPECT_NEAR(At(32, 16).g, expected, 0.1f * expected) << (lit ? "lit with the cube" : "no light pass");
    }
}

TEST_F(TransparencyTest, ReducedResolutionIsScaledBackOverTheWholeRegion) {
    for (float percent : {50.0f, 250.0f}) {
        auto pass = Pass(percent);
        Run(*pass);
        const Rgb c = At(32, 16);
        EXPECT_NEAR(c.r, 0.5f, 0.02f) << percent;
        EXPECT_NEAR(c.b, 0.5f, 0.02f) << percent;
        EXPECT_EQ(At(2, 2).b, 1.0f) << percent;
        EXPECT_EQ(At(62, 30).r, 0.0f) << percent;
    }
    // Nothing at all at 0 % or below: the image stays as it was.
    auto none = Pass(-20.0f);
    Run(*none);
    EXPECT_EQ(At(32, 16).r, 0.0f);
    EXPECT_EQ(At(32, 16).b, 1.0f);
}

TEST_F(TransparencyTest, AnEmptyShareStillPublishesTheLightsOfItsScene) {
    auto pass = Pass(0.0f);
    auto light = OperatorRegistry::Create("DirLight");
    Set(*light, "Direction.X", 0.0f);
    Set(*light, "Direction.Y", 0.0f);
    Link(*pane_, *light, "InScene");
    pass->FindInput("SceneIn")->RemoveSource(&pane_->outputs[0]);
    Link(*light, *pass, "SceneIn");
    Run(*pass);
    // Nothing is composited...
    EXPECT_EQ(At(32, 16).r, 0.0f);
    EXPECT_EQ(At(32, 16).b, 1.0f);
    // ...but the light is published and lights the opaque wall.
    ASSERT_EQ(ctx.lists.directionalLights.size(), 1u);
    Light();
    EXPECT_NEAR(At(32, 16).r, 1.0f, 0.03f);
}

// ---- Instanced meshes under another program ----------------------------------------------------

namespace {

// One instanced copy of the unit box flattened to a 1 x 1 x 0.01 pane, as the instancing
// operators draw it.
class InstancedPaneOp : public Operator {
public:
    explicit InstancedPaneOp(LoadedMeshBuffers& box) {
        AddOutput(PropertyType::Scene, "OutScene", std::make_unique<PaneFunction>(box));
        FinishDeclaration();
    }
    class PaneFunction : public Function {
    public:
        explicit PaneFunction(LoadedMeshBuffers& box) : box_(box) {}
        void Evaluate(float, const SourceList&, RenderContext& ctx) override {
            DeferredResources* deferred = GetDeferredResources(ctx);
            if (!deferred || !part_.Prepare(deferred->adapter, box_, 1)) return;
            part_.Write({Matrix4::Scaling({1, 1, 0.01f})});
            part_.Draw(ctx, false);
        }

    private:
        LoadedMeshBuffers& box_;
        InstancedPart part_;
    };
};

// Writes pure green albedo.
const char* kGreenShader =
    "#include \"common/gbuffer_mesh.hlsli\"\n"
    "MeshPixelIn VS(MeshVertexIn v) { return TransformMeshVertex(v, v.position, v.normal); }\n"
    "GBufferOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)\n"
    "{\n"
    "    GBufferSurface s = MeshSurface(i, frontFace);\n"
    "    s.albedo = float3(0.0, 1.0, 0.0);\n"
    "    return PackGBuffer(s);\n"
    "}\n";

}  // namespace

TEST_F(TransparencyTest, InstancedMeshesDrawWithTheCurrentProgram) {
    InstancedPaneOp pane(Cube());
    // Under a custom material: its shader's colour.
    const std::string path = TestScratch() + "green.hlsl";
    std::ofstream(path) << kGreenShader;
    auto material = OperatorRegistry::Create("CustomMaterial");
    ASSERT_TRUE(material);
    static_cast<Text*>(material->FindInput("Shader")->function->GetValue())->value = path;
    Link(pane, *material, "sceneIn");
    material->outputs[0].Evaluate(0.0f, ctx);
    const GBufferTest::Texel albedo = GBufferTest::At(Target(GBufferSet::kAlbedo), 32, 16);
    EXPECT_NEAR(albedo[0], 0.0f, 0.01f);
    EXPECT_NEAR(albedo[1], 1.0f, 0.01f);
    EXPECT_NEAR(albedo[2], 0.0f, 0.01f);

    // Under a transparency pass: blended into its image, the G-buffer's normal target untouched.
    BeginChain(ctx, {64, 32, false, true});
    auto pass = OperatorRegistry::Create("Transparency");
    Link(pane, *pass, "SceneIn");
    Run(*pass);
    const Rgb c = At(32, 16);
    EXPECT_NEAR(c.r, 0.5f, 0.02f);
    EXPECT_NEAR(c.g, 0.0f, 0.02f);
    EXPECT_NEAR(c.b, 0.5f, 0.02f);
    // The wall's front face lies 2.95 from the eye, the pane's 2.
    EXPECT_NEAR(GBufferTest::At(Target(GBufferSet::kNormal), 32, 16)[3], 2.95f, 0.02f);
}

namespace {

// The glass shader's picture, checked pixel by pixel against a CPU trace of the same slab: the
// eye ray bends at the front face by Snell's law (index 1.5, from F0 0.04), leaves the back face
// parallel to where it came from and lands on the wall behind, whose image is a ramp encoding its
// own UV (red u, green v, blue 1). Reflection is Schlick's with F0 0.04.
class GlassTest : public LightingTest {
protected:
    static constexpr float kF0 = 0.04f, kIndex = 1.5f;
    static constexpr float kWidth = 2.4f, kHeight = 1.6f;
    const Vector3 kCentre{0, 0, -1.2f};

    struct Expected {
        bool onGlass = false;
        float u = 0, v = 0;       // where the wall is seen, in image UV
        float fresnel = 0;        // Schlick reflectance at the entry
        float cosBent = 1;        // cosine of the refracted ray to the normal
    };

    void SetUp() override {
        LightingTest::SetUp();
        pass_ = OperatorRegistry::Create("Transparency");
        static_cast<Text*>(pass_->FindInput("Shader")->function->GetValue())->value = "data\\shaders\\glass.hlsl";
        pane_ = OperatorRegistry::Create("Cube");
        Link(*pane_, *pass_, "SceneIn");
    }

    // Renders a slab of the given tilt about the vertical axis and thickness, tinted, over the
    // ramp (or over black), under a uniform environment of the given radiance.
    void Render(float tiltDegrees, float thickness, const float tint[3], bool ramp, float radiance,
                bool occluder = false, float percent = 100.0f) {
        Set(*pass_, "Screen %", percent);
        tilt_ = tiltDegrees * 3.14159265f / 180.0f;
        thickness_ = thickness;
        Set(*pane_, "Size.X", kWidth);
        Set(*pane_, "Size.Y", kHeight);
        Set(*pane_, "Size.Z", std::max(thickness, 0.01f));
        std::vector<uint16_t> texels(6 * 4 * 4 * 4, HalfFromFloat(radiance));
        ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                                 ResourceDesc::kCube | ResourceDesc::kUsageImmutable,
                                             0x50304, 4, 4);
        desc.mipCount = 1;
        GpuResource cube(&adapter(), desc, texels.data());
        StartChain(64, 32);
        WhiteMatte();
        DrawWall();
        // A post in front of the glass, blue 0 in the image where it is seen.
        if (occluder) DrawBox(Matrix4::Scaling({0.3f, 4.0f, 0.1f}) * Matrix4::Translation({0, 0, -2.2f}));
        Light(&cube);
        const std::vector<uint8_t> normals = ReadBack(Target(GBufferSet::kNormal));
        occluded_.assign(size_t(width_) * height_, false);
        std::vector<uint16_t> image(size_t(width_) * height_ * 4, HalfFromFloat(0.0f));
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                uint16_t depth;
                std::memcpy(&depth, &normals[(size_t(y) * width_ + x) * 8 + 6], 2);
                occluded_[size_t(y) * width_ + x] = HalfToFloat(depth) < 1.0f;
                if (!ramp) continue;
                uint16_t* t = &image[(size_t(y) * width_ + x) * 4];
                t[0] = HalfFromFloat((float(x) + 0.5f) / float(width_));
                t[1] = HalfFromFloat((float(y) + 0.5f) / float(height_));
                t[2] = HalfFromFloat(occluded_[size_t(y) * width_ + x] ? 0.0f : 1.0f);
            }
        auto source = Texture(LightManager::kImageFormat, uint32_t(width_), uint32_t(height_), 0, image.data());
        draw().CopyResource(Destination(), *source);
        ctx.material = MaterialState{};
        for (int c = 0; c < 3; ++c) ctx.material.baseColor[c] = tint[c], ctx.material.specularColor[c] = kF0;
        ctx.material.baseColor[3] = 1.0f;
        ctx.material.metalness = thickness;
        ctx.material.roughness = 0.1f;
        ctx.worldTransform = Matrix4::RotationY(tilt_) * Matrix4::Translation(kCentre);
        ctx.currentImage = &Destination();
        pass_->outputs[0].Evaluate(0.0f, ctx);
        ctx.worldTransform = Matrix4::Identity();
        Read();
    }

    // The CPU trace through the point (x, y) of the image in pixels (x + 0.5 is a pixel's centre);
    // points within two pixels of the front face's edge, or whose ray would leave through a side
    // face, are not on the glass.
    Expected Trace(float x, float y) const {
        const float tanHalf = std::tan(30.0f * 3.14159265f / 180.0f), aspect = float(width_) / float(height_);
        const float nx = x / float(width_) * 2.0f - 1.0f;
        const float ny = 1.0f - y / float(height_) * 2.0f;
        const Vector3 eye{0, 0, -3};
        const Vector3 d = Normalize(Vector3{nx * tanHalf * aspect, ny * tanHalf, 1.0f});
        const Matrix4 rotation = Matrix4::RotationY(tilt_);
        const Vector3 n = Normalize(rotation.TransformVector({0, 0, -1}));  // towards the eye
        const Vector3 right = rotation.TransformVector({1, 0, 0}), up{0, 1, 0};
        const float half = std::max(thickness_, 0.01f) * 0.5f;
        const Vector3 front = kCentre + n * half;
        const float cosI = -Dot(d, n);
        Expected e;
        if (cosI <= 0.0f) return e;
        const Vector3 entry = eye + d * (Dot(front - eye, n) / -cosI);
        const float margin = 2.0f * 2.0f * 2.95f * tanHalf / float(height_);
        auto inside = [&](const Vector3& p) {
            const Vector3 local = p - kCentre;
            return std::abs(Dot(local, right)) < kWidth * 0.5f - margin &&
                   std::abs(Dot(local, up)) < kHeight * 0.5f - margin;
        };
        if (!inside(entry)) return e;
        const float eta = 1.0f / kIndex;
        const float cosT = std::sqrt(1.0f - eta * eta * (1.0f - cosI * cosI));
        const Vector3 bent = d * eta + n * (eta * cosI - cosT);
        const Vector3 exitPoint = entry + bent * (thickness_ / cosT);
        if (!inside(exitPoint)) return e;
        const float wallZ = -0.05f;
        const Vector3 hit = exitPoint + d * ((wallZ - exitPoint.z) / d.z);
        const Matrix4 m = Matrix4::ViewFromCamera(ctx.camera.camera) * ctx.camera.projection;
        const float cx = hit.x * m.m[0][0] + hit.y * m.m[1][0] + hit.z * m.m[2][0] + m.m[3][0];
        const float cy = hit.x * m.m[0][1] + hit.y * m.m[1][1] + hit.z * m.m[2][1] + m.m[3][1];
        const float cw = hit.x * m.m[0][3] + hit.y * m.m[1][3] + hit.z * m.m[2][3] + m.m[3][3];
        e.onGlass = true;
        e.u = cx / cw * 0.5f + 0.5f;
        e.v = 0.5f - cy / cw * 0.5f;
        e.fresnel = kF0 + (1.0f - kF0) * std::pow(1.0f - cosI, 5.0f);
        e.cosBent = cosT;
        return e;
    }

    std::unique_ptr<Operator> pass_, pane_;
    float tilt_ = 0, thickness_ = 0;
    std::vector<bool> occluded_;
};

}  // namespace

// A slab tilted 50 degrees shifts the wall seen through it sideways by Snell's law (several
// pixels here), tints it by one thickness's transmittance along the slanted path and lets
// through what Fresnel does not reflect; a black environment leaves only the transmission.
// Head-on, the same slab shows the wall where it is, tinted. At half resolution each pixel of the
// intermediate image, enlarged two times, shows what the trace through its centre finds.
TEST_F(GlassTest, SlabShiftsAndTintsTheSceneBehindBySnellsLaw) {
    const float tint[3] = {1.0f, 1.0f, 0.5f};
    const std::pair<float, float> cases[] = {{50.0f, 100.0f}, {0.0f, 100.0f}, {50.0f, 50.0f}};
    for (const auto& [tilt, percent] : cases) {
        Render(tilt, 0.8f, tint, true, 0.0f, false, percent);
        const int step = percent < 100.0f ? 2 : 1;
        int checked = 0;
        float largestShift = 0.0f;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const float cx = float(x / step * step) + 0.5f * float(step);
                const float cy = float(y / step * step) + 0.5f * float(step);
                const Expected e = Trace(cx, cy);
                if (!e.onGlass) continue;
                ++checked;
                const Rgb c = At(x, y);
                const float pass = 1.0f - e.fresnel;
                const float shift = std::abs(e.u * float(width_) - cx);
                largestShift = std::max(largestShift, shift);
                // Head-on, only the perspective's slant shifts: nothing under the centre.
                if (tilt == 0.0f && x == width_ / 2 && y == height_ / 2) EXPECT_LT(shift, 0.1f);
                const std::string where = std::to_string(int(tilt)) + " deg, " + std::to_string(int(percent)) +
                                          " % at " + std::to_string(x) + ", " + std::to_string(y);
                // A quarter of a pixel.
                EXPECT_NEAR(c.r / pass, e.u, 0.25f / float(width_)) << where;
                EXPECT_NEAR(c.g / pass, e.v, 0.25f / float(height_)) << where;
                EXPECT_NEAR(c.b, std::pow(tint[2], 1.0f / e.cosBent) * pass, 0.01f) << where;
            }
        EXPECT_GT(checked, 40) << tilt;
        if (tilt > 0.0f) EXPECT_GT(largestShift, 2.0f);
    }
}

// Over a black image the glass shows only its reflection: Schlick's F0 + (1 - F0)(1 - cos)^5 of
// the environment's radiance, rising from 4 % head-on to several times that at a grazing tilt.
// The tint colours what passes through, never the reflection.
TEST_F(GlassTest, ReflectionFollowsSchlickUpToGrazingAngles) {
    const float tint[3] = {0.3f, 0.8f, 1.0f}, radiance = 2.0f;
    for (float tilt : {0.0f, 78.0f}) {
        Render(tilt, 0.0f, tint, false, radiance);
        int checked = 0;
        float largest = 0.0f;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const Expected e = Trace(float(x) + 0.5f, float(y) + 0.5f);
                if (!e.onGlass) continue;
                ++checked;
                largest = std::max(largest, e.fresnel);
                const Rgb c = At(x, y);
                for (float channel : {c.r, c.g, c.b})
                    EXPECT_NEAR(channel, e.fresnel * radiance, 0.03f * radiance) << tilt << " deg at " << x << ", " << y;
            }
        EXPECT_GT(checked, 4) << tilt;
        if (tilt > 0.0f) EXPECT_GT(largest, 0.25f);
    }
}

// Where the bent ray would land on a post standing in front of the glass, the glass shows the
// straight view instead: the post cannot be seen through the glass it hides. Without the depth
// test, the pixels beside the post on the side the slab shifts towards would show it.
TEST_F(GlassTest, RefractionNeverShowsWhatStandsInFrontOfTheGlass) {
    const float tint[3] = {1.0f, 1.0f, 1.0f};
    Render(50.0f, 0.8f, tint, true, 0.0f, true);
    int checked = 0, besidePost = 0;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            if (occluded_[size_t(y) * width_ + x] || !Trace(float(x) + 0.5f, float(y) + 0.5f).onGlass) continue;
            ++checked;
            bool near = false;
            for (int dx = -4; dx <= 4; ++dx)
                near = near || (x + dx >= 0 && x + dx < width_ && occluded_[size_t(y) * width_ + x + dx]);
            besidePost += near;
            EXPECT_GT(At(x, y).b, 0.5f) << x << ", " << y;
        }
    EXPECT_GT(checked, 40);
    EXPECT_GT(besidePost, 10);
}

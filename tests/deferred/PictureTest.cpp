// Renders a small scene into the G-buffer at 240 x 120 and writes a preview PNG into the build
// folder (gbuffer_preview.png): on the left the albedo lit by one light from the upper left plus
// the emissive target, on the right the normals as colours. docs/gbuffer_preview.png is a copy.
#include <cmath>

#include "GBufferFixture.h"
#include "common/Pictures.h"
#include "deferred/MaterialOperators.h"
#include "graph/OperatorRegistry.h"
#include "graph/Value.h"

namespace {

void SetFloat(Operator& op, const char* name, float value) {
    static_cast<Float*>(op.FindInput(name)->function->GetValue())->value = value;
}
void SetText(Operator& op, const char* name, const std::string& value) {
    static_cast<Text*>(op.FindInput(name)->function->GetValue())->value = value;
}

}  // namespace

TEST_F(GBufferTest, PreviewPictureOfCubeSpheresAndDecal) {
    constexpr uint32_t W = 240, H = 120;
    ctx.region = {0, 0, int32_t(W), int32_t(H)};
    BeginChain(ctx, {int32_t(W), int32_t(H), false, true});
    ctx.camera.camera = Matrix4::FromBasis({1, 0, 0}, {0, 0.94f, 0.342f}, {0, -0.342f, 0.94f}, {0, 1.2f, -3.6f});
    ctx.camera.previousCamera = ctx.camera.camera;

    // A metal-looking red cube turned about Y, drawn through a Material operator.
    ctx.worldTransform = Matrix4::RotationRollPitchYaw({0.0f, 0.6f, 0.0f}) * Matrix4::Translation({0.0f, 0.1f, 0.0f});
    ctx.previousWorldTransform = ctx.worldTransform;
    ctx.material.baseColor[0] = 0.8f;
    ctx.material.baseColor[1] = 0.15f;
    ctx.material.baseColor[2] = 0.1f;
    Pass().DrawMesh(Cube().Buffers(), ctx);
    ctx.material = MaterialState{};

    // A floor under the spheres.
    ctx.worldTransform = Matrix4::Scaling({20.0f, 0.2f, 20.0f}) * Matrix4::Translation({0.0f, -1.2f, 0.0f});
    ctx.previousWorldTransform = ctx.worldTransform;
    Pass().DrawMesh(Cube().Buffers(), ctx);

    // The spheres.
    auto march = OperatorRegistry::Create("RayMarching");
    SetText(*march, "Filepath", "data/shaders/raymarch_spheres.hlsl");
    SetFloat(*march, "Param1.X", 0.0f);
    SetFloat(*march, "Param1.Y", 0.0f);
    SetFloat(*march, "Param1.Z", 0.0f);
    SetFloat(*march, "Param1.W", 0.35f);
    SetFloat(*march, "Param2.X", 1.5f);
    ctx.worldTransform = Matrix4::Identity();
    march->outputs[0].Evaluate(0.7f, ctx);

    // A decal glowing over the cube's upper half.
    auto decal = OperatorRegistry::Create("Decal");
    SetFloat(*decal, "EmissiveColor.R", 0.2f);
    SetFloat(*decal, "EmissiveColor.G", 0.6f);
    SetFloat(*decal, "EmissiveColor.B", 1.0f);
    ctx.worldTransform = Matrix4::Scaling({1.4f, 0.4f, 1.4f}) * Matrix4::Translation({0.0f, 0.55f, 0.0f});
    decal->outputs[0].Evaluate(0.0f, ctx);

    auto read = [&](int index) {
        std::vector<uint8_t> bytes = ReadBack(Target(index));
        std::vector<float> values(bytes.size() / 2);
        for (size_t i = 0; i < values.size(); ++i) {
            uint16_t h;
            std::memcpy(&h, &bytes[i * 2], 2);
            values[i] = HalfToFloat(h);
        }
        return values;
    };
    const std::vector<float> albedo = read(GBufferSet::kAlbedo), normal = read(GBufferSet::kNormal),
                             emissive = read(GBufferSet::kEmissive);
    std::vector<uint8_t> rgb(size_t(W) * 2 * H * 3);
    const float light[3] = {-0.5f, 0.75f, -0.43f};
    int empty = 0;
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x) {
            const size_t at = (size_t(y) * W + x) * 4;
            uint8_t* left = &rgb[(size_t(y) * W * 2 + x) * 3];
            uint8_t* right = &rgb[(size_t(y) * W * 2 + W + x) * 3];
            if (normal[at + 3] >= 65000.0f) {
                ++empty;
                for (int c = 0; c < 3; ++c) left[c] = right[c] = 24;
                continue;
            }
            const float ndotl =
                std::max(0.0f, normal[at] * light[0] + normal[at + 1] * light[1] + normal[at + 2] * light[2]);
            for (int c = 0; c < 3; ++c) {
                left[c] = EncodeSrgb8(albedo[at + c] * (0.15f + 0.85f * ndotl) + emissive[at + c]);
                right[c] = uint8_t(std::lround((normal[at + c] * 0.5f + 0.5f) * 255.0f));
            }
        }
    }
    EXPECT_GT(empty, 0);                // sky above the horizon
    EXPECT_LT(empty, int(W * H / 2));   // floor, cube and spheres cover most of it
    EXPECT_TRUE(WritePicturePng(std::string(QUOLM_BINARY_DIR) + "/gbuffer_preview.png", W * 2, H, rgb));
}

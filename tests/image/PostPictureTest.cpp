// A before/after sheet of the passes written into the build folder (the showcase frames of each
// effect are docs/post/*.png): per row the input on the left and the pass's output on the right,
// both shown through the same filmic curve and sRGB encoding as the tone-mapping pass, except the first row, whose
// input is shown clamped as a chain without tone mapping would show it. Rows: tone mapping,
// bloom, depth of field (far half out of focus), ambient occlusion (a box corner), fog, pixel
// sorting.
#include "PostFixture.h"
#include "common/Pictures.h"
#include "device/ShaderLoader.h"
#include "base/Matrix4.h"
#include "image/PixelSortingOp.h"
#include "image/ScreenSpaceOperators.h"

namespace {
constexpr uint32_t kScale = 3;

float Filmic(float x) {
    x = std::max(x, 0.0f);
    return std::clamp((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
}
}  // namespace

class PostPictureTest : public PostTest {
protected:
    static constexpr uint32_t kRows = 6;
    static constexpr uint32_t kSheetW = kW * 2 * kScale, kSheetH = kH * kRows * kScale;

    // Mode 0: filmic + sRGB; 1: clamp + sRGB; 2: already display-encoded.
    void Put(const Image& img, uint32_t row, uint32_t column, int mode) {
        for (uint32_t y = 0; y < kH * kScale; ++y)
            for (uint32_t x = 0; x < kW * kScale; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float v = At(img, x / kScale, y / kScale, c);
                    const uint8_t byte = mode == 2 ? uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f))
                                                   : EncodeSrgb8(mode == 0 ? Filmic(v) : v);
                    sheet[((size_t(row) * kH * kScale + y) * kSheetW + column * kW * kScale + x) * 3 + size_t(c)] =
                        byte;
                }
    }
    static Image Scene() {
        return Fill([](uint32_t x, uint32_t y) -> std::array<float, 4> {
            const float sky = 0.3f + 0.7f * float(kH - y) / kH;
            if (std::hypot(float(x) - 48.0f, float(y) - 8.0f) < 3.0f) return {40, 36, 30, 1};
            if (y > 20) {
                const float v = ((x / 4 + y / 4) % 2) ? 0.9f : 0.15f;
                return {v, v * 0.8f, v * 0.6f, 1};
            }
            if (x > 8 && x < 24 && y > 6) return {0.8f, 0.1f, 0.05f, 1};
            return {sky * 0.4f, sky * 0.6f, sky, 1};
        });
    }
    std::vector<uint8_t> sheet = std::vector<uint8_t>(size_t(kSheetW) * kSheetH * 3, 0);
};

TEST_F(PostPictureTest, BeforeAndAfterSheet) {
    PostProcessManager& m = manager();
    const Image scene = Scene();
    auto source = Upload(scene);
    auto target = Target();

    ASSERT_TRUE(m.RunToneMapping({1.0f, 0.3f}, *source, *target, Full()));
    Put(scene, 0, 0, 1);
    Put(Read(*target), 0, 1, 2);

    ASSERT_TRUE(m.RunBloom({1.0f, 12.0f, 12.0f, 1.0f}, *source, *target, Full()));
    Put(scene, 1, 0, 0);
    Put(Read(*target), 1, 1, 0);

    CameraBlock camera;
    camera.projection = Matrix4::Perspective(60.0f, 2.0f, 0.1f, 100.0f);
    camera.fieldOfView = 60.0f;
    auto deviceDepth = [](float z) { return 100.0f * (z - 0.1f) / (z * 99.9f); };
    auto depth = Upload(Fill([&](uint32_t x, uint32_t) -> std::array<float, 4> {
        return {deviceDepth(x < 32 ? 1.0f : 30.0f), 0, 0, 1};
    }));
    ASSERT_TRUE(m.RunDof({0.45f, 1.0f, 0.075f}, *source, *depth, camera, *target, Full()));
    Put(scene, 2, 0, 0);
    Put(Read(*target), 2, 1, 0);

    // A back wall at z = 5 with a side wall at x = 1 and a floor at y = -1.
    const float t = std::tan(30.0f * 3.14159265f / 180.0f);
    const Image normals = Fill([&](uint32_t x, uint32_t y) -> std::array<float, 4> {
        const float sx = ((float(x) + 0.5f) / kW * 2.0f - 1.0f) * t * 2.0f;
        const float sy = (1.0f - (float(y) + 0.5f) / kH * 2.0f) * t;
        float z = 5.0f;
        std::array<float, 4> n = {0, 0, -1, 5};
        if (sx > 0.2f && 1.0f / sx < z) z = 1.0f / sx, n = {-1, 0, 0, z};
        if (sy < -0.2f && -1.0f / sy < z) z = -1.0f / sy, n = {0, 1, 0, z};
        return n;
    });
    auto normalTexture = Upload(normals);
    auto white = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0.8f, 0.8f, 0.8f, 1}; }));
    SsaoSettings ssao;
    ssao.radius = 0.8f;
    ASSERT_TRUE(m.RunSsao(ssao, *white, *normalTexture, camera, *target, Full()));
    Put(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0.8f, 0.8f, 0.8f, 1}; }), 3, 0, 0);
    Put(Read(*target), 3, 1, 0);

    std::unique_ptr<ShaderProgram> fog;
    ASSERT_TRUE(LoadProgramByPath("data//shaders//fog.hlsl", {"VS", nullptr, nullptr, nullptr, "PS", nullptr}, fog));
    auto fogDepth = Upload(Fill([&](uint32_t x, uint32_t y) -> std::array<float, 4> {
        return {deviceDepth(At(normals, x, y, 3)), 0, 0, 1};
    }));
    FogSettings fogSettings;
    fogSettings.maxDistance = 12.0f;
    RunFogPass(*fog, *source, *normalTexture, *white, *fogDepth, camera, fogSettings, *target, Full());
    Put(scene, 4, 0, 0);
    Put(Read(*target), 4, 1, 0);

    PixelSorter sorter(adapter());
    PixelSortingSettings sort;
    sort.blackVal = 0.3f;
    sort.vertical = true;
    ASSERT_TRUE(sorter.Run(*source, *target, Full(), sort));
    Put(scene, 5, 0, 0);
    Put(Read(*target), 5, 1, 0);

    EXPECT_TRUE(WritePicturePng(std::string(QUOLM_BINARY_DIR) + "/post_passes.png", kSheetW, kSheetH, sheet));
}

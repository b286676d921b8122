#include "PostFixture.h"

#include <algorithm>
#include <cmath>

#include "deferred/CopyPass.h"
#include "device/ShaderLoader.h"
#include "device/ShaderProgram.h"
#include "base/Matrix4.h"
#include "image/PixelSortingOp.h"
#include "image/SSFluidsOp.h"
#include "image/ScreenSpaceOperators.h"

namespace {
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
}

class ScreenSpaceTest : public PostTest {
protected:
    void SetUp() override {
        camera.camera = Matrix4::Identity();
        camera.nearDistance = 0.1f;
        camera.farDistance = 100.0f;
        camera.projection = Matrix4::Perspective(60.0f, 2.0f, 0.1f, 100.0f);
    }
    float DeviceDepth(float z) const {
        const float n = camera.nearDistance, f = camera.farDistance;
        return f * (z - n) / (z * (f - n));
    }
    std::unique_ptr<ShaderProgram> Load(const char* path) {
        std::unique_ptr<ShaderProgram> program;
        EXPECT_TRUE(LoadProgramByPath(path, kEntries, program)) << path;
        return program;
    }
    CameraBlock camera;
};

TEST_F(ScreenSpaceTest, FogReachesItsColourAtMaxDistanceAndThinsNearer) {
    auto program = Load("data//shaders//fog.hlsl");
    ASSERT_TRUE(program);
    auto image = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {1, 0, 0, 1}; }));
    auto material = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0.5f, 0, 0.04f, 0}; }));
    auto target = Target();
    FogSettings settings;
    settings.color[0] = 0.2f;
    settings.color[1] = 0.4f;
    settings.color[2] = 0.8f;

    auto normalsFar = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0, 0, -1, 20}; }));
    auto depthFar = Upload(Fill([&](uint32_t, uint32_t) -> std::array<float, 4> { return {DeviceDepth(20), 0, 0, 1}; }));
    settings.maxDistance = 20.0f;
    RunFogPass(*program, *image, *normalsFar, *material, *depthFar, camera, settings, *target, Full());
    Image out = Read(*target);
    for (uint32_t x : {0u, 31u, 63u}) {
        EXPECT_NEAR(At(out, x, 16, 0), 0.2f, 2e-3f);
        EXPECT_NEAR(At(out, x, 16, 1), 0.4f, 2e-3f);
        EXPECT_NEAR(At(out, x, 16, 2), 0.8f, 2e-3f);
    }

    settings.maxDistance = 1000.0f;
    auto normalsNear = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0, 0, -1, 5}; }));
    auto depthNear = Upload(Fill([&](uint32_t, uint32_t) -> std::array<float, 4> { return {DeviceDepth(5), 0, 0, 1}; }));
    RunFogPass(*program, *image, *normalsNear, *material, *depthNear, camera, settings, *target, Full());
    out = Read(*target);
    EXPECT_GT(At(out, 31, 16, 0), 0.9f);
    EXPECT_LT(At(out, 31, 16, 2), 0.1f);
    EXPECT_GT(At(out, 31, 16, 2), 0.0f) << "a little fog even near";
}

TEST_F(ScreenSpaceTest, EngraverDrawsThickerLinesWhereDarker) {
    auto program = Load("data/shaders/imageShaders/engraver.hlsl");
    ASSERT_TRUE(program);
    auto image = Upload(Fill([](uint32_t x, uint32_t) -> std::array<float, 4> {
        const float v = x < 32 ? 0.2f : 0.7f;
        return {v, v, v, 1};
    }));
    auto target = Target();
    EngraverSettings s;
    s.scale = 0.05f;
    s.rotation = 0.0f;
    RunEngraverPass(*program, *image, nullptr, s, *target, Full());
    const Image out = Read(*target);
    int darkInk = 0, lightInk = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) (x < 32 ? darkInk : lightInk) += At(out, x, y, 0) < 0.5f;
    EXPECT_GT(darkInk, lightInk * 2);
    EXPECT_GT(lightInk, 0) << "lines, not a flat fill";
    EXPECT_LT(darkInk, 32 * 32) << "lines, not a flat fill";
}

TEST_F(ScreenSpaceTest, PixelSortingYieldsSortedRunsAndKeepsDarkPixels) {
    PixelSorter sorter(adapter());
    ASSERT_TRUE(sorter.Ready());
    // Rows of shuffled brightness with a black separator every 16 pixels.
    auto source = Upload(Fill([](uint32_t x, uint32_t y) -> std::array<float, 4> {
        if (x % 16 == 0) return {0, 0, 0, 1};
        const float v = 0.2f + 0.05f * float((x * 7 + y * 3) % 16);
        return {v, v * 0.5f, v, 1};
    }));
    auto target = Target();
    PixelSortingSettings s;
    ASSERT_TRUE(sorter.Run(*source, *target, Full(), s));
    const Image out = Read(*target);
    for (uint32_t y = 0; y < kH; y += 5) {
        for (uint32_t x = 0; x < kW; ++x) {
            if (x % 16 == 0) {
                EXPECT_EQ(At(out, x, y, 0), 0.0f) << "separator stays";
                continue;
            }
            if (x % 16 != 1) EXPECT_GE(At(out, x, y, 0), At(out, x - 1, y, 0)) << x << "," << y;
        }
    }
    // A run holds the same pixels after sorting: compare sums.
    auto sum = [&](const Image& img, uint32_t y) {
        double total = 0;
        for (uint32_t x = 1; x < 16; ++x) total += At(img, x, y, 0);
        return total;
    };
    const Image in = Fill([](uint32_t x, uint32_t y) -> std::array<float, 4> {
        if (x % 16 == 0) return {0, 0, 0, 1};
        const float v = 0.2f + 0.05f * float((x * 7 + y * 3) % 16);
        return {v, v * 0.5f, v, 1};
    });
    EXPECT_NEAR(sum(out, 3), sum(in, 3), 0.01);

    s.horizontal = false;
    EXPECT_FALSE(sorter.Run(*source, *target, Full(), s)) << "neither direction: nothing drawn";
}

// Hundreds of runs a row and more columns than one dispatch row of groups once held: every line
// sorts as a stable sort of each run of bright pixels on the CPU does.
TEST_F(ScreenSpaceTest, PixelSortingSortsEveryRunOfEveryLine) {
    PixelSorter sorter(adapter());
    ASSERT_TRUE(sorter.Ready());
    const uint32_t w = 2100, h = 6;
    const Image in = Fill(
        [](uint32_t x, uint32_t y) -> std::array<float, 4> {
            if ((x + y * 3) % 5 == 0) return {0, 0, 0, 1};
            const float v = 0.2f + 0.05f * float((x * 7 + y * 13) % 17);
            return {v, v, v, 1};
        },
        w, h);
    auto source = Upload(in, w, h);
    auto target = Target(w, h);
    for (bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal ? "rows" : "columns");
        PixelSortingSettings s;
        s.horizontal = horizontal;
        s.vertical = !horizontal;
        ASSERT_TRUE(sorter.Run(*source, *target, Full(w, h), s));
        const Image out = Read(*target);
        Image expected = in;
        const uint32_t lines = horizontal ? h : w, length = horizontal ? w : h;
        auto at = [&](uint32_t line, uint32_t along) {
            return (size_t(horizontal ? line : along) * w + (horizontal ? along : line)) * 4;
        };
        auto brightness = [&](size_t i) { return (in[i] + in[i + 1] + in[i + 2]) / 3.0f; };
        for (uint32_t line = 0; line < lines; ++line) {
            for (uint32_t start = 0; start < length;) {
                uint32_t end = start;
                while (end < length && brightness(at(line, end)) > s.blackVal) ++end;
                std::vector<uint32_t> order(end - start);
                for (uint32_t k = 0; k < order.size(); ++k) order[k] = start + k;
                std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                    return brightness(at(line, a)) < brightness(at(line, b));
                });
                for (uint32_t k = 0; k < order.size(); ++k)
                    for (int c = 0; c < 4; ++c) expected[at(line, start + k) + c] = in[at(line, order[k]) + c];
                start = std::max(end, start + 1);
            }
        }
        int failures = 0;
        for (size_t i = 0; i < expected.size() && failures < 5; ++i)
            if (std::fabs(expected[i] - out[i]) > 2e-3f) {
                ADD_FAILURE() << "at " << i / 4 % w << "," << i / 4 / w << ": expected " << expected[i] << " got " << out[i];
                ++failures;
            }
    }
}

TEST_F(ScreenSpaceTest, ReflectionsShowAQuadInAMirrorFloorAtTheMirroredPixel) {
    auto reflect = Load("data/shaders/ssr.hlsl");
    auto blur = Load("data/shaders/ssrBlur.hlsl");
    auto copy = Load("data/shaders/copy.hlsl");
    ASSERT_TRUE(reflect && blur && copy);
    copy->renderState = adapter().GetRenderState(CopyRenderStateDesc());
    // A red quad (x in [-1, 1], y in [-1, 1]) standing at z = 5 on a mirror floor at y = -1;
    // nothing else is drawn.
    const float t = std::tan(30.0f * 3.14159265f / 180.0f);
    std::vector<int> kind(kW * kH);
    const Image normals = Fill([&](uint32_t x, uint32_t y) -> std::array<float, 4> {
        const float sx = ((float(x) + 0.5f) / kW * 2.0f - 1.0f) * t * 2.0f;
        const float sy = (1.0f - (float(y) + 0.5f) / kH * 2.0f) * t;
        if (std::fabs(sx * 5.0f) <= 1.0f && std::fabs(sy * 5.0f) <= 1.0f) {
            kind[y * kW + x] = 1;
            return {0, 0, -1, 5};
        }
        if (sy < -0.2f) {
            kind[y * kW + x] = 2;
            return {0, 1, 0, -1.0f / sy};
        }
        return {0, 0, 0, 65504};
    });
    const Image colours = Fill([&](uint32_t x, uint32_t y) -> std::array<float, 4> {
        const int k = kind[y * kW + x];
        return k == 1 ? std::array<float, 4>{1, 0, 0, 1}
                      : k == 2 ? std::array<float, 4>{0.1f, 0.1f, 0.1f, 1} : std::array<float, 4>{0, 0, 0.2f, 1};
    });
    auto image = Upload(colours);
    auto normalTexture = Upload(normals);
    auto material = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0.0f, 1, 0.04f, 0}; }));
    auto albedo = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {1, 1, 1, 1}; }));
    auto reflection = Target();
    auto target = Target();
    SsrSettings s;
    s.blurRadius = 0.0f;
    RunSsrPasses(*reflect, *blur, *copy, *image, *normalTexture, *material, *albedo, camera, s, *reflection,
                 *target, Full());
    const Image out = Read(*target);
    // The quad's bottom edge meets the floor at z = 5; its middle (y = 0) is mirrored at y = -2,
    // seen on the floor at z = 2.5, i.e. 0.4 below the axis at unit depth.
    const uint32_t row = uint32_t((1.0f + 0.4f / t) / 2.0f * kH);
    ASSERT_EQ(kind[row * kW + 32], 2);
    EXPECT_GT(At(out, 32, row, 0), 0.5f) << "red reflected on the floor below the quad";
    EXPECT_LT(At(out, 32, row, 2), 0.1f);
    EXPECT_LT(At(out, 2, row, 0), 0.2f) << "no quad mirrored far to the side";
    EXPECT_NEAR(At(out, 32, 16, 0), 1.0f, 1e-3f) << "the quad itself is the input";
}

TEST_F(ScreenSpaceTest, FluidConservesDyeAndStaysFiniteWithoutForces) {
    // The solver is the operator's at a quarter of its grid, so a hundred steps stay quick.
    FluidSolver solver(adapter(), 128);
    ASSERT_TRUE(solver.Ready());
    const uint32_t n = solver.Dim();
    ASSERT_EQ(n, 128u);
    // A swirl around the centre (divergence-free) and a blob of dye off-centre.
    std::vector<float> velocity(size_t(n) * n * 4, 0.0f), dye(size_t(n) * n * 4, 0.0f);
    double total = 0.0;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float dx = float(x) + 0.5f - n / 2.0f, dy = float(y) + 0.5f - n / 2.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float speed = r < 50.0f ? 10.0f * std::sin(3.14159265f * r / 50.0f) : 0.0f;
            velocity[(size_t(y) * n + x) * 4 + 0] = r > 0 ? -dy / r * speed : 0.0f;
            velocity[(size_t(y) * n + x) * 4 + 1] = r > 0 ? dx / r * speed : 0.0f;
            const float bx = float(x) - 82.5f, by = float(y) - 64.0f;
            const float d = std::exp(-(bx * bx + by * by) / (2.0f * 5.0f * 5.0f));
            dye[(size_t(y) * n + x) * 4] = d;
            total += d;
        }
    auto velocityStart = Texture(FormatCode::RGBA32F, n, n, ResourceDesc::kUnorderedAccess, velocity.data());
    auto dyeStart = Texture(FormatCode::RGBA32F, n, n, ResourceDesc::kUnorderedAccess, dye.data());
    draw().CopyResource(solver.Velocity(), *velocityStart);
    draw().CopyResource(solver.Dye(), *dyeStart);
    auto gbufferVelocity = Texture(FormatCode::RGBA32F, kW, kH);
    auto image = Target();
    FluidSettings s;
    s.viscosity = 0.0f;
    s.stepsPerSecond = 240.0f;
    for (int i = 0; i < 100; ++i) solver.Step(s, *gbufferVelocity, nullptr, *image, Full());
    const std::vector<uint8_t> bytes = ReadBack(solver.Dye());
    double after = 0.0, moved = 0.0;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            float v;
            std::memcpy(&v, &bytes[(size_t(y) * n + x) * 16], 4);
            ASSERT_TRUE(std::isfinite(v));
            after += v;
            moved += std::fabs(v - dye[(size_t(y) * n + x) * 4]);
        }
    EXPECT_NEAR(after / total, 1.0, 0.05);
    EXPECT_GT(moved, 0.2 * total) << "the swirl carried the dye";
}

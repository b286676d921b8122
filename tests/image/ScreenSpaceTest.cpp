#include "PostFixture.h"
#include "base/ResourceFailures.h"
#include "common/Pictures.h"

#include <algorithm>
#include <cmath>

#include "deferred/CopyPass.h"
#include "device/ShaderLoader.h"
#include "device/ShaderProgram.h"
#include "base/Matrix4.h"
#include "image/PixelSortingOp.h"
#include "image/SSFluidsOp.h"
#include "image/HiZReflectionTracer.h"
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
    // The fluid's velocity grid holds two floats a cell; cells given with two or four floats.
    void SetFluidVelocity(FluidSolver& solver, const std::vector<float>& cells) {
        const size_t count = size_t(solver.Dim()) * solver.Dim(), stride = cells.size() / count;
        std::vector<float> pairs(count * 2);
        for (size_t i = 0; i < count; ++i) pairs[i * 2] = cells[i * stride], pairs[i * 2 + 1] = cells[i * stride + 1];
        auto upload = Texture(FormatCode::RG32F, solver.Dim(), solver.Dim(), ResourceDesc::kUnorderedAccess,
                              pairs.data());
        draw().CopyResource(solver.Velocity(), *upload);
    }
    std::vector<float> FluidVelocity(FluidSolver& solver) {
        const std::vector<uint8_t> bytes = ReadBack(solver.Velocity());
        std::vector<float> cells(bytes.size() / 4);
        std::memcpy(cells.data(), bytes.data(), cells.size() * 4);
        return cells;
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

// The sorting rule on the CPU: along each line of the region, every run of pixels passing the mode's
// threshold is stably sorted by brightness.
std::vector<float> SortLinesOnCpu(const std::vector<float>& in, uint32_t w, const Region& region,
                                  const PixelSortingSettings& s, bool horizontal) {
    std::vector<float> out = in;
    const uint32_t lines = uint32_t(horizontal ? region.height : region.width);
    const uint32_t length = uint32_t(horizontal ? region.width : region.height);
    auto at = [&](uint32_t line, uint32_t along) {
        const uint32_t x = uint32_t(region.x) + (horizontal ? along : line);
        const uint32_t y = uint32_t(region.y) + (horizontal ? line : along);
        return (size_t(y) * w + x) * 4;
    };
    auto brightness = [&](size_t i) {
        return s.useColorAverage ? (in[i] + in[i + 1] + in[i + 2]) / 3.0f
                                 : 0.2126f * in[i] + 0.7152f * in[i + 1] + 0.0722f * in[i + 2];
    };
    auto inRun = [&](size_t i) { return s.mode == 0 ? brightness(i) > s.blackVal : brightness(i) < s.blackVal; };
    for (uint32_t line = 0; line < lines; ++line) {
        for (uint32_t start = 0; start < length;) {
            uint32_t end = start;
            while (end < length && inRun(at(line, end))) ++end;
            std::vector<uint32_t> order(end - start);
            for (uint32_t k = 0; k < order.size(); ++k) order[k] = start + k;
            std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                const float ba = brightness(at(line, a)), bb = brightness(at(line, b));
                return s.invertSort ? ba > bb : ba < bb;
            });
            for (uint32_t k = 0; k < order.size(); ++k)
                for (int c = 0; c < 4; ++c) out[at(line, start + k) + c] = in[at(line, order[k]) + c];
            start = std::max(end, start + 1);
        }
    }
    return out;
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

// Hundreds of runs a row, more columns than one dispatch row of groups once held and rows longer
// than the merge sort takes: every line sorts as a stable sort of each run of bright pixels on the
// CPU does.
TEST_F(ScreenSpaceTest, PixelSortingSortsEveryRunOfEveryLine) {
    PixelSorter sorter(adapter());
    ASSERT_TRUE(sorter.Ready());
    const uint32_t w = 4200, h = 6;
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
        const Image expected = SortLinesOnCpu(in, w, Full(w, h), s, horizontal);
        int failures = 0;
        for (size_t i = 0; i < expected.size() && failures < 5; ++i)
            if (std::fabs(expected[i] - out[i]) > 2e-3f) {
                ADD_FAILURE() << "at " << i / 4 % w << "," << i / 4 / w << ": expected " << expected[i] << " got " << out[i];
                ++failures;
            }
    }
}

// Both the shared-memory line sort and the rank path, in each mode and direction over a region
// inside the image, give the CPU's stable sort pixel for pixel. Hues differ between pixels of equal
// brightness (all values exact in half floats), so a sort that loses the pixels' order shows.
TEST_F(ScreenSpaceTest, PixelSortingMatchesAStableCpuSortInEveryModeOnBothPaths) {
    PixelSorter sorter(adapter());
    ASSERT_TRUE(sorter.Ready());
    const uint32_t w = 70, h = 40;
    const Image in = Fill(
        [](uint32_t x, uint32_t y) -> std::array<float, 4> {
            const float v = float((x * 5 + y * 11 + (x * y) % 7) % 12) / 16.0f;
            const float hue = ((x * 3 + y) % 4) / 32.0f;
            return {v + hue, v - hue + 0.125f, v + 0.25f, 1};
        },
        w, h);
    auto source = Upload(in, w, h);
    auto target = Target(w, h);
    const Region region{3, 2, int32_t(w) - 7, int32_t(h) - 5};
    struct Case {
        const char* name;
        int mode;
        bool invert, average;
        float threshold;
    };
    for (const Case c : {Case{"black", 0, false, true, 0.45f}, Case{"white inverted", 1, true, true, 0.6f},
                         Case{"luminance inverted", 0, true, false, 0.4f}}) {
        for (const int directions : {1, 2, 3}) {
            PixelSortingSettings s;
            s.mode = c.mode;
            s.invertSort = c.invert;
            s.useColorAverage = c.average;
            s.blackVal = c.threshold;
            s.horizontal = directions & 1;
            s.vertical = directions & 2;
            Image expected = in;
            if (s.horizontal) expected = SortLinesOnCpu(expected, w, region, s, true);
            if (s.vertical) expected = SortLinesOnCpu(expected, w, region, s, false);
            for (const bool rank : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (directions == 1 ? ", rows" : directions == 2 ? ", columns" : ", both") +
                             (rank ? ", rank path" : ", line sort"));
                sorter.ForceRankPath(rank);
                ASSERT_TRUE(sorter.Run(*source, *target, region, s));
                const Image out = Read(*target);
                int failures = 0;
                for (size_t i = 0; i < expected.size() && failures < 3; ++i)
                    if (expected[i] != out[i]) {
                        ADD_FAILURE() << "at " << i / 4 % w << "," << i / 4 / w << ": expected " << expected[i]
                                      << " got " << out[i];
                        ++failures;
                    }
            }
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
    HiZReflectionTracer tracer;
    ASSERT_TRUE(tracer.Load("data/shaders/ssr.hlsl"));
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full-resolution march" : "half-resolution trace");
        SsrSettings s;
        s.blurRadius = 0.0f;
        s.fullResolution = full;
        RunSsrPasses(*reflect, *blur, *copy, *image, *normalTexture, *material, *albedo, camera, s, *reflection,
                     *target, Full(), &tracer);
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
}

// A floor at y = -1 in front of a lit wall at z = 6, seen level through a 90-degree lens, so the
// floor's rows span grazing to steep views. Every value is analytic: the view angle per pixel
// gives Schlick's Fresnel, the reference the reflection must add.
class FloorReflectionTest : public ScreenSpaceTest {
protected:
    static constexpr float kWall = 6.0f;
    bool wallSplit = false;  // the wall lit on its left half only
    bool fullResolution = false;  // the linear march of every pixel rather than the half-resolution trace
    struct Floor {
        float roughness = 0.02f, metalness = 0.0f, f0 = 0.04f;
        std::array<float, 3> albedo{0.02f, 0.02f, 0.02f};
    };
    void SetUp() override {
        ScreenSpaceTest::SetUp();
        camera.projection = Matrix4::Perspective(90.0f, 2.0f, 0.1f, 100.0f);
    }
    // Screen position at unit depth of a pixel's centre.
    static float ScreenX(uint32_t x) { return ((float(x) + 0.5f) / kW * 2.0f - 1.0f) * 2.0f; }
    static float ScreenY(uint32_t y) { return 1.0f - (float(y) + 0.5f) / kH * 2.0f; }
    static bool IsFloor(uint32_t y) { return ScreenY(y) < -1.0f / kWall; }
    // Schlick's Fresnel for the floor pixel's view angle.
    static float Fresnel(float f0, uint32_t x, uint32_t y) {
        const float sx = ScreenX(x), sy = ScreenY(y);
        const float cosTheta = -sy / std::sqrt(sx * sx + sy * sy + 1.0f);
        return f0 + (1.0f - f0) * std::pow(1.0f - cosTheta, 5.0f);
    }
    Image Render(const Floor& floor, const std::array<float, 3>& wall, const SsrSettings& s = {}) {
        auto reflect = Load("data/shaders/ssr.hlsl");
        auto blur = Load("data/shaders/ssrBlur.hlsl");
        auto copy = Load("data/shaders/copy.hlsl");
        if (!reflect || !blur || !copy) return {};
        copy->renderState = adapter().GetRenderState(CopyRenderStateDesc());
        auto normals = Upload(Fill([](uint32_t, uint32_t y) -> std::array<float, 4> {
            return IsFloor(y) ? std::array<float, 4>{0, 1, 0, -1.0f / ScreenY(y)} : std::array<float, 4>{0, 0, -1, kWall};
        }));
        auto lit = Upload(Fill([&](uint32_t x, uint32_t y) -> std::array<float, 4> {
            const float k = wallSplit && x >= kW / 2 ? 0.1f : 1.0f;
            return IsFloor(y) ? std::array<float, 4>{floor.albedo[0], floor.albedo[1], floor.albedo[2], 1}
                              : std::array<float, 4>{wall[0] * k, wall[1] * k, wall[2] * k, 1};
        }));
        auto material = Upload(Fill([&](uint32_t, uint32_t y) -> std::array<float, 4> {
            return IsFloor(y) ? std::array<float, 4>{floor.roughness, floor.metalness, floor.f0, 0}
                              : std::array<float, 4>{0.8f, 0, 0.04f, 0};
        }));
        auto albedo = Upload(Fill([&](uint32_t, uint32_t y) -> std::array<float, 4> {
            return IsFloor(y) ? std::array<float, 4>{floor.albedo[0], floor.albedo[1], floor.albedo[2], 1}
                              : std::array<float, 4>{wall[0], wall[1], wall[2], 1};
        }));
        auto reflection = Target();
        auto target = Target();
        HiZReflectionTracer tracer;
        if (!tracer.Load("data/shaders/ssr.hlsl")) return {};
        SsrSettings settings = s;
        settings.fullResolution = fullResolution;
        RunSsrPasses(*reflect, *blur, *copy, *lit, *normals, *material, *albedo, camera, settings, *reflection,
                     *target, Full(), &tracer);
        return Read(*target);
    }
};

TEST_F(FloorReflectionTest, ReflectionAddsTheSchlickWeightedSourceTintedByMetal) {
    // Rows 20 (grazing, F 0.24 at the centre), 23 (F 0.12) and 29 (steep, F 0.045), away from the
    // frame's sides.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full-resolution march" : "half-resolution trace");
        fullResolution = full;
        const std::array<float, 3> wall{1.0f, 0.6f, 0.3f};
        Floor dielectric;
        const Image out = Render(dielectric, wall);
        ASSERT_FALSE(out.empty());
        ASSERT_TRUE(IsFloor(19) && !IsFloor(18));
        for (uint32_t y : {20u, 23u, 29u})
            for (uint32_t x : {16u, 32u, 47u}) {
                const float f = Fresnel(0.04f, x, y);
                for (int c = 0; c < 3; ++c) {
                    const float added = At(out, x, y, c) - dielectric.albedo[size_t(c)];
                    EXPECT_NEAR(added, f * wall[size_t(c)], 0.2f * f * wall[size_t(c)])
                        << "dielectric at " << x << "," << y << " channel " << c;
                }
            }

        // A gold-like metal: F0 is the albedo, so the white wall comes back tinted.
        Floor metal;
        metal.metalness = 1.0f;
        metal.albedo = {0.9f, 0.6f, 0.2f};
        const Image gold = Render(metal, {1.0f, 1.0f, 1.0f});
        for (uint32_t y : {21u, 29u})
            for (int c = 0; c < 3; ++c) {
                const float f = Fresnel(metal.albedo[size_t(c)], 32, y);
                // Where the reflection is trusted fully it takes the place of what the floor showed.
                EXPECT_NEAR(At(gold, 32, y, c), f, 0.2f * f) << "metal at row " << y << " channel " << c;
            }
    }
}

TEST_F(FloorReflectionTest, ReflectionHasNoTwoPixelPatternAndBlursWithRoughness) {
    // A uniform wall mirrored in a floor: what is added varies smoothly with the view angle, so any
    // energy at the 2-pixel frequency (second differences along rows and columns) is the pattern.
    const std::array<float, 3> wall{4.0f, 4.0f, 4.0f};
    auto checker = [&](const Image& out, float* mean) {
        double pattern = 0.0, sum = 0.0;
        int n = 0;
        for (uint32_t y = 21; y < 30; ++y)
            for (uint32_t x = 10; x < 54; ++x) {
                const float c = At(out, x, y, 1);
                pattern += std::fabs(c - 0.5f * (At(out, x - 1, y, 1) + At(out, x + 1, y, 1))) +
                           std::fabs(c - 0.5f * (At(out, x, y - 1, 1) + At(out, x, y + 1, 1)));
                sum += c;
                ++n;
            }
        *mean = float(sum / n);
        return float(pattern / n / 2.0 / (sum / n));
    };
    for (float roughness : {0.02f, 0.3f}) {
        Floor floor;
        floor.roughness = roughness;
        floor.metalness = 1.0f;
        floor.albedo = {0.5f, 0.5f, 0.5f};
        float mean = 0.0f;
        const float pattern = checker(Render(floor, wall), &mean);
        EXPECT_GT(mean, 1.0f) << "reflected at roughness " << roughness;
        EXPECT_LT(pattern, 0.02f) << "2-pixel pattern relative to the reflection at roughness " << roughness;
    }

    // The wall bright on the left half only: the reflected edge widens with roughness.
    auto edgeWidth = [&](float roughness) {
        Floor floor;
        floor.roughness = roughness;
        floor.metalness = 1.0f;
        floor.albedo = {1.0f, 1.0f, 1.0f};
        wallSplit = true;
        const Image out = Render(floor, wall);
        wallSplit = false;
        // Pixels of row 26 between 10 % and 90 % of the step from the dark to the bright side.
        const float dark = At(out, 50, 26, 1), bright = At(out, 14, 26, 1);
        int width = 0;
        for (uint32_t x = 14; x <= 50; ++x) {
            const float v = (At(out, x, 26, 1) - dark) / (bright - dark);
            width += v > 0.1f && v < 0.9f;
        }
        return width;
    };
    const int mirror = edgeWidth(0.02f), rough = edgeWidth(0.45f);
    EXPECT_LE(mirror, 2) << "a mirror stays sharp";
    EXPECT_GE(rough, mirror + 4) << "a rough floor blurs its reflection";
}

// A mirror floor at y = -1 before a striped wall at z = 9 and a pillar standing at z = 4, at an odd
// size so the pyramid's levels do not halve evenly. The half-resolution trace must show what the
// full-resolution march shows (the reference), and its pyramid must hold the nearest and farthest
// depth of each cell as computed here.
TEST_F(ScreenSpaceTest, HalfResolutionTraceKeepsTheMarchedReflectionOverAnExactPyramid) {
    constexpr uint32_t w = 150, h = 83;
    const float aspect = float(w) / float(h), t = std::tan(30.0f * 3.14159265f / 180.0f);
    camera.projection = Matrix4::Perspective(60.0f, aspect, 0.1f, 100.0f);
    enum Kind { kSky, kFloor, kWall, kPillar };
    std::vector<Kind> kind(size_t(w) * h);
    std::vector<float> depth(size_t(w) * h, 65504.0f);
    const Image normals = Fill(
        [&](uint32_t x, uint32_t y) -> std::array<float, 4> {
            const float sx = ((float(x) + 0.5f) / w * 2.0f - 1.0f) * t * aspect;
            const float sy = (1.0f - (float(y) + 0.5f) / h * 2.0f) * t;
            Kind k = kSky;
            float z = 65504.0f;
            std::array<float, 3> n{0, 0, 0};
            if (std::fabs(sx * 4.0f) <= 0.5f && sy * 4.0f >= -1.0f && sy * 4.0f <= 0.8f) {
                k = kPillar, z = 4.0f, n = {0, 0, -1};
            } else if (sy < -1.0f / 9.0f) {
                k = kFloor, z = -1.0f / sy, n = {0, 1, 0};
            } else if (sy * 9.0f <= 3.0f) {
                k = kWall, z = 9.0f, n = {0, 0, -1};
            }
            kind[size_t(y) * w + x] = k;
            depth[size_t(y) * w + x] = z;
            return {n[0], n[1], n[2], z};
        },
        w, h);
    const Image colours = Fill(
        [&](uint32_t x, uint32_t y) -> std::array<float, 4> {
            switch (kind[size_t(y) * w + x]) {
                case kPillar: return {0.1f, 2.0f, 0.2f, 1};
                case kFloor: return {0.05f, 0.05f, 0.05f, 1};
                case kWall: return {(x / 6) % 2 ? 3.0f : 0.3f, 0.4f, float(x) / w * 2.0f, 1};
                default: return {0, 0, 0.1f, 1};
            }
        },
        w, h);
    auto image = Upload(colours, w, h);
    auto normalTexture = Upload(normals, w, h);
    const Image materials = Fill(
        [&](uint32_t x, uint32_t y) -> std::array<float, 4> {
            return kind[size_t(y) * w + x] == kFloor ? std::array<float, 4>{0.02f, 1, 0.04f, 0}
                                                     : std::array<float, 4>{0.9f, 0, 0.04f, 0};
        },
        w, h);
    const Image albedos = Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0.9f, 0.9f, 0.9f, 1}; }, w, h);
    auto material = Upload(materials, w, h);
    auto albedo = Upload(albedos, w, h);
    auto reflect = Load("data/shaders/ssr.hlsl");
    auto blur = Load("data/shaders/ssrBlur.hlsl");
    auto copy = Load("data/shaders/copy.hlsl");
    ASSERT_TRUE(reflect && blur && copy);
    copy->renderState = adapter().GetRenderState(CopyRenderStateDesc());
    // A production's own reflection shader has no half-resolution entry points: the tracer declines
    // it without a failed shader (a render would count one), so the march runs. The default file
    // is recognised however a production spells its path.
    const int failures = ResourceFailureCount();
    HiZReflectionTracer own;
    EXPECT_FALSE(own.Load("data/shaders/ssrBlur.hlsl"));
    EXPECT_FALSE(own.Usable());
    EXPECT_EQ(ResourceFailureCount(), failures);
    HiZReflectionTracer tracer;
    ASSERT_TRUE(tracer.Load("data//shaders//ssr.hlsl"));
    auto reflection = Target(w, h);
    auto target = Target(w, h);
    auto render = [&](bool full) {
        SsrSettings s;
        s.fullResolution = full;
        RunSsrPasses(*reflect, *blur, *copy, *image, *normalTexture, *material, *albedo, camera, s, *reflection,
                     *target, Full(w, h), &tracer);
        return Read(*target);
    };
    const Image reference = render(true), traced = render(false);

    // The same scene over a region inside larger targets, bright magenta and nothing drawn around
    // it: the half-resolution path shows the same picture there.
    {
        constexpr uint32_t pw = w + 20, ph = h + 12, ox = 12, oy = 7;
        auto pad = [&](const Image& in, std::array<float, 4> around) {
            return Upload(Fill(
                              [&](uint32_t x, uint32_t y) {
                                  if (x < ox || y < oy || x >= ox + w || y >= oy + h) return around;
                                  const size_t i = (size_t(y - oy) * w + (x - ox)) * 4;
                                  return std::array<float, 4>{in[i], in[i + 1], in[i + 2], in[i + 3]};
                              },
                              pw, ph),
                          pw, ph);
        };
        auto paddedImage = pad(colours, {8, 0, 8, 1});
        auto paddedNormals = pad(normals, {0, 0, 0, 65504});
        auto paddedMaterial = pad(materials, {0, 0, 0.04f, 0});
        auto paddedAlbedo = pad(albedos, {0.9f, 0.9f, 0.9f, 1});
        auto paddedReflection = Target(pw, ph), paddedTarget = Target(pw, ph);
        RunSsrPasses(*reflect, *blur, *copy, *paddedImage, *paddedNormals, *paddedMaterial, *paddedAlbedo, camera,
                     SsrSettings{}, *paddedReflection, *paddedTarget, Region{int(ox), int(oy), int(w), int(h)},
                     &tracer);
        const Image inRegion = Read(*paddedTarget);
        float worst = 0.0f;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::fabs(At(inRegion, x + ox, y + oy, c, pw) - At(traced, x, y, c, w)));
        EXPECT_LT(worst, 0.02f) << "the picture over a region";
    }

    // Every level against the nearest and farthest depth of the pixels its cell covers (nothing
    // drawn: nearest 65504, farthest 0).
    ASSERT_GE(tracer.LevelCount(), 5);
    const std::vector<uint8_t> bytes = ReadBack(const_cast<GpuResource&>(*tracer.Pyramid()));
    const uint32_t pitch = uint32_t(bytes.size() / tracer.Pyramid()->Height());
    int wrongCells = 0;
    for (int k = 0; k < tracer.LevelCount(); ++k) {
        const auto& rect = tracer.Level(k);
        const uint32_t cell = 2u << k;
        ASSERT_EQ(uint32_t(rect[2]), (w + cell - 1) / cell) << "level " << k + 1;
        ASSERT_EQ(uint32_t(rect[3]), (h + cell - 1) / cell) << "level " << k + 1;
        for (uint32_t cy = 0; cy < uint32_t(rect[3]); ++cy)
            for (uint32_t cx = 0; cx < uint32_t(rect[2]); ++cx) {
                float nearest = 65504.0f, farthest = 0.0f;
                for (uint32_t y = cy * cell; y < std::min((cy + 1) * cell, h); ++y)
                    for (uint32_t x = cx * cell; x < std::min((cx + 1) * cell, w); ++x) {
                        const float z = depth[size_t(y) * w + x];
                        nearest = std::min(nearest, z);
                        if (z < 65000.0f) farthest = std::max(farthest, z);
                    }
                float got[2];
                std::memcpy(got, &bytes[size_t(uint32_t(rect[1]) + cy) * pitch + (uint32_t(rect[0]) + cx) * 8], 8);
                if ((got[0] != nearest || got[1] != farthest) && ++wrongCells <= 3)
                    ADD_FAILURE() << "level " << k + 1 << " cell " << cx << "," << cy << ": " << got[0] << ", "
                                  << got[1] << " expected " << nearest << ", " << farthest;
            }
    }

    // The floor's pixels against the march.
    double sum = 0.0, largest = 0.0, reflected = 0.0;
    int floorPixels = 0, beyond = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            if (kind[size_t(y) * w + x] != kFloor) continue;
            double diff = 0.0;
            for (int c = 0; c < 3; ++c) {
                diff = std::max(diff, double(std::fabs(At(traced, x, y, c, w) - At(reference, x, y, c, w))));
                reflected += At(reference, x, y, c, w) / 3.0;
            }
            sum += diff;
            largest = std::max(largest, diff);
            beyond += diff > 0.5;
            ++floorPixels;
        }
    // The march, the trace and their difference (times 4) side by side, for a person to look at.
    std::vector<uint8_t> sheet(size_t(w) * 3 * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t row = size_t(y) * w * 3 * 3;
                const float a = At(reference, x, y, c, w), b = At(traced, x, y, c, w);
                sheet[row + size_t(x) * 3 + size_t(c)] = EncodeSrgb8(a / (1.0f + a));
                sheet[row + size_t(w + x) * 3 + size_t(c)] = EncodeSrgb8(b / (1.0f + b));
                sheet[row + size_t(2 * w + x) * 3 + size_t(c)] = EncodeSrgb8(std::fabs(a - b) * 4.0f);
            }
    EXPECT_TRUE(WritePicturePng(std::string(QUOLM_BINARY_DIR) + "/ssr_half_resolution.png", w * 3, h, sheet));
    const double mean = sum / floorPixels, fraction = double(beyond) / floorPixels;
    std::printf("half-resolution trace against the march over %d floor pixels (mean reflection %.3f): mean "
                "difference %.4f, largest %.3f, %.2f %% beyond 0.5\n",
                floorPixels, reflected / floorPixels, mean, largest, 100.0 * fraction);
    EXPECT_GT(reflected / floorPixels, 0.5) << "the reference reflects the wall and the pillar";
    // Missed or misplaced reflections (by a pixel and a half) take the mean past 0.1 and a
    // twentieth of the pixels past 0.5; what is left is the half resolution's softer edges.
    EXPECT_LT(mean, 0.07);
    EXPECT_LT(fraction, 0.035);

    // The wall's green is even, so the floor's reflection of it is along each row: it holds on the
    // floor's first row (whose rays meet the wall within their own pixel) and on the pixels beside
    // the pillar (which does not reflect: its half texels must not dim theirs).
    uint32_t first = 0;
    while (kind[size_t(first) * w + 30] != kFloor) ++first;
    for (uint32_t x : {10u, 30u, 50u, 100u, 120u})
        EXPECT_NEAR(At(traced, x, first, 1, w), At(traced, x, first + 2, 1, w), 0.03f) << "first floor row at " << x;
    // (Rows near the pillar's foot are left out: the pillar's own reflection starts below it.)
    for (uint32_t y = first; y + 3 < h && kind[size_t(y + 3) * w + w / 2] == kPillar; ++y) {
        uint32_t left = w / 2, right = w / 2;
        while (kind[size_t(y) * w + left] == kPillar) --left;
        while (kind[size_t(y) * w + right] == kPillar) ++right;
        EXPECT_NEAR(At(traced, left, y, 1, w), At(traced, left - 6, y, 1, w), 0.03f) << "left of the pillar, row " << y;
        EXPECT_NEAR(At(traced, right, y, 1, w), At(traced, right + 6, y, 1, w), 0.03f)
            << "right of the pillar, row " << y;
    }
}

TEST_F(ScreenSpaceTest, FogFollowsItsCurveWithDistance) {
    auto program = Load("data//shaders//fog.hlsl");
    ASSERT_TRUE(program);
    // The squared exponential at ground level, optical depth 3 at MaxDistance, normalised to reach
    // the fog colour there.
    auto curve = [](float t) { return std::min((1.0f - std::exp(-3.0f * t * t)) / (1.0f - std::exp(-3.0f)), 1.0f); };
    auto image = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {1, 0, 0, 1}; }));
    auto material = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0.5f, 0, 0.04f, 0}; }));
    auto target = Target();
    FogSettings settings;
    settings.maxDistance = 100.0f;
    settings.color[0] = 0.0f;
    settings.color[1] = 0.0f;
    settings.color[2] = 1.0f;
    // The pixel below the centre looks at the ground's level or under it, where the fog is densest.
    const uint32_t x = 31, y = 17;
    const float sx = ((float(x) + 0.5f) / kW * 2.0f - 1.0f) * 2.0f * std::tan(30.0f * 3.14159265f / 180.0f);
    const float sy = (1.0f - (float(y) + 0.5f) / kH * 2.0f) * std::tan(30.0f * 3.14159265f / 180.0f);
    for (float z : {10.0f, 25.0f, 46.0f, 70.0f, 95.0f}) {
        auto normals = Upload(Fill([&](uint32_t, uint32_t) -> std::array<float, 4> { return {0, 0, -1, z}; }));
        auto depth = Upload(Fill([&](uint32_t, uint32_t) -> std::array<float, 4> { return {DeviceDepth(z), 0, 0, 1}; }));
        RunFogPass(*program, *image, *normals, *material, *depth, camera, settings, *target, Full());
        const Image out = Read(*target);
        const float expected = curve(z * std::sqrt(sx * sx + sy * sy + 1.0f) / settings.maxDistance);
        EXPECT_NEAR(At(out, x, y, 2), expected, 0.01f) << "fog at " << z << " m";
        EXPECT_NEAR(At(out, x, y, 0), 1.0f - expected, 0.01f) << "image at " << z << " m";
    }
}

// The implicit viscosity step damps the swirl: from the same start, a viscous run ends with less
// kinetic energy than an inviscid one, every cell finite. A step that solved the viscosity but
// kept the advected velocity (or took a scratch grid as the result) shows the inviscid energy or
// a field of another magnitude.
TEST_F(ScreenSpaceTest, FluidViscosityDampsTheSwirl) {
    auto energyAfter = [&](float viscosity) {
        FluidSolver solver(adapter(), 128);
        EXPECT_TRUE(solver.Ready());
        const uint32_t n = solver.Dim();
        std::vector<float> velocity(size_t(n) * n * 4, 0.0f);
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const float dx = float(x) + 0.5f - n / 2.0f, dy = float(y) + 0.5f - n / 2.0f;
                const float r = std::sqrt(dx * dx + dy * dy);
                const float speed = r < 30.0f ? 10.0f * std::sin(3.14159265f * r / 30.0f) : 0.0f;
                velocity[(size_t(y) * n + x) * 4 + 0] = r > 0 ? -dy / r * speed : 0.0f;
                velocity[(size_t(y) * n + x) * 4 + 1] = r > 0 ? dx / r * speed : 0.0f;
            }
        SetFluidVelocity(solver, velocity);
        auto gbufferVelocity = Texture(FormatCode::RGBA32F, kW, kH);
        auto image = Target();
        FluidSettings s;
        s.viscosity = viscosity;
        s.stepsPerSecond = 240.0f;
        for (int i = 0; i < 20; ++i) solver.Step(s, *gbufferVelocity, nullptr, *image, Full());
        const std::vector<float> after = FluidVelocity(solver);
        double energy = 0.0;
        for (size_t i = 0; i < size_t(n) * n; ++i) {
            const float* v = &after[i * 2];
            EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1])) << "cell " << i;
            energy += double(v[0]) * v[0] + double(v[1]) * v[1];
        }
        return energy;
    };
    const double inviscid = energyAfter(0.0f), viscous = energyAfter(40.0f);
    std::printf("swirl energy after 20 steps: inviscid %.9g, viscous %.9g\n", inviscid, viscous);
    EXPECT_LT(viscous, 0.95 * inviscid);
    EXPECT_GT(viscous, 0.1 * inviscid);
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
    SetFluidVelocity(solver, velocity);
    auto dyeStart = Texture(FormatCode::RGBA32F, n, n, ResourceDesc::kUnorderedAccess, dye.data());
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

namespace {
// CPU copies of the fluid's projection on an n x n grid: the divergence with walls, the gradient
// subtracted, the pressure by thirty Jacobi sweeps (the solve the fluid used to run) and by one
// multigrid V-cycle of red-black Gauss-Seidel (the solve it runs now).
struct FluidGrid {
    int n;
    std::vector<float> v;  // two components a cell
    float U(int x, int y, int c) const {
        return v[(size_t(std::clamp(y, 0, n - 1)) * n + std::clamp(x, 0, n - 1)) * 2 + c];
    }
};

std::vector<float> FluidDivergence(const FluidGrid& g) {
    const int n = g.n;
    std::vector<float> d(size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float r = x < n - 1 ? g.U(x + 1, y, 0) : -g.U(x, y, 0), l = x > 0 ? g.U(x - 1, y, 0) : -g.U(x, y, 0);
            const float t = y < n - 1 ? g.U(x, y + 1, 1) : -g.U(x, y, 1), b = y > 0 ? g.U(x, y - 1, 1) : -g.U(x, y, 1);
            d[size_t(y) * n + x] = 0.5f * (r - l + t - b);
        }
    return d;
}

FluidGrid FluidProjected(FluidGrid g, const std::vector<float>& p) {
    const int n = g.n;
    auto at = [&](int x, int y) { return p[size_t(std::clamp(y, 0, n - 1)) * n + std::clamp(x, 0, n - 1)]; };
    FluidGrid out = g;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            out.v[(size_t(y) * n + x) * 2] -= 0.5f * (at(x + 1, y) - at(x - 1, y));
            out.v[(size_t(y) * n + x) * 2 + 1] -= 0.5f * (at(x, y + 1) - at(x, y - 1));
        }
    return out;
}

std::vector<float> FluidJacobiPressure(const std::vector<float>& rhs, int n, int sweeps) {
    std::vector<float> p(rhs.size(), 0.0f), next(rhs.size());
    auto at = [&](int x, int y) { return p[size_t(std::clamp(y, 0, n - 1)) * n + std::clamp(x, 0, n - 1)]; };
    for (int i = 0; i < sweeps; ++i) {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                next[size_t(y) * n + x] =
                    (at(x + 1, y) + at(x - 1, y) + at(x, y + 1) + at(x, y - 1) - rhs[size_t(y) * n + x]) * 0.25f;
        std::swap(p, next);
    }
    return p;
}

// Sum and count of the neighbours inside the grid.
std::pair<float, float> FluidNeighbours(const std::vector<float>& x, int n, int px, int py) {
    float s = 0.0f, c = 0.0f;
    if (px > 0) s += x[size_t(py) * n + px - 1], c += 1.0f;
    if (px < n - 1) s += x[size_t(py) * n + px + 1], c += 1.0f;
    if (py > 0) s += x[size_t(py - 1) * n + px], c += 1.0f;
    if (py < n - 1) s += x[size_t(py + 1) * n + px], c += 1.0f;
    return {s, c};
}

void FluidVCycle(std::vector<float>& x, const std::vector<float>& rhs, int n) {
    auto relax = [&] {
        for (int parity = 0; parity < 2; ++parity)
            for (int y = 0; y < n; ++y)
                for (int px = (y + parity) & 1; px < n; px += 2) {
                    const auto [s, c] = FluidNeighbours(x, n, px, y);
                    x[size_t(y) * n + px] = (s - rhs[size_t(y) * n + px]) / c;
                }
    };
    if (n % 2 != 0 || n / 2 < 2) {
        for (int i = 0; i < 8; ++i) relax();
        return;
    }
    relax();
    const int m = n / 2;
    std::vector<float> coarse(size_t(m) * m, 0.0f), coarseRhs(size_t(m) * m, 0.0f);
    for (int y = 0; y < n; ++y)
        for (int px = 0; px < n; ++px) {
            const auto [s, c] = FluidNeighbours(x, n, px, y);
            coarseRhs[size_t(y / 2) * m + px / 2] += rhs[size_t(y) * n + px] - (s - c * x[size_t(y) * n + px]);
        }
    FluidVCycle(coarse, coarseRhs, m);
    auto at = [&](int cx, int cy) { return coarse[size_t(std::clamp(cy, 0, m - 1)) * m + std::clamp(cx, 0, m - 1)]; };
    for (int y = 0; y < n; ++y)
        for (int px = 0; px < n; ++px) {
            const int cx = px / 2, cy = y / 2, ox = cx + (px % 2 ? 1 : -1), oy = cy + (y % 2 ? 1 : -1);
            x[size_t(y) * n + px] +=
                (9.0f * at(cx, cy) + 3.0f * at(ox, cy) + 3.0f * at(cx, oy) + at(ox, oy)) / 16.0f;
        }
    relax();
}

double FluidNorm(const std::vector<float>& values) {
    double sum = 0.0;
    for (float v : values) sum += double(v) * v;
    return std::sqrt(sum);
}
}  // namespace

// The projection leaves no more divergence than thirty Jacobi sweeps did, and the GPU's solve is
// the V-cycle it means to be: a colour swept in the wrong order, a correction from the wrong
// coarse cell or a sign error gives another velocity.
TEST_F(ScreenSpaceTest, FluidProjectionLeavesLessDivergenceThanThirtyJacobiSweeps) {
    FluidSolver solver(adapter(), 64);
    ASSERT_TRUE(solver.Ready());
    const int n = int(solver.Dim());
    // Broad sources and sinks, a swirl and some cell-to-cell noise: every scale of divergence.
    FluidGrid start{n, std::vector<float>(size_t(n) * n * 2)};
    uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) - 0.5f;
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, w = (y + 0.5f) / n, dx = u - 0.3f, dy = w - 0.6f;
            const float blob = 40.0f * std::exp(-(dx * dx + dy * dy) / 0.02f);
            start.v[(size_t(y) * n + x) * 2] = blob * dx * 10.0f - 20.0f * (w - 0.5f) + 3.0f * noise();
            start.v[(size_t(y) * n + x) * 2 + 1] =
                blob * dy * 10.0f + 20.0f * (u - 0.5f) + 8.0f * std::sin(9.0f * u) + 3.0f * noise();
        }
    SetFluidVelocity(solver, start.v);
    solver.Project();
    const FluidGrid gpu{n, FluidVelocity(solver)};

    const std::vector<float> divergence = FluidDivergence(start);
    const FluidGrid jacobi = FluidProjected(start, FluidJacobiPressure(divergence, n, 30));
    std::vector<float> pressure(size_t(n) * n, 0.0f);
    FluidVCycle(pressure, divergence, n);
    const FluidGrid cycle = FluidProjected(start, pressure);

    float worst = 0.0f, largest = 0.0f;
    for (size_t i = 0; i < gpu.v.size(); ++i) {
        worst = std::max(worst, std::fabs(gpu.v[i] - cycle.v[i]));
        largest = std::max(largest, std::fabs(cycle.v[i]));
    }
    EXPECT_LT(worst, 1e-4f * largest) << "GPU and CPU V-cycle differ";
    const double before = FluidNorm(divergence), left = FluidNorm(FluidDivergence(gpu)),
                 leftByJacobi = FluidNorm(FluidDivergence(jacobi));
    std::printf("divergence: before %.6g, after 30 Jacobi sweeps %.6g, after the V-cycle %.6g\n", before,
                leftByJacobi, left);
    EXPECT_LE(left, leftByJacobi);
}

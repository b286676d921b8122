#include "deferred/GBufferFixture.h"

#include <cmath>
#include <vector>

#include "device/assets/FormatCode.h"
#include "scene/SceneTestSupport.h"
#include "simulation/FluidSurfaceOp.h"
#include "simulation/SPHOp.h"

namespace {

struct Fluid {
    float position[4];
    float velocity[4];
};

constexpr uint32_t kWidth = 128, kHeight = 96;
constexpr float kSpacing = 0.04f, kRadius = 0.03f;
constexpr int kColumns = 16;  // the pool is kColumns x kColumns particles across
constexpr float kSide = kColumns * kSpacing;

// A pool at rest on a lattice: kColumns x kColumns particles across, layers deep, the lowest
// centres at half a spacing above y = 0; the other particles are non-finite and not drawn.
std::vector<Fluid> Pool(int layers) {
    std::vector<Fluid> pool(kFluidCount);
    for (uint32_t i = 0; i < kFluidCount; ++i) {
        const int x = int(i % kColumns), z = int(i / kColumns % kColumns), y = int(i / (kColumns * kColumns));
        const float nan = std::nanf("");
        pool[i] = y < layers ? Fluid{{(x + 0.5f) * kSpacing, (y + 0.5f) * kSpacing, (z + 0.5f) * kSpacing, 1.0f},
                                     {0, 0, 0, 0}}
                             : Fluid{{nan, nan, nan, 1.0f}, {0, 0, 0, 0}};
    }
    return pool;
}

// Fluid surfaces of lattice pools seen from above at an angle, over a plain background.
class FluidSurface : public GBufferTest {
protected:
    void SetUp() override {
        GBufferTest::SetUp();
        const Vector3 target{kSide * 0.5f, 0.0f, kSide * 0.5f};
        eye = {kSide * 0.5f, 0.9f, kSide * 0.5f - 0.6f};
        forward = Normalize(target - eye);
        right = Normalize(Cross({0, 1, 0}, forward));
        up = Cross(forward, right);
        ctx.camera.camera = Matrix4::FromBasis(right, up, forward, eye);
        ctx.camera.previousCamera = ctx.camera.camera;
        ctx.camera.projection = Matrix4::Perspective(60.0f, float(kWidth) / float(kHeight), 0.1f, 100.0f);
        Operator& sph = chain.Add("SPH");
        surface = &chain.Add("FluidSurface");
        chain.Link(sph, *surface, "SceneIn");
        fluid = static_cast<SPHOp::SPHFunction*>(sph.outputs[0].function.get());
        ASSERT_TRUE(fluid->Ready());
        Set(*surface, "Radius", kRadius);
        Set(*surface, "Smoothing", 2.0f * kSpacing);
        Set(*surface, "Absorption.R", 2.0f);
        Set(*surface, "Absorption.G", 1.0f);
        Set(*surface, "Absorption.B", 0.5f);
        for (const char* scatter : {"Color.R", "Color.G", "Color.B"}) Set(*surface, scatter, 0.0f);
        image = Texture(FormatCode::RGBA16F, kWidth, kHeight);
    }

    struct Frame {
        std::vector<float> depth, thickness;
        std::vector<uint16_t> color;  // RGBA half floats
        std::vector<float> sceneDepth;  // the chain's depth target afterwards, 0-1
    };
    // A frame of its own: a fresh chain (the surface leaves its depth in the chain's target).
    Frame Render(int layers) {
        BeginChain(ctx, {int32_t(kWidth), int32_t(kHeight), false, true});
        ctx.region = {0, 0, int32_t(kWidth), int32_t(kHeight)};
        const std::vector<Fluid> pool = Pool(layers);
        auto source = GpuResource::CreateStructuredBuffer(&adapter(), kFluidCount, sizeof(Fluid), pool.data());
        draw().CopyResource(*fluid->Particles(), *source);
        const float background[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        draw().ClearTarget(*image, background);
        ctx.currentImage = image.get();
        Evaluate(*surface, 0.0f, ctx);  // always at time 0: no steps, the pool stays as it is put
        auto* function = static_cast<FluidSurfaceOp::FluidSurfaceFunction*>(surface->outputs[0].function.get());
        Frame frame;
        if (!function->SmoothedDepth()) return frame;
        frame.depth = Floats(*function->SmoothedDepth());
        frame.thickness = Floats(*function->Thickness());
        const std::vector<uint8_t> bytes = ReadBack(*image);
        frame.color.resize(bytes.size() / 2);
        std::memcpy(frame.color.data(), bytes.data(), bytes.size());
        const std::vector<uint8_t> depth = ReadBack(*ctx.depthTarget);
        for (size_t i = 0, n = size_t(kWidth) * kHeight; i < n; ++i) {
            uint32_t packed;
            std::memcpy(&packed, &depth[i * 4], 4);
            frame.sceneDepth.push_back(float(packed >> 8) / float(0xFFFFFF));
        }
        return frame;
    }
    std::vector<float> Floats(GpuResource& texture) {
        const std::vector<uint8_t> bytes = ReadBack(texture);
        std::vector<float> values(size_t(texture.Width()) * texture.Height());
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
        return values;
    }

    // The view ray through the centre of pixel (x, y), in world space.
    Vector3 Ray(uint32_t x, uint32_t y) const {
        const float tanX = 1.0f / ctx.camera.projection.m[0][0], tanY = 1.0f / ctx.camera.projection.m[1][1];
        const float nx = (2.0f * (float(x) + 0.5f) / float(kWidth) - 1.0f) * tanX;
        const float ny = (1.0f - 2.0f * (float(y) + 0.5f) / float(kHeight)) * tanY;
        return Normalize(right * nx + up * ny + forward);
    }
    // Whether the pixel's ray meets the plane y = height at least margin inside the pool's sides.
    bool OverPool(uint32_t x, uint32_t y, float height, float margin) const {
        const Vector3 d = Ray(x, y);
        const float t = (height - eye.y) / d.y;
        const Vector3 p = eye + d * t;
        return p.x > margin && p.x < kSide - margin && p.z > margin && p.z < kSide - margin;
    }
    // View-space position of a pixel at a view depth.
    Vector3 ViewPosition(int x, int y, float z) const {
        const Matrix4& p = ctx.camera.projection;
        const float nx = 2.0f * (float(x) + 0.5f) / float(kWidth) - 1.0f;
        const float ny = 1.0f - 2.0f * (float(y) + 0.5f) / float(kHeight);
        return {nx * z / p.m[0][0], ny * z / p.m[1][1], z};
    }

    Chain chain;
    Operator* surface = nullptr;
    SPHOp::SPHFunction* fluid = nullptr;
    std::unique_ptr<GpuResource> image;
    Vector3 eye, forward, right, up;
};

// Over the pool's top face: depth everywhere (no background between neighbouring particles), the
// surface at the height of the top spheres and in the chain's depth target for later passes, and
// normals from the smoothed depth pointing up.
TEST_F(FluidSurface, ARestingPoolIsOneContinuousLevelSurface) {
    constexpr int kLayers = 4;
    const Frame frame = Render(kLayers);
    ASSERT_EQ(frame.depth.size(), size_t(kWidth) * kHeight);
    const float top = kLayers * kSpacing - 0.5f * kSpacing + kRadius;
    const float kNo = FluidSurfaceOp::FluidSurfaceFunction::kNoFluid;
    size_t inside = 0, holes = 0, offHeight = 0, notStored = 0;
    double angleSum = 0.0;
    float worstAngle = 0.0f;
    for (uint32_t y = 1; y + 1 < kHeight; ++y)
        for (uint32_t x = 1; x + 1 < kWidth; ++x) {
            if (!OverPool(x, y, top, 2.0f * kSpacing)) continue;
            ++inside;
            const float z = frame.depth[y * kWidth + x];
            if (z >= kNo) {
                ++holes;
                continue;
            }
            // The surface lies between the top spheres' centres and their tops.
            const Vector3 d = Ray(x, y);
            const Vector3 world = eye + d * (z / Dot(d, forward));
            if (world.y < top - 1.5f * kRadius || world.y > top + 0.25f * kRadius) ++offHeight;
            const Matrix4& p = ctx.camera.projection;
            const float stored = p.m[3][2] / (frame.sceneDepth[y * kWidth + x] - p.m[2][2]);
            if (!(std::abs(stored - z) < 0.01f * z)) ++notStored;
            // The smallest-difference normal of the smoothed depth, as the composite builds it.
            auto at = [&](int px, int py) { return ViewPosition(px, py, frame.depth[size_t(py) * kWidth + size_t(px)]); };
            const Vector3 c = at(int(x), int(y));
            const Vector3 ax = at(int(x) + 1, int(y)) - c, bx = c - at(int(x) - 1, int(y));
            const Vector3 ay = at(int(x), int(y) + 1) - c, by = c - at(int(x), int(y) - 1);
            const Vector3 dx = std::abs(ax.z) <= std::abs(bx.z) ? ax : bx;
            const Vector3 dy = std::abs(ay.z) <= std::abs(by.z) ? ay : by;
            Vector3 n = Normalize(Cross(dx, dy));
            if (n.z > 0) n = n * -1.0f;
            const Vector3 worldNormal = Normalize(right * n.x + up * n.y + forward * n.z);
            const float angle = std::acos(std::min(worldNormal.y, 1.0f)) * 180.0f / 3.14159265f;
            angleSum += angle;
            worstAngle = std::max(worstAngle, angle);
        }
    ASSERT_GT(inside, 800u);
    EXPECT_EQ(holes, 0u);
    EXPECT_EQ(offHeight, 0u);
    EXPECT_EQ(notStored, 0u);
    const double meanAngle = angleSum / double(inside - holes);
    std::printf("%zu pixels over the pool: mean normal %.2f deg from +Y, worst %.2f\n", inside, meanAngle, worstAngle);
    EXPECT_LT(meanAngle, 10.0);
    // Away from the pool the image is left as it was.
    const size_t corner = 0;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(HalfToFloat(frame.color[corner * 4 + size_t(c)]), 1.0f);
}

// Thickness follows the depth of water (three times the layers, three times the thickness), and
// the background seen through it is absorbed by Beer-Lambert over that thickness.
TEST_F(FluidSurface, ThicknessGrowsWithDepthAndAbsorbsTheBackground) {
    const Frame shallow = Render(2);
    const Frame deep = Render(6);
    ASSERT_FALSE(shallow.thickness.empty());
    const float absorption[3] = {2.0f, 1.0f, 0.5f};
    double shallowSum = 0.0, deepSum = 0.0;
    size_t pixels = 0;
    float worstColour = 0.0f;
    for (uint32_t y = 1; y + 1 < kHeight; ++y)
        for (uint32_t x = 1; x + 1 < kWidth; ++x) {
            // Rays that enter through the top of the deep pool and leave through the bottom of the
            // shallow one, well inside both.
            if (!OverPool(x, y, 6 * kSpacing, 3.0f * kSpacing) || !OverPool(x, y, 0.0f, 3.0f * kSpacing)) continue;
            const size_t i = size_t(y) * kWidth + x;
            shallowSum += shallow.thickness[i];
            deepSum += deep.thickness[i];
            ++pixels;
            for (const Frame* frame : {&shallow, &deep})
                for (int c = 0; c < 3; ++c) {
                    const float expected = std::exp(-absorption[c] * frame->thickness[i]);
                    worstColour = std::max(worstColour, std::abs(HalfToFloat(frame->color[i * 4 + size_t(c)]) - expected));
                }
        }
    ASSERT_GT(pixels, 400u);
    const double ratio = deepSum / shallowSum;
    std::printf("mean thickness %.3f m (2 layers), %.3f m (6 layers): ratio %.2f; colour off Beer-Lambert by %.3f\n",
                shallowSum / double(pixels), deepSum / double(pixels), ratio, worstColour);
    EXPECT_NEAR(ratio, 3.0, 0.3);
    // The path through 2 layers seen from 56 degrees above: the spheres' chords add up to
    // their volume over the lattice's, about 1.8 times the water's own path.
    const double path = 2 * kSpacing / std::sin(std::atan2(0.9, 0.6));
    EXPECT_NEAR(shallowSum / double(pixels), 1.77 * path, 0.25 * 1.77 * path);
    // What the Fresnel reflection of the stand-in sky adds at these angles.
    EXPECT_LT(worstColour, 0.05f);
}

}  // namespace

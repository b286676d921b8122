// FXAA against a 16x supersampled render of the same scene: on the pixels the rasteriser got
// wrong, the filtered picture must be much closer to the reference than the aliased one. The
// scenes are ray cast on the CPU (one sample per pixel centre, as the rasteriser takes it), so the
// reference is exact. Writes fxaa_reference.png (aliased | FXAA | reference, enlarged) into the
// build folder; docs/post/fxaa_reference_*.png are copies from before and after the search fix.
#include "PostFixture.h"
#include "common/Pictures.h"

namespace {
constexpr uint32_t kSceneW = 128, kSceneH = 96, kSuper = 4;
constexpr float kPi = 3.14159265f;
using Colour = std::array<float, 4>;
using Scene = std::function<Colour(float, float)>;  // linear colour at a point in pixel units

// A cube in orthographic view, turned by `roll` about the view axis and tipped by `tip` about the
// horizontal, its faces shaded apart, over a dark gradient.
Scene Cube(float rollDegrees, float tipDegrees) {
    const float roll = rollDegrees * kPi / 180.0f, tip = tipDegrees * kPi / 180.0f;
    return [=](float px, float py) -> Colour {
        // Orthographic ray along +z through the pixel, into the cube's frame (half size 30 px).
        const float x = (px - kSceneW * 0.5f) / 30.0f, y = (kSceneH * 0.5f - py) / 30.0f;
        const float cr = std::cos(roll), sr = std::sin(roll), ct = std::cos(tip), st = std::sin(tip);
        // Inverse roll about z, then inverse tip about x; the ray direction turns with it.
        const float ox = cr * x + sr * y, oy0 = -sr * x + cr * y;
        const float o[3] = {ox, ct * oy0, -st * oy0};
        const float d[3] = {0.0f, st, ct};
        float tNear = -1e9f, tFar = 1e9f;
        int axis = -1;
        float sign = 0.0f;
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(d[k]) < 1e-7f) {
                if (std::fabs(o[k]) > 1.0f) tFar = -1e9f;
                continue;
            }
            float t0 = (-1.0f - o[k]) / d[k], t1 = (1.0f - o[k]) / d[k];
            const float entrySign = t0 < t1 ? -1.0f : 1.0f;
            if (t0 > t1) std::swap(t0, t1);
            if (t0 > tNear) tNear = t0, axis = k, sign = entrySign;
            tFar = std::min(tFar, t1);
        }
        if (tNear > tFar || axis < 0) {
            const float sky = 0.02f + 0.06f * py / kSceneH;
            return {sky, sky * 1.2f, sky * 1.8f, 1.0f};
        }
        const float shade = axis == 2 ? 0.85f : axis == 1 ? (sign > 0 ? 0.45f : 0.25f) : 0.35f;
        return {shade, shade * 0.8f, shade * 0.6f, 1.0f};
    };
}

// A straight edge through the frame's centre at `degrees` from the horizontal: bright on one side.
Scene Edge(float degrees) {
    const float a = degrees * kPi / 180.0f;
    return [=](float px, float py) -> Colour {
        const float side = -(px - kSceneW * 0.5f) * std::sin(a) + (py - kSceneH * 0.5f) * std::cos(a);
        return side < 0.0f ? Colour{0.8f, 0.75f, 0.7f, 1.0f} : Colour{0.05f, 0.06f, 0.08f, 1.0f};
    };
}
}  // namespace

class FxaaReferenceTest : public PostTest {
protected:
    static Image Aliased(const Scene& scene) {
        return Fill([&](uint32_t x, uint32_t y) { return scene(float(x) + 0.5f, float(y) + 0.5f); }, kSceneW,
                    kSceneH);
    }
    // The box-filtered average of 4 x 4 samples per pixel.
    static Image Supersampled(const Scene& scene) {
        return Fill(
            [&](uint32_t x, uint32_t y) {
                Colour sum{};
                for (uint32_t j = 0; j < kSuper; ++j)
                    for (uint32_t i = 0; i < kSuper; ++i) {
                        const Colour c = scene(float(x) + (float(i) + 0.5f) / kSuper,
                                               float(y) + (float(j) + 0.5f) / kSuper);
                        for (size_t k = 0; k < 4; ++k) sum[k] += c[k] / float(kSuper * kSuper);
                    }
                return sum;
            },
            kSceneW, kSceneH);
    }
    Image Filtered(const Image& aliased) {
        auto source = Upload(aliased, kSceneW, kSceneH);
        auto target = Target(kSceneW, kSceneH);
        EXPECT_TRUE(manager().RunFxaa(*source, *target, Full(kSceneW, kSceneH)));
        return Read(*target);
    }
    static float PixelError(const Image& a, const Image& b, size_t pixel) {
        float e = 0.0f;
        for (size_t c = 0; c < 3; ++c) e += std::fabs(a[pixel * 4 + c] - b[pixel * 4 + c]);
        return e;
    }
    // FXAA's error as a fraction of the aliased picture's, over the pixels the aliasing touched
    // (away from the frame border, which has its own check).
    float ErrorRatio(const Scene& scene, const char* name) {
        const Image aliased = Aliased(scene), reference = Supersampled(scene), filtered = Filtered(aliased);
        double before = 0.0, after = 0.0;
        int pixels = 0;
        for (uint32_t y = 2; y < kSceneH - 2; ++y)
            for (uint32_t x = 2; x < kSceneW - 2; ++x) {
                const size_t p = size_t(y) * kSceneW + x;
                const float e = PixelError(aliased, reference, p);
                if (e < 1.0f / 255.0f) continue;
                before += e;
                after += PixelError(filtered, reference, p);
                ++pixels;
            }
        EXPECT_GT(pixels, 40) << name;
        // On the frame's edge the filter must not reach round to the opposite side: pixels the
        // aliasing left exact stay as they are.
        int borderChanged = 0;
        for (uint32_t y = 0; y < kSceneH; ++y)
            for (uint32_t x = 0; x < kSceneW; ++x) {
                if (y > 0 && y + 1 < kSceneH && x > 0 && x + 1 < kSceneW) continue;
                bool exact = true;  // the pixel and its neighbours inside the frame
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = int(x) + dx, ny = int(y) + dy;
                        if (nx < 0 || ny < 0 || nx >= int(kSceneW) || ny >= int(kSceneH)) continue;
                        exact = exact && PixelError(aliased, reference, size_t(ny) * kSceneW + size_t(nx)) < 1.0f / 255.0f;
                    }
                const size_t p = size_t(y) * kSceneW + x;
                if (exact && PixelError(filtered, aliased, p) > 3.0f / 255.0f) ++borderChanged;
            }
        EXPECT_EQ(borderChanged, 0) << name;
        const float ratio = before > 0.0 ? float(after / before) : 1.0f;
        std::printf("[ FXAA     ] %s: %d silhouette pixels, error %.1f%% of the aliased picture's\n", name, pixels,
                    100.0f * ratio);
        pictures.push_back({aliased, filtered, reference});
        return ratio;
    }
    std::vector<std::array<Image, 3>> pictures;
};

TEST_F(FxaaReferenceTest, EdgesComeCloseToASupersampledRender) {
    EXPECT_LE(ErrorRatio(Cube(17.0f, 0.0f), "cube turned 17 degrees"), 0.45f);
    EXPECT_LE(ErrorRatio(Cube(17.0f, 25.0f), "cube turned 17 degrees, tipped 25"), 0.45f);
    EXPECT_LE(ErrorRatio(Edge(6.0f), "near-horizontal edge (6 degrees)"), 0.45f);
    EXPECT_LE(ErrorRatio(Edge(84.0f), "near-vertical edge (84 degrees)"), 0.45f);

    // One row per scene: aliased | FXAA | reference, through the same sRGB encoding, the centre
    // 80 x 80 pixels enlarged 4x.
    constexpr uint32_t kZoom = 4, kCrop = 80, kCell = kCrop * kZoom;
    constexpr uint32_t kLeft = (kSceneW - kCrop) / 2, kTop = (kSceneH - kCrop) / 2;
    const uint32_t sheetW = kCell * 3, sheetH = kCell * uint32_t(pictures.size());
    std::vector<uint8_t> sheet(size_t(sheetW) * sheetH * 3);
    for (size_t row = 0; row < pictures.size(); ++row)
        for (size_t column = 0; column < 3; ++column)
            for (uint32_t y = 0; y < kCell; ++y)
                for (uint32_t x = 0; x < kCell; ++x)
                    for (int c = 0; c < 3; ++c)
                        sheet[((row * kCell + y) * sheetW + column * kCell + x) * 3 + size_t(c)] = EncodeSrgb8(
                            At(pictures[row][column], kLeft + x / kZoom, kTop + y / kZoom, c, kSceneW));
    EXPECT_TRUE(WritePicturePng(std::string(QUOLM_BINARY_DIR) + "/fxaa_reference.png", sheetW, sheetH, sheet));
}

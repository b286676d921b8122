// Writes the primitives as the G-buffer holds them into the build folder
// (geometry_primitives.png): top row the albedo lit by one light from the upper left, bottom row
// the world normals as colours. docs/geometry_primitives.png is a copy.
#include "GeometryFixture.h"
#include "common/Pictures.h"

// Draws the seven primitives side by side into a wider target and saves albedo and normals as one
// picture for inspection; the only checks are the draw and caster counts and the write.
TEST_F(GeometryTest, PreviewPictureOfThePrimitives) {
    constexpr uint32_t W = 600, H = 130;
    // The region, the projection's aspect ratio and the chain's target size are all set to 600 x
    // 130, replacing the fixture's square setup.
    ctx.region = {0, 0, int32_t(W), int32_t(H)};
    ctx.camera.projection = Matrix4::Perspective(28.0f, float(W) / H, 0.1f, 100.0f);
    BeginChain(ctx, {int32_t(W), int32_t(H), false, true});
    LookFrom({0.0f, 2.0f, -5.6f});
    const char* types[] = {"Cube", "Cone", "Cylinder", "Sphere", "Dome", "Prism", "Quad"};
    const float colours[7][3] = {{0.8f, 0.15f, 0.1f}, {0.9f, 0.6f, 0.1f}, {0.3f, 0.7f, 0.2f}, {0.2f, 0.5f, 0.9f},
                                 {0.6f, 0.3f, 0.8f},  {0.9f, 0.9f, 0.9f}, {0.5f, 0.5f, 0.5f}};
    Chain chain;
    for (int i = 0; i < 7; ++i) {
        Operator& op = chain.Add(types[i]);
        // All seven get the same 0.5 rotation and sit 1.35 apart along x: i = 0 at -4.05, i = 3 at
        // the origin, i = 6 at 4.05.
        ctx.worldTransform = Matrix4::RotationRollPitchYaw({0.0f, 0.5f, 0.0f}) *
                             Matrix4::Translation({(float(i) - 3.0f) * 1.35f, 0.0f, 0.0f});
        // Setting the previous transform equal to the current one means no motion between frames.
        ctx.previousWorldTransform = ctx.worldTransform;
        for (int c = 0; c < 3; ++c) ctx.material.baseColor[c] = colours[i][c];
        Evaluate(op, 0.0f, ctx);
    }
    EXPECT_EQ(ctx.lists.gbufferDraws, 7u);
    EXPECT_EQ(ctx.lists.shadowCasters.size(), 7u);

    auto read = [&](int index) {
        std::vector<uint8_t> bytes = ReadBack(Target(index));
        // Each target channel is a 16-bit half float, two bytes per value.
        std::vector<float> values(bytes.size() / 2);
        for (size_t i = 0; i < values.size(); ++i) {
            uint16_t h;
            std::memcpy(&h, &bytes[i * 2], 2);
            values[i] = HalfToFloat(h);
        }
        return values;
    };
    const std::vector<float> albedo = read(GBufferSet::kAlbedo), normal = read(GBufferSet::kNormal);
    // Two rows of the image stacked, four bytes per pixel; filling with 255 leaves alpha opaque.
    std::vector<uint8_t> rgba(size_t(W) * H * 2 * 4, 255);
    const Vector3 light = Normalize({-0.5f, 0.75f, -0.6f});
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            // at indexes the four-channel float arrays of the W x H targets; top and bottom then
            // pick the same pixel in the picture's upper and lower halves.
            const size_t at = (size_t(y) * W + x) * 4;
            uint8_t* top = &rgba[(size_t(y) * W + x) * 4];
            uint8_t* bottom = &rgba[(size_t(y + H) * W + x) * 4];
            // Empty texels hold a view depth of 65504, so anything from 65000 up is background and
            // is painted dark grey.
            if (normal[at + 3] >= 65000.0f) {
                for (int c = 0; c < 3; ++c) top[c] = bottom[c] = 24;
                continue;
            }
            const float ndotl =
                std::max(0.0f, normal[at] * light.x + normal[at + 1] * light.y + normal[at + 2] * light.z);
            for (int c = 0; c < 3; ++c) {
                // 0.15 of ambient plus 0.85 of N.L, so faces turned away from the light keep some
                // colour.
                top[c] = EncodeSrgb8(albedo[at + c] * (0.15f + 0.85f * ndotl));
                // Normals map from -1..1 to 0..255, so a normal of (0, 1, 0) becomes (128, 255,
                // 128).
                bottom[c] = uint8_t(std::lround((normal[at + c] * 0.5f + 0.5f) * 255.0f));
            }
        }
    EXPECT_TRUE(WritePicturePng(std::string(QUOLM_BINARY_DIR) + "/geometry_primitives.png", W, H * 2, rgba, 4));
}

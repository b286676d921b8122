#include "PostFixture.h"

#include "base/Matrix4.h"

namespace {
// The view ray's x slope of a pixel centre for a camera at the origin looking along +Z.
float RaySlopeX(uint32_t x, float tanHalf, float aspect) {
    const float ndcX = (float(x) + 0.5f) / 64.0f * 2.0f - 1.0f;
    return ndcX * tanHalf * aspect;
}
}  // namespace

class SsaoTest : public PostTest {
protected:
    void SetUp() override {
        camera.camera = Matrix4::Identity();
        camera.fieldOfView = 60.0f;
        camera.nearDistance = 0.1f;
        camera.farDistance = 100.0f;
        camera.projection = Matrix4::Perspective(60.0f, 2.0f, 0.1f, 100.0f);
        settings.radius = 1.0f;
    }
    Image Occlusion(const Image& normalDepth) {
        auto normals = Upload(normalDepth);
        auto white = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {1, 1, 1, 1}; }));
        auto target = Target();
        EXPECT_TRUE(manager().RunSsao(settings, *white, *normals, camera, *target, Full()));
        return Read(*target);
    }
    CameraBlock camera;
    SsaoSettings settings;
    const float tanHalf = std::tan(30.0f * 3.14159265f / 180.0f);
};

TEST_F(SsaoTest, OffsetsAreTheFourteenDirectionsWithLengthsInRange) {
    const auto& o = manager().SsaoOffsets();
    for (int i = 0; i < 14; ++i) {
        const float len = std::sqrt(o[i * 4] * o[i * 4] + o[i * 4 + 1] * o[i * 4 + 1] + o[i * 4 + 2] * o[i * 4 + 2]);
        EXPECT_GE(len, 0.24f - 1e-5f);
        EXPECT_LE(len, 1.0f + 1e-5f);
        EXPECT_EQ(o[i * 4 + 3], 0.0f);
    }
    // First a cube corner (1, 1, 1), last the face centre (0, 0, 1).
    EXPECT_NEAR(o[0], o[1], 1e-6f);
    EXPECT_GT(o[0], 0.0f);
    EXPECT_EQ(o[13 * 4], 0.0f);
    EXPECT_GT(o[13 * 4 + 2], 0.0f);
}

TEST_F(SsaoTest, AFlatOpenPlaneIsUnoccluded) {
    const Image out = Occlusion(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0, 0, -1, 5}; }));
    for (uint32_t y = 2; y < kH - 2; y += 3)
        for (uint32_t x = 2; x < kW - 2; x += 3) EXPECT_NEAR(At(out, x, y, 0), 1.0f, 1e-3f) << x << "," << y;
}

TEST_F(SsaoTest, AConcaveCornerIsDarkerThanTheOpenWall) {
    // A back wall at z = 5 and a side wall at x = 1 facing -X: the corner is where they meet.
    const float aspect = 2.0f;
    const Image out = Occlusion(Fill([&](uint32_t x, uint32_t) -> std::array<float, 4> {
        const float slope = RaySlopeX(x, tanHalf, aspect);
        if (slope > 0.2f) return {-1, 0, 0, 1.0f / slope};
        return {0, 0, -1, 5};
    }));
    uint32_t corner = 0;
    while (RaySlopeX(corner + 1, tanHalf, aspect) <= 0.2f) ++corner;
    EXPECT_LT(At(out, corner, 16, 0), 0.9f) << "back wall at the corner";
    EXPECT_GT(At(out, 4, 16, 0), 0.98f) << "back wall far from the corner";
}

TEST_F(SsaoTest, NothingDrawnStaysUnoccluded) {
    const Image out = Occlusion(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0, 0, 0, 65504}; }));
    EXPECT_FLOAT_EQ(At(out, 10, 10, 0), 1.0f);
}

// A block standing 2 m out of a wall at z = 5: its side x = 1 meets the wall in a crease, its front
// is at z = 3 and it ends at x = 2. Every wall pixel is ray-cast on the CPU, so the distance from
// each wall point to the nearest point of the block is known exactly.
TEST_F(SsaoTest, OcclusionStaysWithinTheRadiusOfTheOccluder) {
    settings.radius = 0.5f;
    const float aspect = 2.0f, wall = 5.0f, front = 3.0f, left = 1.0f, right = 2.0f;
    enum Hit { kWall, kSide, kFront };
    auto cast = [&](uint32_t x, float& depth) {
        const float s = RaySlopeX(x, tanHalf, aspect);
        if (s * front >= left && s * front <= right) return depth = front, kFront;
        if (s * wall >= left && s * front <= left) return depth = left / s, kSide;
        return depth = wall, kWall;
    };
    const Image out = Occlusion(Fill([&](uint32_t x, uint32_t) -> std::array<float, 4> {
        float depth = 0;
        switch (cast(x, depth)) {
            case kSide: return {-1, 0, 0, depth};
            default: return {0, 0, -1, depth};
        }
    }));
    float creaseMin = 1.0f, farMin = 1.0f;
    uint32_t farAt = 0;
    int creasePixels = 0, farPixels = 0;
    for (uint32_t x = 1; x + 1 < kW; ++x) {
        float depth = 0;
        if (cast(x, depth) != kWall) continue;
        const float wx = RaySlopeX(x, tanHalf, aspect) * wall;
        // Nearest point of the block to the wall point (wx, 5): on its back edge x in [1, 2].
        const float gap = wx < left ? left - wx : wx - right;
        const float ao = At(out, x, kH / 2, 0);
        if (gap >= 2.0f * settings.radius) {
            ++farPixels;
            if (ao < farMin) farMin = ao, farAt = x;
        } else if (wx < left && gap < 0.5f * settings.radius) {
            ++creasePixels;
            creaseMin = std::min(creaseMin, ao);
        }
    }
    ASSERT_GT(farPixels, 30);
    ASSERT_GT(creasePixels, 0);
    EXPECT_GT(farMin, 0.98f) << "the block 2 m in front darkens the wall beside its silhouette at pixel " << farAt
                            << " (crease " << creaseMin << ")";
    EXPECT_LT(creaseMin, 0.95f) << "the crease stays occluded";
}

// A plane 3 m in front of the concave corner's dark back wall: along the silhouette the half-
// resolution path must give each pixel its own surface's occlusion, as the full-resolution pass
// does, rather than a blend of the bright plane and the dark wall behind it.
TEST_F(SsaoTest, HalfResolutionKeepsSilhouettesApart) {
    settings.power = 3.0f;
    const float aspect = 2.0f, edge = 0.1f;
    auto normalDepth = [&](uint32_t x, uint32_t) -> std::array<float, 4> {
        const float slope = RaySlopeX(x, tanHalf, aspect);
        if (slope < edge) return {0, 0, -1, 2.0f};
        if (slope > 0.2f) return {-1, 0, 0, 1.0f / slope};
        return {0, 0, -1, 5};
    };
    const Image half = Occlusion(Fill(normalDepth));
    settings.fullResolution = true;
    const Image full = Occlusion(Fill(normalDepth));
    uint32_t plane = 0;  // the plane's last column
    while (RaySlopeX(plane + 1, tanHalf, aspect) < edge) ++plane;
    for (uint32_t y = 1; y + 1 < kH; ++y) {
        const float planeAO = At(full, plane, y, 0), wallAO = At(full, plane + 1, y, 0);
        ASSERT_GT(planeAO - wallAO, 0.3f) << "the wall behind the silhouette is dark, row " << y;
        for (uint32_t x = plane - 2; x <= plane + 3; ++x) {
            const bool onPlane = x <= plane;
            const float own = At(full, x, y, 0), got = At(half, x, y, 0);
            EXPECT_LT(std::fabs(got - own), 0.5f * std::fabs(onPlane ? own - wallAO : own - planeAO))
                << (onPlane ? "plane" : "wall") << " pixel " << x << "," << y << ": " << got << " against " << own
                << " at full resolution";
        }
    }
}

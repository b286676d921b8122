/*
 * Checks the built-in primitive operators against analytic shapes. Each shape is a ray query that
 * returns whether a ray hits and, if so, the surface normal and a patch id. Check renders an
 * operator into the G-buffer and casts rays through the same pixels. It compares coverage only
 * away from silhouette edges, and normals only inside a single patch. It then runs smaller tests
 * on mesh builder counts, the clamping of sphere details, the cube's shadow threshold, and the
 * cube's Size input.
 */
#include <functional>

#include "GeometryFixture.h"
#include "deferred/MeshBuilder.h"
#include "scene/PrimitiveOperators.h"

namespace {

// An analytic hit: the surface normal and an id of the smooth patch it lies on.
struct Hit {
    bool hit = false;
    Vector3 normal;
    // The id is only compared for equality. A pixel's normal is checked only when all eight
    // neighbours hit a patch with the same id, so creases between faces are never sampled.
    int face = 0;
};
using Shape = std::function<Hit(const Vector3& origin, const Vector3& direction)>;

// First entry into the solid described by inside(), refined by bisection; normal(p) gives the
// surface there.
Shape Solid(std::function<bool(const Vector3&)> inside, std::function<Hit(const Vector3&)> surface) {
    // Marches along the ray from where the 0.9 bound can first be reached, for a span of 1.8 (the
    // bound's diameter). The direction must be unit length for that span to cover the whole bound.
    return [=](const Vector3& o, const Vector3& d) {
        // Every shape lies within 0.9 of the origin.
        const float start = std::max(0.0f, Length(o) - 0.9f);
        float previous = start;
        // Uses steps of 0.003, so a feature thinner than one step along the ray can be stepped
        // over. Grazing rays may therefore miss, but these only reach edge pixels, which Check
        // skips.
        for (float t = start; t < start + 1.8f; t += 0.003f) {
            if (!inside(o + d * t)) {
                previous = t;
                continue;
            }
            // Bisection keeps lo outside and hi inside. Thirty halvings shrink the 0.003 bracket
            // far below float resolution.
            float lo = previous, hi = t;
            for (int i = 0; i < 30; ++i) {
                const float mid = 0.5f * (lo + hi);
                (inside(o + d * mid) ? hi : lo) = mid;
            }
            // The surface is sampled at hi, a point just inside the solid. This is why the cap
            // tests compare against 0.499 rather than 0.5.
            return surface(o + d * hi);
        }
        return Hit{};
    };
}

float Radial(const Vector3& p) { return std::sqrt(p.x * p.x + p.z * p.z); }

Shape Box() {
    return Solid([](const Vector3& p) { return std::fabs(p.x) <= 0.5f && std::fabs(p.y) <= 0.5f && std::fabs(p.z) <= 0.5f; },
                 [](const Vector3& p) {
                     const float a[3] = {std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)};
                     // The largest absolute coordinate picks the face, and ties go to the lower
                     // axis. For example, p = (0.2, -0.5, 0.1) gives axis 1.
                     const int axis = a[0] >= a[1] && a[0] >= a[2] ? 0 : a[1] >= a[2] ? 1 : 2;
                     Vector3 n;
                     (&n.x)[axis] = (&p.x)[axis] > 0 ? 1.0f : -1.0f;
                     // The id is axis * 2 plus 1 on the positive side, giving six distinct ids.
                     // The example point above lies on face 2, the -Y face.
                     return Hit{true, n, axis * 2 + ((&p.x)[axis] > 0)};
                 });
}

Shape SphereShape() {
    return Solid([](const Vector3& p) { return Length(p) <= 0.5f; },
                 [](const Vector3& p) { return Hit{true, Normalize(p), 0}; });
}

Shape CylinderShape() {
    return Solid([](const Vector3& p) { return std::fabs(p.y) <= 0.5f && Radial(p) <= 0.5f; },
                 [](const Vector3& p) {
                     // Both caps share id 1 and the side is id 0. The sign only affects the
                     // normal.
                     if (std::fabs(p.y) > 0.499f) return Hit{true, {0, p.y > 0 ? 1.0f : -1.0f, 0}, 1};
                     return Hit{true, Normalize({p.x, 0, p.z}), 0};
                 });
}

Shape ConeShape() {
    // The radius shrinks linearly from 0.5 at the base (y = -0.5) to 0 at the apex (y = 0.5).
    return Solid([](const Vector3& p) { return std::fabs(p.y) <= 0.5f && Radial(p) <= 0.5f * (0.5f - p.y); },
                 [](const Vector3& p) {
                     if (p.y < -0.499f) return Hit{true, {0, -1, 0}, 1};
                     // The radius is clamped so a hit on the axis does not divide by zero.
                     const float r = std::max(Radial(p), 1e-6f);
                     // The radius changes by 0.5 per unit of height, so the unnormalized normal is
                     // (radial direction, 0.5).
                     return Hit{true, Normalize({p.x / r, 0.5f, p.z / r}), 0};
                 });
}

Shape DomeShape() {
    return Solid([](const Vector3& p) { return Length(p) <= 0.5f && p.y >= 0.0f; },
                 [](const Vector3& p) { return Hit{true, Normalize(p), 0}; });
}

Shape PrismShape() {
    // Inside all three side half-planes: the outward normal of side k is at angle (2k + 1) pi / 3.
    auto side = [](const Vector3& p, int k) {
        // For k = 0, 1, 2 the side normals point at pi/3, pi and 5pi/3.
        const float a = (2.0f * k + 1.0f) * 3.14159265f / 3.0f;
        return p.x * std::cos(a) + p.z * std::sin(a);
    };
    return Solid(
        [=](const Vector3& p) {
            if (std::fabs(p.y) > 0.5f) return false;
            for (int k = 0; k < 3; ++k)
                if (side(p, k) > 0.25f) return false;  // apothem of circumradius 0.5
            return true;
        },
        [=](const Vector3& p) {
            // Caps get id 3, apart from the sides' ids 0 to 2. As on the cylinder, a point within
            // 0.001 of a cap plane counts as cap.
            if (std::fabs(p.y) > 0.499f) return Hit{true, {0, p.y > 0 ? 1.0f : -1.0f, 0}, 3};
            int best = 0;
            for (int k = 1; k < 3; ++k)
                if (side(p, k) > side(p, best)) best = k;
            const float a = (2.0f * best + 1.0f) * 3.14159265f / 3.0f;
            // The side with the largest projection is the one the point lies on, and its outward
            // normal is the answer.
            return Hit{true, {std::cos(a), 0, std::sin(a)}, best};
        });
}

Shape QuadShape() {
    return [](const Vector3& o, const Vector3& d) {
        // A ray parallel to the y = 0 plane never meets it.
        if (std::fabs(d.y) < 1e-6f) return Hit{};
        const float t = -o.y / d.y;
        const Vector3 p = o + d * t;
        // Only the upper side is a front face.
        if (t < 0 || o.y <= 0 || std::fabs(p.x) > 0.5f || std::fabs(p.z) > 0.5f) return Hit{};
        return Hit{true, {0, 1, 0}, 0};
    };
}

}  // namespace

class PrimitiveShapes : public GeometryTest {
protected:
    // Draws the operator and compares every pixel that is at least one pixel away from an edge of
    // the analytic silhouette (coverage), and every pixel whose neighbours lie on the same smooth
    // patch (normals, cosine above minCos).
    void Check(const char* type, const Shape& shape, float minCos, const Vector3& eye) {
        // Labels every failure below with the operator's type, since one test checks seven shapes.
        SCOPED_TRACE(type);
        LookFrom(eye);
        // Resets the context for a fresh kSize by kSize frame before each shape, so earlier draws
        // do not leak into the texels.
        BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
        Chain chain;
        Operator& op = chain.Add(type);
        Evaluate(op, 0.0f, ctx);
        // Each primitive is expected to add exactly one shadow caster.
        EXPECT_EQ(ctx.lists.shadowCasters.size(), 1u);
        const std::vector<Texel> texels = NormalTexels();
        int coverageChecked = 0, coverageWrong = 0, normalsChecked = 0, normalsWrong = 0, hits = 0;
        // The outer ring of pixels is skipped so every 3 by 3 neighbourhood stays inside the
        // target.
        for (uint32_t y = 1; y + 1 < kSize; ++y)
            for (uint32_t x = 1; x + 1 < kSize; ++x) {
                const Ray centre = PixelRay(x + 0.5f, y + 0.5f);
                const Hit h = shape(centre.origin, centre.direction);
                // samePatch starts false on a miss, so normals are compared only where the centre
                // ray hits.
                bool sameCoverage = true, samePatch = h.hit;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (!dx && !dy) continue;
                        const Ray r = PixelRay(x + 0.5f + dx, y + 0.5f + dy);
                        const Hit n = shape(r.origin, r.direction);
                        sameCoverage &= n.hit == h.hit;
                        samePatch &= n.hit && n.face == h.face;
                    }
                const Texel& t = texels[y * kSize + x];
                hits += h.hit;
                // When all nine rays agree, the pixel is at least one pixel away from the
                // silhouette and its rasterized coverage must match exactly.
                if (sameCoverage) {
                    ++coverageChecked;
                    coverageWrong += Covered(t) != h.hit;
                }
                // Normals are compared only where the render also covers the pixel. Coverage
                // mismatches are counted above.
                if (samePatch && Covered(t)) {
                    ++normalsChecked;
                    const Vector3 expected = h.normal;  // the G-buffer holds world normals
                    const float cosine = Dot(expected, Vector3{t[0], t[1], t[2]});
                    if (cosine < minCos) {
                        // Prints only the first three bad normals, to keep the log short. All of
                        // them are still counted.
                        if (++normalsWrong < 4)
                            ADD_FAILURE() << x << "," << y << " normal " << t[0] << " " << t[1] << " " << t[2]
                                          << " expected " << expected.x << " " << expected.y << " " << expected.z;
                    }
                }
            }
        // These lower bounds stop the test passing vacuously, for example when a shape falls off
        // screen or shows too little area.
        EXPECT_GT(hits, 100);
        EXPECT_GT(normalsChecked, 50);
        EXPECT_EQ(coverageWrong, 0) << "of " << coverageChecked;
        EXPECT_EQ(normalsWrong, 0) << "of " << normalsChecked;
    }
};

TEST_F(PrimitiveShapes, SilhouettesAndNormalsMatchTheAnalyticShapes) {
    const Vector3 above{1.2f, 1.8f, -2.2f};
    Check("Cube", Box(), 0.999f, above);
    Check("Sphere", SphereShape(), 0.99f, above);
    Check("Cylinder", CylinderShape(), 0.99f, above);
    Check("Cone", ConeShape(), 0.98f, above);  // normals turn fast near the apex
    Check("Dome", DomeShape(), 0.98f, above);
    Check("Prism", PrismShape(), 0.999f, above);
    Check("Quad", QuadShape(), 0.999f, above);
    // From below the quad shows its back: nothing is drawn.
    LookFrom({0.3f, -2.0f, -2.0f});
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Chain chain;
    Evaluate(chain.Add("Quad"), 0.0f, ctx);
    int covered = 0;
    for (const Texel& t : NormalTexels()) covered += Covered(t);
    EXPECT_EQ(covered, 0);
}

TEST_F(PrimitiveShapes, BuilderCountsAndFormats) {
    MeshBuilder box;
    BuildBox(box);
    // Four vertices per face times six faces give 24, and two triangles of three indices per face
    // give 36.
    EXPECT_EQ(box.VertexCount(), 24u);
    EXPECT_EQ(box.indices.size(), 36u);
    // The tangent format adds 12 bytes per vertex over the basic format's 32.
    EXPECT_EQ(box.PackVertices(MeshVertexFormat::WithTangent).size(), 24u * 44u);
    EXPECT_EQ(box.PackVertices(MeshVertexFormat::Basic).size(), 24u * 32u);
    MeshBuilder dome;
    BuildDome(dome);
    // The dome is a 17 by 17 grid of vertices.
    EXPECT_EQ(dome.VertexCount(), 17u * 17u);
    // AddQuad: (0, 1) at c, (0, 0) at c + b, tangent along increasing u.
    MeshBuilder quad;
    quad.AddQuad({0, 0, 0}, {2, 0, 0}, {0, 3, 0});
    EXPECT_EQ(quad.texCoords[0][1], 1.0f);
    EXPECT_EQ(quad.texCoords[1][1], 0.0f);
    // With edges (2, 0, 0) and (0, 3, 0) in the XY plane, the normal comes out as -Z.
    EXPECT_VEC((Vector3{quad.normals[0][0], quad.normals[0][1], quad.normals[0][2]}), 0, 0, -1);
    EXPECT_VEC((Vector3{quad.tangents[0][0], quad.tangents[0][1], quad.tangents[0][2]}), 1, 0, 0);
}

TEST_F(PrimitiveShapes, SphereDetailsClampAndPoints) {
    // Details clamp to [1, 100] and fractions truncate: 12.9 gives 12. Zero, negatives and NaN all
    // give 1.
    EXPECT_EQ(ClampSphereDetails(0.0f), 1);
    EXPECT_EQ(ClampSphereDetails(-7.0f), 1);
    EXPECT_EQ(ClampSphereDetails(500.0f), 100);
    EXPECT_EQ(ClampSphereDetails(12.9f), 12);
    EXPECT_EQ(ClampSphereDetails(NAN), 1);
    Chain chain;
    Operator& sphere = chain.Add("Sphere");
    auto& function = static_cast<SphereOp::SphereFunction&>(*sphere.outputs[0].function);
    Set(sphere, "Details", 500.0f);
    Evaluate(sphere, 0.0f, ctx);
    // The built mesh uses the clamped value, not the raw input.
    EXPECT_EQ(function.BuiltDetails(), 100);
    Set(sphere, "Details", -3.0f);
    Evaluate(sphere, 0.0f, ctx);
    EXPECT_EQ(function.BuiltDetails(), 1);
    // Points: a 4 x 4 sphere draws its 25 vertices as single pixels.
    Set(sphere, "Details", 4.0f);
    // PrimitiveType 1 draws points.
    Set(sphere, "PrimitiveType", 1.0f);
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(sphere, 0.0f, ctx);
    int covered = 0;
    for (const Texel& t : NormalTexels()) covered += Covered(t);
    // Each vertex lights at most one pixel, so at most 25 are covered. Vertices may coincide on
    // screen, so only a small lower bound is asked.
    EXPECT_GT(covered, 3);
    EXPECT_LT(covered, 26);
}

TEST_F(PrimitiveShapes, CubeShadowThresholdLoadingAndSize) {
    Chain chain;
    Operator& cube = chain.Add("Cube");
    Set(cube, "CastShadows", 0.5f);
    Evaluate(cube, 0.0f, ctx);
    // A CastShadows value of 0.5 is not enough to record a caster, while 0.51 is. The G-buffer
    // draw happens either way.
    EXPECT_TRUE(ctx.lists.shadowCasters.empty());
    EXPECT_EQ(ctx.lists.gbufferDraws, 1u);
    Set(cube, "CastShadows", 0.51f);
    Evaluate(cube, 0.0f, ctx);
    ASSERT_EQ(ctx.lists.shadowCasters.size(), 1u);
    EXPECT_EQ(ctx.lists.shadowCasters[0].kind, ShadowCasterKind::Mesh);
    // Size scales the box for the draw and the caster, and the world transform is restored.
    Set(cube, "Size.X", 2.0f);
    Evaluate(cube, 0.0f, ctx);
    // No BeginChain runs in between, so the earlier caster is kept and the scaled one lands at
    // index 1. Its first row carries the X scale of 2.
    EXPECT_EQ(ctx.lists.shadowCasters[1].world.m[0][0], 2.0f);
    EXPECT_EQ(ctx.worldTransform, Matrix4::Identity());
    // While loading the cube draws and records nothing.
    ctx.loading = true;
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(cube, 0.0f, ctx);
    // BeginChain empties the lists, so any entry here would have come from the loading evaluation.
    EXPECT_TRUE(ctx.lists.shadowCasters.empty());
    EXPECT_EQ(ctx.lists.gbufferDraws, 0u);
    ctx.loading = false;
}

/*
 * Tests the vector and 4x4 matrix helpers in a left-handed row-vector convention: arithmetic,
 * rotations, projections, inverses, views and look-to bases. Many cases feed zero, NaN, infinite,
 * singular or reversed input to check that results fall back to fixed values or at least stay
 * finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/Matrix4.h"

namespace {

constexpr float kHalfPi = 1.57079632679f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares each component within an absolute tolerance, 1e-5 by default.
void ExpectVector(const Vector3& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// Takes the expected matrix as 16 floats in row order, so element i is m[i / 4][i % 4].
void ExpectMatrix(const Matrix4& a, const float (&expected)[16], float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i / 4][i % 4], expected[i], tolerance) << "element " << i;
}

bool Finite(const Matrix4& a) {
    for (const auto& row : a.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

// Each axis must have unit length and each pair a dot product near zero, all within 1e-5.
bool Orthonormal(const Basis& b) {
    auto unit = [](const Vector3& v) { return std::fabs(Length(v) - 1.0f) < 1e-5f; };
    return unit(b.right) && unit(b.up) && unit(b.forward) && std::fabs(Dot(b.right, b.up)) < 1e-5f &&
           std::fabs(Dot(b.right, b.forward)) < 1e-5f && std::fabs(Dot(b.up, b.forward)) < 1e-5f;
}

}  // namespace

TEST(Vector3, ArithmeticAndNormalisation) {
    ExpectVector(Cross({1, 0, 0}, {0, 1, 0}), 0, 0, 1);
    ExpectVector(Cross({0, 1, 0}, {0, 0, 1}), 1, 0, 0);
    // 4 - 10 + 18 = 12.
    EXPECT_FLOAT_EQ(Dot({1, 2, 3}, {4, -5, 6}), 12.0f);
    // 9 + 16 + 144 = 169, whose square root is 13.
    EXPECT_FLOAT_EQ(Length({3, 4, 12}), 13.0f);
    ExpectVector(Normalize({3, 0, 4}), 0.6f, 0.0f, 0.8f);
    // Component by component: -1 + 2 - 0 = 1, -2 + 2 - 0 = 0, -3 + 2 - 1 = -2.
    ExpectVector(-(Vector3{1, 2, 3}) + 2.0f * Vector3{1, 1, 1} - Vector3{0, 0, 1}, 1, 0, -2);
    // Degenerate vectors normalise to zero instead of NaN.
    EXPECT_EQ(Normalize({0, 0, 0}), (Vector3{0, 0, 0}));
    EXPECT_EQ(Normalize({kNaN, 1, 0}), (Vector3{0, 0, 0}));
    EXPECT_EQ(Normalize({kInf, 0, 0}), (Vector3{0, 0, 0}));
    // A tiny but finite length still normalises to a unit vector.
    ExpectVector(Normalize({1e-20f, 0, 0}), 1, 0, 0);
}

TEST(Matrix4, RotationsAreLeftHandedRowVector) {
    // Quarter turns: about Y, +X goes to -Z; about X, +Y goes to +Z; about Z, +X goes to +Y.
    ExpectVector(Matrix4::RotationY(kHalfPi).TransformVector({1, 0, 0}), 0, 0, -1);
    ExpectVector(Matrix4::RotationY(kHalfPi).TransformVector({0, 0, -1}), -1, 0, 0);
    ExpectVector(Matrix4::RotationX(kHalfPi).TransformVector({0, 1, 0}), 0, 0, 1);
    ExpectVector(Matrix4::RotationZ(kHalfPi).TransformVector({1, 0, 0}), 0, 1, 0);
    // Pitch before yaw: +Y pitches to +Z, which yaws to +X (the other order would give +Z).
    ExpectVector(Matrix4::RotationRollPitchYaw({kHalfPi, kHalfPi, 0}).TransformVector({0, 1, 0}), 1, 0, 0);
    // Roll before pitch: +X rolls to +Y, which pitches to +Z (the other order would give +Y).
    ExpectVector(Matrix4::RotationRollPitchYaw({kHalfPi, 0, kHalfPi}).TransformVector({1, 0, 0}), 0, 0, 1);
}

TEST(Matrix4, TranslationScalingAndPoints) {
    // Row vectors apply the left factor first: (1, 1, 1) scales to (2, 3, 4), then translates to
    // (3, 5, 7).
    const Matrix4 m = Matrix4::Scaling({2, 3, 4}) * Matrix4::Translation({1, 2, 3});
    ExpectVector(m.TransformPoint({1, 1, 1}), 3, 5, 7);
    ExpectVector(m.TransformVector({1, 1, 1}), 2, 3, 4);
    EXPECT_EQ(m.Row(3), (Vector4{1, 2, 3, 1}));
    EXPECT_EQ(m.Row(0), (Vector4{2, 0, 0, 0}));
}

TEST(Matrix4, PerspectiveAndOrthographicProjections) {
    // 90 degrees: cotangent 1; q = 3 / (3 - 1).
    const Matrix4 p = Matrix4::Perspective(90.0f, 2.0f, 1.0f, 3.0f);
    // Aspect 2 halves the X scale to 0.5; [2][2] is q = 1.5, [2][3] is 1 and [3][2] is -near * q.
    ExpectMatrix(p, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0});
    // 60 degrees: cotangent of 30 degrees.
    EXPECT_NEAR(Matrix4::Perspective(60.0f, 1.0f, 0.1f, 100.0f).m[1][1], 1.7320508f, 1e-5f);
    const Matrix4 o = Matrix4::OrthoOffCenter(-2, 2, -1, 1, 0, 10);
    // X range 4 gives 2 / 4, Y range 2 gives 1, depth range 10 gives 1 / 10; centred ranges leave
    // row 3 at zero.
    ExpectMatrix(o, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1});
    const Matrix4 shifted = Matrix4::OrthoOffCenter(0, 4, 0, 2, 2, 4);
    // Off-centre X and Y offsets are -(0 + 4) / 4 and -(0 + 2) / 2, both -1; depth scale is 1 / (4
    // - 2) and its offset -2 / 2.
    ExpectMatrix(shifted, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, -1, -1, -1, 1});
}

TEST(Matrix4, InverseAndView) {
    // Powers of two have exact reciprocals, so exact equality holds.
    EXPECT_EQ(Matrix4::Scaling({2, 4, 8}).Inverse(), Matrix4::Scaling({0.5f, 0.25f, 0.125f}));
    ExpectMatrix(Matrix4::Translation({1, 2, 3}).Inverse(),
                 {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1});
    // A general (projective) matrix times its inverse.
    const Matrix4 a = Matrix4::RotationRollPitchYaw({0.3f, -1.1f, 2.0f}) * Matrix4::Translation({5, -2, 7}) *
                      Matrix4::Perspective(50.0f, 1.5f, 0.5f, 80.0f);
    ExpectMatrix(a * a.Inverse(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-4f);
    // Singular and non-finite matrices give the identity.
    EXPECT_EQ(Matrix4{}.Inverse(), Matrix4::Identity());
    EXPECT_EQ(Matrix4::Scaling({1, 0, 1}).Inverse(), Matrix4::Identity());
    Matrix4 broken = Matrix4::Identity();
    broken.m[2][1] = kNaN;
    EXPECT_EQ(broken.Inverse(), Matrix4::Identity());
    EXPECT_EQ(Matrix4::Scaling({1e-39f, 1, 1}).Inverse(), Matrix4::Identity());  // 1e39 overflows

    // Camera at (1, 2, 3) looking along -X: right +Z, up +Y.
    const Matrix4 camera = Matrix4::FromBasis({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {1, 2, 3});
    const Matrix4 view = Matrix4::ViewFromCamera(camera);
    // The view is the camera's inverse: its axes become columns and row 3 is -(eye·right, eye·up,
    // eye·forward) = (-3, -2, 1).
    ExpectMatrix(view, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -3, -2, 1, 1});
    // (-4, 2, 3) lies 5 units from the eye along forward -X, so it lands at view depth 5.
    ExpectVector(view.TransformPoint({-4, 2, 3}), 0, 0, 5);
}

TEST(Matrix4, LookToBasisFallbacks) {
    const Basis diagonal = LookToBasis({-1, -1, -1});
    // The expected values match right = cross(+Y, forward) and up = cross(forward, right),
    // normalised: (-1, 0, 1) / sqrt 2 and (-1, 2, -1) / sqrt 6.
    ExpectVector(diagonal.forward, -0.57735027f, -0.57735027f, -0.57735027f);
    ExpectVector(diagonal.right, -0.70710678f, 0, 0.70710678f);
    ExpectVector(diagonal.up, -0.40824829f, 0.81649658f, -0.40824829f);

    const Basis along = LookToBasis({0, 0, 5});
    ExpectVector(along.right, 1, 0, 0);
    ExpectVector(along.up, 0, 1, 0);

    // Zero, NaN and infinite directions fall back to the identity basis exactly.
    for (const Vector3& d : {Vector3{0, 0, 0}, Vector3{kNaN, 0, 1}, Vector3{kInf, 0, 0}}) {
        const Basis b = LookToBasis(d);
        EXPECT_EQ(b.right, (Vector3{1, 0, 0}));
        EXPECT_EQ(b.up, (Vector3{0, 1, 0}));
        EXPECT_EQ(b.forward, (Vector3{0, 0, 1}));
    }
    // Straight up or down keeps right on +X.
    const Basis upward = LookToBasis({0, 3, 0});
    // With forward on +Y, cross(+Y, forward) vanishes; right stays +X and up = cross(+Y, +X) = -Z.
    ExpectVector(upward.right, 1, 0, 0);
    ExpectVector(upward.up, 0, 0, -1);
    const Basis downward = LookToBasis({0, -1, 0});
    ExpectVector(downward.right, 1, 0, 0);
    ExpectVector(downward.up, 0, 0, 1);
    // Nearly vertical directions, where that cross product is tiny, must still yield an
    // orthonormal basis.
    for (const Vector3& d : {Vector3{1e-8f, 1, 0}, Vector3{0, -1, 1e-7f}, Vector3{1e-3f, 1, 1e-3f}})
        EXPECT_TRUE(Orthonormal(LookToBasis(d))) << d.x << " " << d.y << " " << d.z;
}

TEST(Matrix4, DegenerateProjectionsStayFinite) {
    // Field of view clamps to [0.01, 179.99] degrees, and NaN becomes 45.
    EXPECT_FLOAT_EQ(SafeFieldOfView(0.0f), 0.01f);
    EXPECT_FLOAT_EQ(SafeFieldOfView(-30.0f), 0.01f);
    EXPECT_FLOAT_EQ(SafeFieldOfView(180.0f), 179.99f);
    EXPECT_FLOAT_EQ(SafeFieldOfView(kNaN), 45.0f);
    EXPECT_FLOAT_EQ(SafeFieldOfView(60.0f), 60.0f);

    // A far plane not beyond near moves just past it: 5 to 5.005, 10 (with far 1) to 10.01, 0 to
    // 0.001; a valid range is kept.
    EXPECT_FLOAT_EQ(SafeDepthRange(5, 5).zFar, 5.005f);
    EXPECT_FLOAT_EQ(SafeDepthRange(10, 1).zFar, 10.01f);
    EXPECT_FLOAT_EQ(SafeDepthRange(0, 0).zFar, 0.001f);
    EXPECT_FLOAT_EQ(SafeDepthRange(0.1f, 2048).zFar, 2048.0f);
    // Non-finite planes fall back to near 0.1 and far 1000.
    EXPECT_FLOAT_EQ(SafeDepthRange(kNaN, kInf).zNear, 0.1f);
    EXPECT_FLOAT_EQ(SafeDepthRange(kNaN, kInf).zFar, 1000.0f);

    // Width over height is used only when both are nonzero; otherwise the fallback, and a zero
    // fallback gives 1.
    EXPECT_FLOAT_EQ(SafeAspect(1280, 0, 16.0f / 9.0f), 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(SafeAspect(0, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(SafeAspect(0, 720, 2), 2.0f);
    EXPECT_FLOAT_EQ(SafeAspect(640, 480, 2), 640.0f / 480.0f);

    // The cotangent at the smallest field of view stays positive (no flipped image).
    EXPECT_GT(Matrix4::Perspective(0.0f, 1.0f, 0.1f, 10.0f).m[1][1], 1000.0f);
    // Each zero, reversed, tiny, huge or non-finite input must still give a matrix with only
    // finite elements.
    for (const Matrix4& p : {Matrix4::Perspective(0, 1, 0.1f, 10), Matrix4::Perspective(180, 1, 0.1f, 10),
                             Matrix4::Perspective(45, 1, 1, 1), Matrix4::Perspective(45, 1, 3, 2),
                             Matrix4::Perspective(45, 0, 0.1f, 10), Matrix4::Perspective(45, 1e-38f, 0.1f, 10),
                             Matrix4::Perspective(kNaN, kInf, kNaN, kNaN),
                             Matrix4::Perspective(45, 1, 3e38f, 3e38f), Matrix4::OrthoOffCenter(0, 0, 0, 0, 1, 1),
                             Matrix4::OrthoOffCenter(-kInf, kInf, 0, 1, 5, 1)})
        EXPECT_TRUE(Finite(p));
}

TEST(Matrix4, RollPitchYawIsTheProductOfItsAxes) {
    const Vector3 angles{0.4f, -1.3f, 2.2f};
    // Row-vector order: roll about Z first, then pitch about X, then yaw about Y.
    const Matrix4 expected = Matrix4::RotationZ(angles.z) * Matrix4::RotationX(angles.x) * Matrix4::RotationY(angles.y);
    const Matrix4 r = Matrix4::RotationRollPitchYaw(angles);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(r.m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-6f);
}

TEST(Matrix4, LookToBasisWithAnotherReferenceUp) {
    // Looking up with +X as reference: right = cross(+X, +Y) = +Z, up = cross(+Y, +Z) = +X.
    const Basis b = LookToBasis({0, 1, 0}, {1, 0, 0});
    ExpectVector(b.right, 0, 0, 1);
    ExpectVector(b.up, 1, 0, 0);
    // Forward along the reference itself, and along X where +X cannot serve as right.
    const Basis along = LookToBasis({-2, 0, 0}, {1, 0, 0});
    ExpectVector(along.forward, -1, 0, 0);
    ExpectVector(along.right, 0, 0, 1);
    EXPECT_TRUE(Orthonormal(along));
    EXPECT_TRUE(Orthonormal(LookToBasis({0, 0, 0}, {1, 0, 0})));
}

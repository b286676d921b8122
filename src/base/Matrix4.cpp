/*
 * Implements the vector and matrix operations: length and normalisation, a general inverse,
 * transform builders, projections and camera matrices, and the guards that turn degenerate
 * arguments into usable ones. Matrices use row vectors, so translation sits in row 3 and a product
 * A * B applies A first. The projection builders pass their arguments through SafeFieldOfView,
 * SafeDepthRange and SafeAspect. If the result still has a non-finite element, they rebuild with
 * fixed default arguments, which ends the recursion.
 */
#include "base/Matrix4.h"

#include <algorithm>
#include <cmath>

float Length(const Vector3& v) { return std::sqrt(Dot(v, v)); }

Vector3 Normalize(const Vector3& v) {
    const float length = Length(v);
    // Also rejects lengths whose reciprocal would overflow.
    if (!std::isfinite(length) || length < 1e-30f) return {};
    return v * (1.0f / length);
}

Matrix4 Matrix4::Inverse() const {
    // Cofactor expansion through 2x2 sub-determinants of the upper and lower row pairs, in double
    // so that badly scaled but regular matrices keep their precision.
    double a[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) a[i][j] = m[i][j];
    // The s terms are the 2x2 minors of rows 0 and 1, and the c terms those of rows 2 and 3. The
    // determinant pairs complementary minors, following Laplace's expansion along the two row
    // pairs. For the identity only s0 and c5 are 1, giving a determinant of 1.
    const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // A singular matrix has no inverse, and the identity is returned instead.
    if (!std::isfinite(det) || det == 0.0) return Identity();
    const double d = 1.0 / det;
    const double r[4][4] = {
        {(a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * d,
         (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * d,
         (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * d,
         (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * d},
        {(-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * d,
         (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * d,
         (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * d,
         (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * d},
        {(a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * d,
         (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * d,
         (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * d,
         (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * d},
        {(-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * d,
         (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * d,
         (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * d,
         (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * d},
    };
    Matrix4 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float v = float(r[i][j]);
            // A nearly singular matrix can overflow float even when det is finite.
            if (!std::isfinite(v)) return Identity();
            out.m[i][j] = v;
        }
    return out;
}

Matrix4 Matrix4::Translation(const Vector3& t) {
    Matrix4 r = Identity();
    // A point (x, y, z, 1) times the matrix picks up row 3, which is why the offset goes there.
    r.m[3][0] = t.x;
    r.m[3][1] = t.y;
    r.m[3][2] = t.z;
    return r;
}

Matrix4 Matrix4::Scaling(const Vector3& s) {
    Matrix4 r;
    r.m[0][0] = s.x;
    r.m[1][1] = s.y;
    r.m[2][2] = s.z;
    r.m[3][3] = 1.0f;
    return r;
}

Matrix4 Matrix4::RotationX(float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    Matrix4 r = Identity();
    // With row vectors the Y axis (0, 1, 0) maps to (0, c, s); at 90 degrees it turns to +Z.
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

Matrix4 Matrix4::RotationY(float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    Matrix4 r = Identity();
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Matrix4 Matrix4::RotationZ(float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    Matrix4 r = Identity();
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

Matrix4 Matrix4::RotationRollPitchYaw(const Vector3& a) {
    // RotationZ(a.z) * RotationX(a.x) * RotationY(a.y), multiplied out.
    const float cx = std::cos(a.x), sx = std::sin(a.x);
    const float cy = std::cos(a.y), sy = std::sin(a.y);
    const float cz = std::cos(a.z), sz = std::sin(a.z);
    Matrix4 r;
    // Each element is the product of the three rotations written out. m[2][1] = -sx shows that
    // pitch alone moves the forward axis down.
    r.m[0][0] = cz * cy + sz * sx * sy;
    r.m[0][1] = sz * cx;
    r.m[0][2] = sz * sx * cy - cz * sy;
    r.m[1][0] = cz * sx * sy - sz * cy;
    r.m[1][1] = cz * cx;
    r.m[1][2] = sz * sy + cz * sx * cy;
    r.m[2][0] = cx * sy;
    r.m[2][1] = -sx;
    r.m[2][2] = cx * cy;
    r.m[3][3] = 1.0f;
    return r;
}

bool IsFinite(const Matrix4& a) {
    for (const auto& row : a.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

Matrix4 Matrix4::Perspective(float fovDegrees, float aspect, float zNear, float zFar) {
    const float fov = SafeFieldOfView(fovDegrees);
    const DepthRange depth = SafeDepthRange(zNear, zFar);
    aspect = SafeAspect(aspect, 1.0f, 1.0f);
    // Cotangent of half the field of view.
    const float c = std::tan(3.14159265f / 2.0f - fov * 3.14159265f / 360.0f);
    // q maps zNear to depth 0 and zFar to 1 after the division by w = z. With near 1 and far 101,
    // q is 1.01, and z = 101 gives (101 * 1.01 - 1.01) / 101 = 1.
    const float q = depth.zFar / (depth.zFar - depth.zNear);
    Matrix4 r;
    r.m[0][0] = c / aspect;
    r.m[1][1] = c;
    r.m[2][2] = q;
    r.m[2][3] = 1.0f;
    r.m[3][2] = -q * depth.zNear;
    // Extreme but finite arguments (an aspect of 1e-38, a near plane of 1e37) can still overflow.
    return IsFinite(r) ? r : Perspective(45.0f, 1.0f, 0.1f, 1000.0f);
}

namespace {
// Keeps the sign, so a flipped box stays flipped. A width of 0 becomes 1e-6, and a non-finite
// width becomes 1.
float SafeExtent(float extent) {
    if (!std::isfinite(extent)) return 1.0f;
    if (std::fabs(extent) < 1e-6f) return extent < 0.0f ? -1e-6f : 1e-6f;
    return extent;
}
}  // namespace

Matrix4 Matrix4::OrthoOffCenter(float left, float right, float bottom, float top, float zNear,
                                float zFar) {
    const DepthRange depth = SafeDepthRange(zNear, zFar);
    const float width = SafeExtent(right - left);
    const float height = SafeExtent(top - bottom);
    Matrix4 r;
    r.m[0][0] = 2.0f / width;
    r.m[1][1] = 2.0f / height;
    // Depth becomes (z - zNear) / (zFar - zNear), which is 0 at near and 1 at far.
    r.m[2][2] = 1.0f / (depth.zFar - depth.zNear);
    r.m[3][0] = -(left + right) / width;
    r.m[3][1] = -(top + bottom) / height;
    r.m[3][2] = depth.zNear / (depth.zNear - depth.zFar);
    r.m[3][3] = 1.0f;
    return IsFinite(r) ? r : OrthoOffCenter(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 1000.0f);
}

Matrix4 Matrix4::FromBasis(const Vector3& right, const Vector3& up, const Vector3& forward,
                           const Vector3& eye) {
    Matrix4 r;
    // Each row holds one axis, so TransformVector of (1, 0, 0) returns right, and the eye row
    // places the origin.
    r.m[0][0] = right.x; r.m[0][1] = right.y; r.m[0][2] = right.z;
    r.m[1][0] = up.x; r.m[1][1] = up.y; r.m[1][2] = up.z;
    r.m[2][0] = forward.x; r.m[2][1] = forward.y; r.m[2][2] = forward.z;
    r.m[3][0] = eye.x; r.m[3][1] = eye.y; r.m[3][2] = eye.z; r.m[3][3] = 1.0f;
    return r;
}

Matrix4 Matrix4::ViewFromCamera(const Matrix4& camera) {
    const Vector3 axis[3] = {{camera.m[0][0], camera.m[0][1], camera.m[0][2]},
                             {camera.m[1][0], camera.m[1][1], camera.m[1][2]},
                             {camera.m[2][0], camera.m[2][1], camera.m[2][2]}};
    const Vector3 eye{camera.m[3][0], camera.m[3][1], camera.m[3][2]};
    Matrix4 r;
    for (int j = 0; j < 3; ++j) {
        r.m[0][j] = axis[j].x;
        r.m[1][j] = axis[j].y;
        r.m[2][j] = axis[j].z;
        // Projecting the eye onto each axis and negating it brings the eye to the origin. An eye
        // at (0, 0, -5) with forward +Z gives 5 in the Z column.
        r.m[3][j] = -Dot(eye, axis[j]);
    }
    r.m[3][3] = 1.0f;
    return r;
}

Vector3 Matrix4::TransformPoint(const Vector3& p) const {
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

Vector3 Matrix4::TransformVector(const Vector3& v) const {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
            v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

Matrix4 Lerp(const Matrix4& a, const Matrix4& b, float k) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = std::lerp(a.m[i][j], b.m[i][j], k);
    return r;
}

Basis LookToBasis(const Vector3& direction, const Vector3& referenceUp) {
    Vector3 forward = Normalize(direction);
    // Normalize returns zero for a zero or non-finite direction, which is replaced by +Z.
    if (forward == Vector3{}) forward = {0, 0, 1};
    const Vector3 side = Cross(referenceUp, forward);
    Vector3 right = Normalize(side);
    // The negated comparison also catches a NaN length. For direction +Y and up +Y, side is zero
    // and right becomes +X minus its part along forward, which is +X. Up is then cross(+Y, +X) =
    // -Z.
    if (!(Length(side) >= 1e-6f)) {
        right = Normalize(Vector3{1, 0, 0} - forward * forward.x);
        // Close to the X axis, +X would nearly cancel, so +Z is used instead.
        if (!(std::fabs(forward.x) < 0.9f)) right = Normalize(Vector3{0, 0, 1} - forward * forward.z);
    }
    return {right, Cross(forward, right), forward};
}

float SafeFieldOfView(float fovDegrees) {
    if (!std::isfinite(fovDegrees)) return 45.0f;
    // The bounds keep half the angle strictly inside (0, 90) degrees, so the cotangent stays
    // finite and positive.
    return std::clamp(fovDegrees, 0.01f, 179.99f);
}

DepthRange SafeDepthRange(float zNear, float zFar) {
    if (!std::isfinite(zNear)) zNear = 0.1f;
    if (!std::isfinite(zFar)) zFar = 1000.0f;
    // The minimum thickness scales with the near distance: near 0.1 needs 1e-3, and near 500 needs
    // 0.5. Near and far both at 500 therefore become 500 and 500.5.
    const float minimum = 1e-3f * std::max(1.0f, std::fabs(zNear));
    if (!(zFar - zNear >= minimum)) zFar = zNear + minimum;
    // Finite ends can still overflow, as near -3e38 and far 3e38 differ by infinity.
    if (!std::isfinite(zFar - zNear)) return {0.1f, 1000.0f};
    return {zNear, zFar};
}

float SafeAspect(float width, float height, float fallback) {
    const float aspect = width / height;
    // 0/0 gives NaN and 1/0 infinity. A zero or negative-zero ratio also compares equal to 0 and
    // falls through to the fallback.
    if (std::isfinite(aspect) && aspect != 0.0f) return aspect;
    return std::isfinite(fallback) && fallback != 0.0f ? fallback : 1.0f;
}

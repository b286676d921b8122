#pragma once
#include <cstring>

// Vectors and 4x4 matrices of the scene: row-vector convention (v' = v * M), left-handed, +Y up.
// Every function here returns finite results for finite input; the handling of degenerate input
// (zero vectors, directions parallel to up, zero field of view, empty depth ranges) is decided
// once, in the "Degenerate input" section at the end.

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    Vector3 operator+(const Vector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    Vector3 operator-(const Vector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3& operator+=(const Vector3& b) { x += b.x; y += b.y; z += b.z; return *this; }
    bool operator==(const Vector3&) const = default;
};
inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    bool operator==(const Vector4&) const = default;
};

inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const Vector3& v);
// Unit vector along v; a zero-length or non-finite v gives (0, 0, 0).
Vector3 Normalize(const Vector3& v);

struct Matrix4 {
    float m[4][4] = {};

    static Matrix4 Identity() {
        Matrix4 r;
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
        return r;
    }
    Matrix4 operator*(const Matrix4& b) const {
        // Row by row (vectorises); each element still sums its four products in order k = 0..3.
        Matrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 4; ++j) r.m[i][j] += m[i][k] * b.m[k][j];
        return r;
    }
    Matrix4 Transposed() const {
        Matrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
        return r;
    }
    bool operator==(const Matrix4& b) const { return std::memcmp(m, b.m, sizeof m) == 0; }

    // General inverse; a singular or non-finite matrix gives the identity.
    Matrix4 Inverse() const;

    static Matrix4 Translation(const Vector3& t);
    static Matrix4 Scaling(const Vector3& s);
    static Matrix4 RotationX(float radians);
    static Matrix4 RotationY(float radians);
    static Matrix4 RotationZ(float radians);
    // Roll angles.z about Z first, then pitch angles.x about X, then yaw angles.y about Y
    // (RotationZ * RotationX * RotationY).
    static Matrix4 RotationRollPitchYaw(const Vector3& anglesRadians);
    // Left-handed perspective with a vertical field of view in degrees, depth 0 at zNear and 1 at
    // zFar. Degenerate arguments are made sound by SafeFieldOfView, SafeDepthRange, SafeAspect;
    // finite arguments that still overflow (an aspect of 1e-38) give the 45-degree default.
    static Matrix4 Perspective(float fovDegrees, float aspect, float zNear, float zFar);
    // Left-handed off-centre orthographic box, depth 0 at zNear and 1 at zFar. An extent below
    // 1e-6 in size is widened to 1e-6 and the depth range made sound by SafeDepthRange; results
    // that still overflow give the box (-1, 1) x (-1, 1), depth 0.1 to 1000.
    static Matrix4 OrthoOffCenter(float left, float right, float bottom, float top, float zNear,
                                  float zFar);
    // Rows right, up, forward (w 0) and eye (w 1): camera or object space to world space.
    static Matrix4 FromBasis(const Vector3& right, const Vector3& up, const Vector3& forward,
                             const Vector3& eye);
    // World to camera space for a rigid camera matrix (rows right, up, forward, eye): the basis
    // vectors become columns and the translation is -dot(eye, axis).
    static Matrix4 ViewFromCamera(const Matrix4& camera);

    // p * M with w = 1, without a division by w (the transforms of a scene are affine).
    Vector3 TransformPoint(const Vector3& p) const;
    // v * M with w = 0.
    Vector3 TransformVector(const Vector3& v) const;
    Vector4 Row(int i) const { return {m[i][0], m[i][1], m[i][2], m[i][3]}; }
};

// True when no element is NaN or infinite.
bool IsFinite(const Matrix4& a);
// Element by element a + (b - a) * k, exactly a at 0 and b at 1; k is not clamped.
Matrix4 Lerp(const Matrix4& a, const Matrix4& b, float k);

// ---- Degenerate input -------------------------------------------------------------------------

struct Basis {
    Vector3 right, up, forward;
};

// Orthonormal basis looking along direction:
// forward = normalise(direction), right = normalise(cross(referenceUp, forward)),
// up = cross(forward, right).
// A zero-length or non-finite direction looks along +Z (with +Y as reference: the identity basis).
// A direction within 1e-6 (sine of the angle) of the reference up or its opposite takes +X,
// made perpendicular to forward, as right (+Z when forward is along X). With +Y as reference up
// becomes -Z looking up and +Z looking down: the limit of approaching the pole from the +Z side.
Basis LookToBasis(const Vector3& direction, const Vector3& referenceUp = {0, 1, 0});

// A field of view outside [0.01, 179.99] degrees is clamped into it (zero would give an infinite
// or negative cotangent, 180 a zero one); a non-finite one becomes 45.
float SafeFieldOfView(float fovDegrees);

struct DepthRange {
    float zNear, zFar;
};
// Non-finite distances become the defaults 0.1 and 1000. A far distance not beyond near by at
// least 1e-3 * max(1, |near|) is moved to that distance beyond near, keeping near (the range is
// a thin slab rather than inverted or empty); if that overflows, the defaults again.
DepthRange SafeDepthRange(float zNear, float zFar);

// width / height; a zero, negative-zero or non-finite ratio gives fallback (itself checked, else 1).
float SafeAspect(float width, float height, float fallback);

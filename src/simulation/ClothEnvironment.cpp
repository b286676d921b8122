/*
 * Prepares the cloth simulation's environment. GatherFrameLists copies up to kMaxRecords colliders
 * and attractors from the frame lists into fixed arrays, in the cloth's local space, and then
 * empties those lists. Write copies those arrays and the gravity, ground and damping settings into
 * a constant buffer, so it follows GatherFrameLists in a frame. TakeClothSteps counts fixed
 * substeps from the elapsed time. ClothThreadGroups picks a dispatch grid for a vertex count.
 */
#include "simulation/ClothEnvironment.h"

#include <algorithm>
#include <cmath>

#include "device/ConstantBuffer.h"
#include "graph/FrameLists.h"
#include "simulation/SimulationSupport.h"

namespace {
Vector3 Normalized(const Vector3& v, const Vector3& fallback) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The fallback is returned for lengths at or below 1e-12 and for infinite or NaN lengths.
    return l > 1e-12f && std::isfinite(l) ? v * (1.0f / l) : fallback;
}
void SetVector4(ConstantBuffer& cb, const char* name, const Vector3& v) {
    // Padded to four floats with w = 0.
    const float values[4] = {v.x, v.y, v.z, 0.0f};
    cb.Set(name, values);
}
}  // namespace

void ClothEnvironment::GatherFrameLists(FrameLists& lists, const Matrix4& world) {
    // The inverse world matrix maps world-space records into the cloth's local space.
    const Matrix4 toLocal = world.Inverse();
    const auto& colliders = lists.colliders;
    // Records past kMaxRecords are dropped.
    colliderCount = uint32_t(std::min<size_t>(colliders.size(), kMaxRecords));
    for (uint32_t i = 0; i < colliderCount; ++i) {
        const ColliderRecord& c = colliders[i];
        // A non-finite position is replaced by (0, -1e6, 0). The w component flags the shape: 1
        // for a box, 0 otherwise. The radius row holds the radius in x and the half extents in y,
        // z and w.
        const Vector3 p = FiniteOr(toLocal.TransformPoint(c.position), Vector3{0, -1e6f, 0});
        const bool box = c.shape == ColliderShape::Box;
        colliderPosition[i][0] = p.x;
        colliderPosition[i][1] = p.y;
        colliderPosition[i][2] = p.z;
        colliderPosition[i][3] = box ? 1.0f : 0.0f;
        colliderRadius[i][0] = FiniteOr(c.radius, 0.0f);
        colliderRadius[i][1] = FiniteOr(c.size.x, 0.0f) * 0.5f;
        colliderRadius[i][2] = FiniteOr(c.size.y, 0.0f) * 0.5f;
        colliderRadius[i][3] = FiniteOr(c.size.z, 0.0f) * 0.5f;
    }
    const auto& attractors = lists.attractors;
    attractorCount = uint32_t(std::min<size_t>(attractors.size(), kMaxRecords));
    for (uint32_t i = 0; i < attractorCount; ++i) {
        const AttractorRecord& a = attractors[i];
        const Vector3 p = FiniteOr(toLocal.TransformPoint(a.position), Vector3{});
        attractorPosition[i][0] = p.x;
        attractorPosition[i][1] = p.y;
        attractorPosition[i][2] = p.z;
        attractorRadiusStrength[i][0] = FiniteOr(a.radius, 0.0f);
        attractorRadiusStrength[i][1] = FiniteOr(a.power, 0.0f);
    }
    // Because the lists are emptied here, a later call in the same frame sees no records and sets
    // both counts to zero.
    lists.colliders.clear();
    lists.attractors.clear();
    // groundPoint and groundNormal are overwritten in place with their local-space values, so each
    // call expects world-space values on entry.
    groundPoint = FiniteOr(toLocal.TransformPoint(groundPoint), Vector3{0, -5, 0});
    groundNormal = Normalized(toLocal.TransformVector(groundNormal), {0, 1, 0});
}

void ClothEnvironment::Write(ConstantBuffer& cb) const {
    SetVector4(cb, "gravityForce", gravity);
    SetVector4(cb, "groundPosition", groundPoint);
    SetVector4(cb, "groundNormal", groundNormal);
    cb.Set("collideWithGround", uint32_t(collideWithGround ? 1 : 0));
    cb.Set("damping", damping);
    cb.Set("friction", friction);
    cb.Set("colliderCount", colliderCount);
    cb.Set("attractorCount", attractorCount);
    // The whole arrays are sent, unused slots included; colliderCount and attractorCount tell how
    // many are valid.
    cb.Set("colliderPosition", colliderPosition, sizeof colliderPosition);
    cb.Set("colliderRadius", colliderRadius, sizeof colliderRadius);
    cb.Set("attractorPosition", attractorPosition, sizeof attractorPosition);
    cb.Set("attractorRadiusStrength", attractorRadiusStrength, sizeof attractorRadiusStrength);
    cb.Set("collisionThreshold", threshold);
}

// Subtracts h from dt per step, capped at floor(0.1 * stepsPerSecond) + 1 steps; the remainder
// stays in dt for the next call. Example: stepsPerSecond 100 gives a cap of 11, so dt 1.0 with h
// 0.01 runs 11 steps and leaves about 0.89.
uint32_t TakeClothSteps(float& dt, float h, float stepsPerSecond) {
    uint32_t steps = 0;
    while (dt >= h && steps < uint32_t(0.1f * stepsPerSecond) + 1) {
        dt -= h;
        ++steps;
    }
    return steps;
}

void ClothThreadGroups(uint32_t v, uint32_t& x, uint32_t& y) {
    x = 2;
    y = 2;
    bool doubleX = true;
    // Doubles x and y in turn until x * y * 256 covers v, or both reach 1024. Example: v = 5000
    // goes 2x2, 4x2, 4x4, 8x4 and stops there, since 8 * 4 * 256 = 8192.
    while (uint64_t(x) * y * 256 < v && (x < 1024 || y < 1024)) {
        (doubleX ? x : y) *= 2;
        doubleX = !doubleX;
    }
    // A count above 63 other than 64 becomes 64; since the counts are powers of two, each axis
    // ends at most 64.
    auto cap = [](uint32_t count) { return 16 * count > 1008 && 16 * count != 1024 ? 64u : count; };
    x = cap(x);
    y = cap(y);
}

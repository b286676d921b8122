#pragma once
#include <cstdint>

#include "base/Matrix4.h"

struct FrameLists;

class ConstantBuffer;

// What both cloth operators hand their step shader besides their own forces: gravity, ground,
// friction and the frame's first 32 colliders and attractors in the cloth's own space.
struct ClothEnvironment {
    static constexpr uint32_t kMaxRecords = 32;

    Vector3 gravity;
    bool collideWithGround = false;
    Vector3 groundPoint{0.0f, -5.0f, 0.0f};
    Vector3 groundNormal{0.0f, 1.0f, 0.0f};
    float damping = 0.0f;
    float friction = 0.0f;
    float threshold = 0.0f;
    uint32_t colliderCount = 0, attractorCount = 0;
    float colliderPosition[kMaxRecords][4] = {};
    float colliderRadius[kMaxRecords][4] = {};
    float attractorPosition[kMaxRecords][4] = {};
    float attractorRadiusStrength[kMaxRecords][4] = {};

    // Takes the first 32 records of the frame's collider and attractor lists into the space of
    // world (inverted), the ground too, then empties both lists.
    void GatherFrameLists(FrameLists& lists, const Matrix4& world);
    // Writes every environment variable (inside an open Begin/End).
    void Write(ConstantBuffer& cb) const;
};

// Fixed steps of length h for a frame: consumes whole steps from dt (at most 0.1 s worth plus
// one) and returns their number; dt keeps the remainder.
uint32_t TakeClothSteps(float& dt, float h, float stepsPerSecond);

// (x, y) thread-group counts of 16 x 16 threads covering v items.
void ClothThreadGroups(uint32_t v, uint32_t& x, uint32_t& y);

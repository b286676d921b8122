#pragma once
#include <cstdint>
#include <vector>

#include "graph/Matrix4.h"

// Force and obstacle records published by "Attractor" and "Collider" for the deforming operators
// of the same frame. Both lists are emptied by every reset of the render context.

struct AttractorRecord {
    Vector3 position;
    Vector3 offset;
    Vector3 rotation;  // degrees
    float radius = 0.0f;
    float power = 0.0f;
    // The same, evaluated 0.001 s earlier.
    Vector3 previousPosition;
    Vector3 previousOffset;
    Vector3 previousRotation;
    float previousRadius = 0.0f;
    float previousPower = 0.0f;
};

enum class ColliderShape : int32_t { Sphere = 0, Box = 1 };

struct ColliderRecord {
    ColliderShape shape = ColliderShape::Sphere;
    Vector3 position;
    float power = 0.0f;
    Vector3 size;
    Vector3 rotation;  // degrees
    float radius = 0.0f;
};

std::vector<AttractorRecord>& AttractorList();
std::vector<ColliderRecord>& ColliderList();

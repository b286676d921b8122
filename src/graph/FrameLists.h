#pragma once
// What the operators of one render chain publish for later passes of the same chain: lights for
// the light pass, shadow casters for the shadow pass (which draws them again from this list instead
// of evaluating the scene a second time), attractor and collider records for the deforming
// operators, and the G-buffer draw count. Owned by the render context and emptied by every reset
// of it; clear() keeps the capacity, so steady frames do not allocate.
#include <cstdint>
#include <vector>

#include "base/Matrix4.h"

class GpuResource;
struct MeshBuffers;

struct DirectionalLightRecord {
    Vector3 direction;                  // the way the light travels, as given (untransformed)
    float color[4] = {0, 0, 0, 0};      // red, green, blue x brightness, 0
    uint8_t enabled = 1;
    uint8_t castsShadows = 0;
};

struct PointLightRecord {
    Vector3 position;                   // world space
    float color[4] = {0, 0, 0, 0};      // red, green, blue, 0 (brightness kept apart)
    float scattering[4] = {0, 0, 0, 0}; // density, multiplier, falloff, 0
    float radius = 0.0f;
    float brightness = 0.0f;
    uint8_t enabled = 1;
};

struct SpotLightRecord {
    Vector3 direction;                  // world space, unit length
    Vector3 position;                   // world space
    float color[4] = {0, 0, 0, 0};      // red, green, blue x brightness, 0
    float farPlane = 0.0f;
    float angle = 0.0f;                 // degrees, the full cone
    float scattering[4] = {0, 0, 0, 0}; // density, multiplier, falloff, shadowed scattering (0 or 1)
    int32_t scatteringSteps = 0;
    uint8_t enabled = 1;
    uint8_t castsShadows = 0;
};

// Which shadow program draws a caster.
enum class ShadowCasterKind : uint32_t {
    Mesh = 0,       // plain mesh drawn with its world matrix
    Cloth = 1,      // positions come from the cloth's position texture (clothPositions)
    Instanced = 3,  // mesh.vertexBuffers[1] holds instanceCount per-instance matrices, applied before world
};

struct ShadowCaster {
    MeshBuffers* mesh = nullptr;  // owned by the operator that recorded it; valid for the frame
    Matrix4 world = Matrix4::Identity();
    ShadowCasterKind kind = ShadowCasterKind::Mesh;
    uint32_t instanceCount = 0;              // Instanced: the number of copies
    GpuResource* clothPositions = nullptr;   // Cloth: bound to vertex slot 1 of "shadowsCloth"
};

// Force and obstacle records published by "Attractor" and "Collider".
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

struct FrameLists {
    std::vector<DirectionalLightRecord> directionalLights;
    std::vector<PointLightRecord> pointLights;
    std::vector<SpotLightRecord> spotLights;
    std::vector<ShadowCaster> shadowCasters;
    std::vector<AttractorRecord> attractors;
    std::vector<ColliderRecord> colliders;
    // Meshes drawn into the G-buffer since the reset (reported with the context).
    uint32_t gbufferDraws = 0;

    void Clear();
    // A plain mesh drawn with the given world matrix.
    void RecordShadowCaster(MeshBuffers& mesh, const Matrix4& world);
    // The mesh carries its instance stream in vertex slot 1.
    void RecordInstancedShadowCaster(MeshBuffers& mesh, const Matrix4& world, uint32_t instanceCount);
    void RecordClothShadowCaster(MeshBuffers& mesh, const Matrix4& world, GpuResource* positions);
};

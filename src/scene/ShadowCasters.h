#pragma once
// The frame's shadow casters: one record per shadow-casting draw, appended by geometry, cloth and
// instancing operators while a scene is evaluated and read by the shadow pass, which draws the
// casters again from this list instead of evaluating the scene a second time. Emptied by every
// reset of the render context (with the attractor and collider lists).
#include <cstdint>
#include <vector>

#include "graph/Matrix4.h"

class GpuResource;
struct MeshBuffers;

// Which shadow program draws the record.
enum class ShadowCasterKind : uint32_t {
    Mesh = 0,       // plain mesh drawn with its world matrix
    Cloth = 1,      // positions come from the cloth's position texture (clothPositions)
    Instanced = 3,  // mesh.vertexBuffers[1] holds instanceCount per-instance matrices
};

struct ShadowCaster {
    MeshBuffers* mesh = nullptr;  // owned by the operator that recorded it; valid for the frame
    Matrix4 world = Matrix4::Identity();
    ShadowCasterKind kind = ShadowCasterKind::Mesh;
    uint32_t instanceCount = 0;              // Instanced: the number of copies
    GpuResource* clothPositions = nullptr;   // Cloth: bound to vertex slot 1 of "shadowsCloth"
};

std::vector<ShadowCaster>& ShadowCasterList();

// Appends a plain mesh record with the given world matrix.
void RecordShadowCaster(MeshBuffers& mesh, const Matrix4& world);
// Appends an instanced record (the mesh carries its instance stream in vertex slot 1).
void RecordInstancedShadowCaster(MeshBuffers& mesh, const Matrix4& world, uint32_t instanceCount);
// Appends a cloth record.
void RecordClothShadowCaster(MeshBuffers& mesh, const Matrix4& world, GpuResource* positions);

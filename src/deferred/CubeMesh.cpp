/*
 * Builds the box in a mesh builder and packs it into device buffers, choosing the vertex format
 * from withTangents.
 */
#include "deferred/CubeMesh.h"

#include "device/MeshLoader.h"
#include "deferred/MeshBuilder.h"

std::unique_ptr<LoadedMeshBuffers> CreateCubeMesh(Adapter& adapter, bool withTangents) {
    MeshBuilder builder;
    BuildBox(builder);
    return builder.Pack(adapter, withTangents ? MeshVertexFormat::WithTangent : MeshVertexFormat::Basic);
}

/*
 * Builds the unit box with the shared mesh builder and packs it into device buffers.
 */
#include "scene/CubeMesh.h"

#include "device/MeshLoader.h"
#include "scene/MeshBuilder.h"

std::unique_ptr<LoadedMeshBuffers> CreateCubeMesh(Adapter& adapter, bool withTangents) {
    MeshBuilder builder;
    BuildBox(builder);
    return builder.Pack(adapter, withTangents ? MeshVertexFormat::WithTangent : MeshVertexFormat::Basic);
}

#pragma once
// Mesh files through the Open Asset Import Library, into CPU vertex and index arrays. The GPU side
// (MeshLoader.h) turns each part into buffers.
#include <cstdint>
#include <string>
#include <vector>

#include "device/assets/MeshVertex.h"
#include "platform/ChildProcess.h"

// Calculate tangent space, join identical vertices, make left-handed, triangulate, flip UVs, flip
// winding order.
constexpr unsigned kMeshImportFlags = 0x180000F;
// Checked first: the other steps trust the file's indices and crash on ones out of range.
constexpr unsigned kMeshValidateFlag = 0x400;

struct ImportedMeshPart {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;  // empty when built without indices
    uint32_t indexBits = 0;         // 16 or 32 when indexed, else 0
    float matrix[16];               // world matrix of the node, row-vector convention
};

// Walks the file's node tree depth-first (a node's meshes before its children); each mesh of a node
// becomes one part whose matrix is the node's transform (transposed) times its parent's, starting
// from parentMatrix. Indexed parts share vertices; unindexed parts give each triangle its own three
// vertices. Returns false with a reason when the importer cannot read the file.
bool ImportMeshFile(const std::string& path, bool indexed, const float parentMatrix[16],
                    std::vector<ImportedMeshPart>& parts, std::string& error);

// Importers crash on some malformed files and allocate without bound on others (a header
// announcing billions of vertices). The player imports in a child process under these limits.
inline constexpr ChildLimits kMeshImportLimits{60, uint64_t(4) << 30};

// ImportMeshFile in a child process: the parts come back through a pipe, and a crash, a run over
// the time limit or the memory limit becomes the one-line reason in error.
bool ImportMeshFileInChild(const std::string& path, bool indexed, const float parentMatrix[16],
                           std::vector<ImportedMeshPart>& parts, std::string& error,
                           const ChildLimits& limits = kMeshImportLimits);

extern const float kIdentityMatrix[16];

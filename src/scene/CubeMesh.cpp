#include "scene/CubeMesh.h"

#include <cmath>

#include "device/Adapter.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/VertexLayout.h"

namespace {

void Normalize3(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i) v[i] /= length;
}

}  // namespace

void AddQuad(CubeGeometry& geometry, const float c[3], const float a[3], const float b[3]) {
    float na[3] = {a[0], a[1], a[2]}, nb[3] = {b[0], b[1], b[2]};
    Normalize3(na);
    Normalize3(nb);
    const float normal[3] = {nb[1] * na[2] - nb[2] * na[1], nb[2] * na[0] - nb[0] * na[2],
                             nb[0] * na[1] - nb[1] * na[0]};
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    float p[4][3];
    for (int i = 0; i < 3; ++i) {
        p[0][i] = c[i];
        p[1][i] = c[i] + b[i];
        p[2][i] = c[i] + a[i] + b[i];
        p[3][i] = c[i] + a[i];
    }
    // T = ((P1 - P0) dv2 - (P2 - P0) dv1) / (du1 dv2 - du2 dv1).
    const float du1 = uv[1][0] - uv[0][0], dv1 = uv[1][1] - uv[0][1];
    const float du2 = uv[2][0] - uv[0][0], dv2 = uv[2][1] - uv[0][1];
    const float det = du1 * dv2 - du2 * dv1;
    float tangent[3];
    for (int i = 0; i < 3; ++i) tangent[i] = ((p[1][i] - p[0][i]) * dv2 - (p[2][i] - p[0][i]) * dv1) / det;
    Normalize3(tangent);

    const uint16_t first = static_cast<uint16_t>(geometry.vertices.size());
    for (int v = 0; v < 4; ++v) {
        MeshVertex vertex{};
        for (int i = 0; i < 3; ++i) {
            vertex.position[i] = p[v][i];
            vertex.normal[i] = normal[i];
            vertex.tangent[i] = tangent[i];
        }
        vertex.texCoord[0] = uv[v][0];
        vertex.texCoord[1] = uv[v][1];
        geometry.vertices.push_back(vertex);
    }
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) geometry.indices.push_back(static_cast<uint16_t>(first + i));
}

CubeGeometry BuildCubeGeometry() {
    CubeGeometry geometry;
    const float lo[3] = {-0.5f, -0.5f, -0.5f}, hi[3] = {0.5f, 0.5f, 0.5f};
    const float ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
    const float nx[3] = {-1, 0, 0}, ny[3] = {0, -1, 0}, nz[3] = {0, 0, -1};
    AddQuad(geometry, lo, ex, ey);
    AddQuad(geometry, lo, ez, ex);
    AddQuad(geometry, lo, ey, ez);
    AddQuad(geometry, hi, nx, nz);
    AddQuad(geometry, hi, ny, nx);
    AddQuad(geometry, hi, nz, ny);
    return geometry;
}

std::unique_ptr<LoadedMeshBuffers> CreateCubeMesh(Adapter& adapter, bool withTangents) {
    const CubeGeometry geometry = BuildCubeGeometry();
    struct BasicVertex {
        float position[3];
        float normal[3];
        float texCoord[2];
    };
    std::vector<BasicVertex> basic;
    if (!withTangents) {
        for (const MeshVertex& v : geometry.vertices)
            basic.push_back({{v.position[0], v.position[1], v.position[2]},
                             {v.normal[0], v.normal[1], v.normal[2]},
                             {v.texCoord[0], v.texCoord[1]}});
    }
    ResourceDesc vertexDesc = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kUsageImmutable, 0,
                                               static_cast<uint32_t>(geometry.vertices.size()));
    vertexDesc.elementBits = (withTangents ? sizeof(MeshVertex) : sizeof(BasicVertex)) * 8;
    const void* vertexData = withTangents ? static_cast<const void*>(geometry.vertices.data()) : basic.data();
    auto vertices = std::make_unique<GpuResource>(&adapter, vertexDesc, vertexData);
    ResourceDesc indexDesc = MakeResourceDesc(ResourceDesc::kIndexBuffer | ResourceDesc::kUsageImmutable, 0,
                                              static_cast<uint32_t>(geometry.indices.size()));
    indexDesc.elementBits = 16;
    auto indices = std::make_unique<GpuResource>(&adapter, indexDesc, geometry.indices.data());
    // Standard layouts: 1 = position, normal, tangent, texcoord (44); 2 = position, normal, texcoord (32).
    return std::make_unique<LoadedMeshBuffers>(std::move(vertices), std::move(indices), 16,
                                               adapter.StandardLayout(withTangents ? 1 : 2));
}

// "Sdr Render" of ClothMesh (entries VS, PS): the cloth's current position buffer (vertex t1, records
// of common/cloth.hlsli) drawn through the mesh's index buffer into the G-buffer with
// the current material (common/gbuffer_mesh.hlsli); both sides are shaded.
#include "common/gbuffer_mesh.hlsli"
#include "common/cloth.hlsli"

StructuredBuffer<ClothVertex> gClothVertices : register(t1);

MeshPixelIn VS(uint id : SV_VertexID)
{
    ClothVertex c = gClothVertices[id];
    MeshVertexIn v;
    v.position = ClothPosition(c);
    v.normal = ClothNormal(c);
    v.tangent = ClothTangent(c);
    v.uv = float2(c.u, c.v);
    return TransformMeshVertex(v, v.position, v.normal);
}

GBufferOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    return PackGBuffer(MeshSurface(i, frontFace));
}

// "forward": the default shader of the "Forward" operator, which draws a scene straight over the
// current image (entries VS, PS). Inputs are those of "gbuffer": the mesh vertex layouts,
// constant buffer 0 (per-draw matrices and material) and the material textures t0-t4 (see
// common/gbuffer_mesh.hlsli). Output: lit colour with the material's coverage as alpha, which the
// operator's render state blends over the image.
#include "common/gbuffer_mesh.hlsli"

MeshPixelIn VS(MeshVertexIn v)
{
    return TransformMeshVertex(v, v.position, v.normal);
}

float4 PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace) : SV_Target0
{
    GBufferSurface s = MeshSurface(i, frontFace);
    // A light at the eye: surfaces facing the viewer are fully lit, grazing ones keep an ambient
    // floor so silhouettes stay readable.
    float3 n = MeshViewNormal(i, frontFace);
    float3 toEye = normalize(-i.viewPosition + float3(0.0, 0.0, 1e-6));
    float diffuse = saturate(dot(n, toEye));
    float3 color = s.albedo * (0.2 + 0.8 * diffuse) + s.emissive;
    return float4(color, saturate(s.coverage));
}

// A "ParticleMeshRender" shader for "Octree" centre points (w: a quarter of the leaf box's
// diagonal): a unit mesh (a cube of edge 1 about its origin) scaled to 85 % of its leaf box, so
// the subdivision reads as blocks with gaps, shaded from the material colour towards a warm
// accent by a hash of the leaf's centre. Entries VS, PS; particle buffer at vertex t1.
#include "common/gbuffer_mesh.hlsli"
#include "common/noise.hlsli"

struct OctreePoint
{
    float4 centreRadius;
    float4 unused;
};

StructuredBuffer<OctreePoint> gParticles : register(t1);

MeshPixelIn VS(MeshVertexIn v, uint instance : SV_InstanceID)
{
    float4 leaf = gParticles[instance].centreRadius;
    bool ok = all(abs(leaf) < 1e30) && leaf.w > 0.0;
    // The box diagonal is 4 w, its edge 4 w / sqrt(3).
    float edge = ok ? leaf.w * 4.0 / 1.7320508 * 0.85 : 0.0;
    MeshPixelIn o = TransformMeshVertex(v, v.position * edge + (ok ? leaf.xyz : float3(0.0, 0.0, 0.0)), v.normal);
    uint3 cell = uint3(int3(floor(leaf.xyz)) + 1024);
    o.uv = float2(float(HashUint(cell.x * 73856093u ^ cell.y * 19349663u ^ cell.z * 83492791u) >> 8) / 16777216.0,
                  0.0);
    return o;
}

GBufferOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    GBufferSurface s = MeshSurface(i, frontFace);
    float u = i.uv.x;
    float accent = u * u * u * u;
    s.albedo = lerp(gBaseColor.rgb * (0.7 + 0.6 * u), float3(0.95, 0.55, 0.2), accent);
    // About one leaf in twenty glows.
    s.emissive += float3(1.0, 0.45, 0.12) * saturate((u - 0.95) * 20.0) * 2.0;
    return PackGBuffer(s);
}

// "Sdr Sim" of ClothMesh (entries ApplyCS, NT1CS, NT2CS; 16 x 16 threads per group).
// ApplyCS, one thread per vertex: one explicit step of a mass-spring mesh. Stretch springs run
// along the mesh's edges (split copies of one position share one set, so seams move as one);
// auxiliary springs tie vertices to fixed anchors (the centre, the nearest bounding-box corner,
// or their own rest place for the bottom of the box), which keeps a closed mesh in shape. Air
// damping, gravity, attractors, collisions, and Provot's 10% deformation limit along the edges,
// as for the cloth grid. A vertex that turns non-finite returns to its rest position.
// NT1CS, one thread per triangle: adds its unit normal to its three corners (fixed point, u5).
// NT2CS, one thread per vertex: normalises the sum into the position record, clears the sum.
// Slots: u0 positions now, u1 positions after, u2 rest, u3 state now, u4 state after,
// u5 normal sums (3 ints per vertex); t0 neighbour ranges (start, count per vertex),
// t1 neighbour list, t2 anchors (two float4 per vertex: xyz point, w 1 when in use),
// t3 triangle indices.
#include "common/cloth.hlsli"
#include "common/cloth_step.hlsli"

RWStructuredBuffer<int> gNormalSums : register(u5);
StructuredBuffer<uint> gNeighbourRanges : register(t0);
StructuredBuffer<uint> gNeighbours : register(t1);
StructuredBuffer<float4> gAnchors : register(t2);
StructuredBuffer<uint> gTriangles : register(t3);

static const float kNormalScale = 1024.0;

[numthreads(16, 16, 1)]
void ApplyCS(uint3 id : SV_DispatchThreadID)
{
    uint i = ClothVertexIndex(id);
    if (i >= vertexCount)
        return;
    ClothVertex vertex = gPositions[i];
    float4 state = gState[i];
    float3 x = ClothPosition(vertex);
    float3 restX = ClothPosition(gRest[i]);
    if (HoldPinnedClothVertex(i, vertex, state, restX))
        return;
    uint first = gNeighbourRanges[2 * i];
    uint count = min(gNeighbourRanges[2 * i + 1], kMaxClothNeighbours);
    float4 anchorA = gAnchors[2 * i];
    float4 anchorB = gAnchors[2 * i + 1];
    float springs = float(count) + anchorA.w + anchorB.w;
    float ks = StableStiffness(stretchForce, springs);
    float ka = StableStiffness(auxForce, springs);

    float3 v = state.xyz;
    float3 force = ClothBaseForce(v);
    for (uint n = 0; n < kMaxClothNeighbours; ++n)
    {
        if (n >= count)
            break;
        uint j = gNeighbours[first + n];
        force += ClothSpring(x, ClothPosition(gPositions[j]), length(restX - ClothPosition(gRest[j])), ks);
    }
    [unroll] for (int a = 0; a < 2; ++a)
    {
        float4 anchor = a == 0 ? anchorA : anchorB;
        if (anchor.w >= 0.5)
            force += ClothSpring(x, anchor.xyz, length(restX - anchor.xyz), ka);
    }
    force += AttractorForce(x);
    if (!Finite3(force))
        force = float3(0.0, 0.0, 0.0);

    float3 newV = v + force * dt;
    float3 newX = x + newV * dt;
    for (uint m = 0; m < kMaxClothNeighbours; ++m)
    {
        if (m >= count)
            break;
        newX = LimitClothStretch(newX, restX, gNeighbours[first + m], 1e-5);
    }
    FinishClothStep(i, vertex, x, newX, newV, restX);
}

[numthreads(16, 16, 1)]
void NT1CS(uint3 id : SV_DispatchThreadID)
{
    uint t = ClothVertexIndex(id);
    if (t >= triangleCount)
        return;
    uint a = gTriangles[3 * t], b = gTriangles[3 * t + 1], c = gTriangles[3 * t + 2];
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
        return;
    float3 pa = ClothPosition(gPositions[a]);
    float3 n = cross(ClothPosition(gPositions[b]) - pa, ClothPosition(gPositions[c]) - pa);
    float len = length(n);
    if (!(len > 1e-12) || !Finite3(n))
        return;
    int3 q = int3(round(n / len * kNormalScale));
    uint corners[3] = {a, b, c};
    [unroll] for (int k = 0; k < 3; ++k)
    {
        InterlockedAdd(gNormalSums[3 * corners[k]], q.x);
        InterlockedAdd(gNormalSums[3 * corners[k] + 1], q.y);
        InterlockedAdd(gNormalSums[3 * corners[k] + 2], q.z);
    }
}

[numthreads(16, 16, 1)]
void NT2CS(uint3 id : SV_DispatchThreadID)
{
    uint i = ClothVertexIndex(id);
    if (i >= vertexCount)
        return;
    float3 n = float3(gNormalSums[3 * i], gNormalSums[3 * i + 1], gNormalSums[3 * i + 2]);
    gNormalSums[3 * i] = 0;
    gNormalSums[3 * i + 1] = 0;
    gNormalSums[3 * i + 2] = 0;
    ClothVertex vertex = gPositions[i];
    float len = length(n);
    n = len > 1e-6 ? n / len : ClothNormal(gRest[i]);
    float3 t = ClothTangent(vertex);
    t -= n * dot(n, t);
    float tl = length(t);
    t = (tl > 1e-6 && Finite3(t)) ? t / tl : ClothTangent(gRest[i]);
    SetClothNormal(vertex, n);
    SetClothTangent(vertex, t);
    gPositions[i] = vertex;
}

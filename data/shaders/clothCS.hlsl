// "Sdr Sim" of Cloth (entries CS, NT1CS, NT2CS; 16 x 16 threads per group, one per vertex).
// CS: one explicit step of a mass-spring grid (Provot 1995): stretch springs to the four grid
// neighbours, shear springs to the diagonals, bend springs two vertices away, air damping,
// gravity and attractors; then collisions with the ground plane and the colliders, and Provot's
// deformation limit, which keeps every stretch spring within 10% of its rest length. Many small
// steps per frame keep the explicit step stable; spring constants beyond what the step length
// can carry are clamped. A vertex that turns non-finite returns to its rest position.
// Slots: u0 positions now, u1 positions after the step, u2 rest state, u3 state now, u4 state after.
// NT1CS / NT2CS: normals from the grid neighbours (u1 written), then normalised with a tangent.
#include "common/cloth.hlsli"
#include "common/cloth_step.hlsli"

int2 GridOf(uint index) { return int2(index % gridColumns, index / gridColumns); }

bool InGrid(int2 c) { return c.x >= 0 && c.y >= 0 && c.x < int(gridColumns) && c.y < int(gridRows); }

uint IndexOf(int2 c) { return uint(c.y) * gridColumns + uint(c.x); }

float3 SpringForce(float3 x, uint self, int2 cell, int2 offset, float k)
{
    int2 other = cell + offset;
    if (!InGrid(other))
        return float3(0.0, 0.0, 0.0);
    uint j = IndexOf(other);
    return ClothSpring(x, ClothPosition(gPositions[j]), length(ClothPosition(gRest[self]) - ClothPosition(gRest[j])), k);
}

[numthreads(16, 16, 1)]
void CS(uint3 id : SV_DispatchThreadID)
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
    float3 v = state.xyz;
    int2 cell = GridOf(i);
    float ks = StableStiffness(stretchForce, 12.0), kh = StableStiffness(shearForce, 12.0), kb = StableStiffness(bendForce, 12.0);

    float3 force = ClothBaseForce(v);
    force += SpringForce(x, i, cell, int2(1, 0), ks) + SpringForce(x, i, cell, int2(-1, 0), ks);
    force += SpringForce(x, i, cell, int2(0, 1), ks) + SpringForce(x, i, cell, int2(0, -1), ks);
    force += SpringForce(x, i, cell, int2(1, 1), kh) + SpringForce(x, i, cell, int2(-1, -1), kh);
    force += SpringForce(x, i, cell, int2(1, -1), kh) + SpringForce(x, i, cell, int2(-1, 1), kh);
    force += SpringForce(x, i, cell, int2(2, 0), kb) + SpringForce(x, i, cell, int2(-2, 0), kb);
    force += SpringForce(x, i, cell, int2(0, 2), kb) + SpringForce(x, i, cell, int2(0, -2), kb);
    force += AttractorForce(x);
    if (!Finite3(force))
        force = float3(0.0, 0.0, 0.0);

    float3 newV = v + force * dt;
    float3 newX = x + newV * dt;
    const int2 neighbours[4] = {int2(1, 0), int2(-1, 0), int2(0, 1), int2(0, -1)};
    [unroll] for (int n = 0; n < 4; ++n)
    {
        int2 other = cell + neighbours[n];
        if (InGrid(other))
            newX = LimitClothStretch(newX, restX, IndexOf(other), 0.0);
    }
    FinishClothStep(i, vertex, x, newX, newV, restX);
}

float3 GridPosition(int2 c)
{
    return ClothPosition(gPositions[IndexOf(clamp(c, int2(0, 0), int2(gridColumns - 1, gridRows - 1)))]);
}

// Area-weighted normal from the four triangles around the vertex.
[numthreads(16, 16, 1)]
void NT1CS(uint3 id : SV_DispatchThreadID)
{
    uint i = ClothVertexIndex(id);
    if (i >= vertexCount)
        return;
    int2 c = GridOf(i);
    float3 x = GridPosition(c);
    float3 right = GridPosition(c + int2(1, 0)) - x;
    float3 left = GridPosition(c - int2(1, 0)) - x;
    float3 down = GridPosition(c + int2(0, 1)) - x;
    float3 up = GridPosition(c - int2(0, 1)) - x;
    float3 n = cross(down, right) + cross(right, up) + cross(up, left) + cross(left, down);
    ClothVertex vertex = gPositions[i];
    SetClothNormal(vertex, n);
    SetClothTangent(vertex, right - left);
    gNext[i] = vertex;
}

[numthreads(16, 16, 1)]
void NT2CS(uint3 id : SV_DispatchThreadID)
{
    uint i = ClothVertexIndex(id);
    if (i >= vertexCount)
        return;
    ClothVertex vertex = gNext[i];
    float3 restNormal = ClothNormal(gRest[i]);
    float3 n = ClothNormal(vertex);
    float len = length(n);
    n = (len > 1e-8 && Finite3(n)) ? n / len : restNormal;
    float3 t = ClothTangent(vertex);
    t -= n * dot(n, t);
    float tl = length(t);
    t = (tl > 1e-8 && Finite3(t)) ? t / tl : ClothTangent(gRest[i]);
    SetClothNormal(vertex, n);
    SetClothTangent(vertex, t);
    gPositions[i] = vertex;
}

// The cloth vertex and simulation constants shared by the cloth compute and render passes.
// A vertex is eleven 32-bit values (44 bytes) so that position buffers double as the standard
// mesh vertex layout: position, normal, tangent, texture coordinates. The companion state record
// holds the velocity and, in w, 1 for a pinned vertex.
#ifndef QUOLM_CLOTH_HLSLI
#define QUOLM_CLOTH_HLSLI

struct ClothVertex
{
    float px, py, pz;
    float nx, ny, nz;
    float tx, ty, tz;
    float u, v;
};

float3 ClothPosition(ClothVertex c) { return float3(c.px, c.py, c.pz); }
float3 ClothNormal(ClothVertex c) { return float3(c.nx, c.ny, c.nz); }
float3 ClothTangent(ClothVertex c) { return float3(c.tx, c.ty, c.tz); }
void SetClothPosition(inout ClothVertex c, float3 p) { c.px = p.x; c.py = p.y; c.pz = p.z; }
void SetClothNormal(inout ClothVertex c, float3 n) { c.nx = n.x; c.ny = n.y; c.nz = n.z; }
void SetClothTangent(inout ClothVertex c, float3 t) { c.tx = t.x; c.ty = t.y; c.tz = t.z; }

cbuffer ClothSimulation : register(b0)
{
    uint   threadCountX;
    uint   threadCountY;
    uint   vertexCount;
    float  dt;
    float  stretchForce;
    float  bendForce;
    float  shearForce;
    float  damping;
    float4 gravityForce;
    float4 groundPosition;
    float4 groundNormal;
    uint   collideWithGround;
    float  friction;
    uint   colliderCount;
    uint   attractorCount;
    float4 colliderPosition[32];        // xyz centre in the cloth's space, w shape (0 sphere, 1 box)
    float4 colliderRadius[32];          // x radius; yzw half size of a box
    float4 attractorPosition[32];
    float4 attractorRadiusStrength[32];  // x radius, y strength
    float  collisionThreshold;
    uint   iteration;
    uint   gridColumns;                 // vertices per row of the grid
    uint   gridRows;
};

// The vertex a thread of a 16 x 16 group handles.
uint ClothVertexIndex(uint3 id)
{
    return id.y * (threadCountX * 16) + id.x;
}

#endif

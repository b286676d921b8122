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
    uint   gridColumns;                 // Cloth: vertices per row of the grid
    uint   gridRows;
    float  auxForce;                    // ClothMesh: spring constant of the auxiliary connections
    uint   auxConnections;              // ClothMesh: 0 none, 1 centre, 2 box, 3 centre + box, 4 box bottom
    uint   triangleCount;               // ClothMesh: triangles of the part
    uint   freezeAux;                   // ClothMesh: 1 when the anchored vertices do not move
};

static const uint kMaxClothNeighbours = 32;

bool Finite3(float3 v) { return all(abs(v) < 1e30); }

// The largest spring constant an explicit step of length dt carries for a unit mass with n
// springs: dt * sqrt(n k) stays below 1.5.
float StableStiffness(float k, float springs)
{
    float limit = (1.5 / max(dt, 1e-6)) * (1.5 / max(dt, 1e-6)) / max(springs, 1.0);
    return (k > 0.0 && k < 1e30) ? min(k, limit) : 0.0;
}

// Pushes a point out of collider c (sphere, or axis-aligned box in the cloth's space).
float3 CollideWith(float3 x, uint c)
{
    float3 centre = colliderPosition[c].xyz;
    float4 shape = colliderRadius[c];
    if (colliderPosition[c].w < 0.5)
    {
        float r = abs(shape.x) + collisionThreshold;
        float3 d = x - centre;
        float len = length(d);
        if (len < r)
            x = centre + (len > 1e-6 ? d / len : float3(0.0, 1.0, 0.0)) * r;
    }
    else
    {
        float3 halfSize = abs(shape.yzw) + collisionThreshold;
        float3 local = x - centre;
        float3 inside = halfSize - abs(local);
        if (all(inside > 0.0))
        {
            // Out through the nearest face.
            if (inside.x <= inside.y && inside.x <= inside.z)
                local.x = sign(local.x + 1e-9) * halfSize.x;
            else if (inside.y <= inside.z)
                local.y = sign(local.y + 1e-9) * halfSize.y;
            else
                local.z = sign(local.z + 1e-9) * halfSize.z;
            x = centre + local;
        }
    }
    return x;
}

// Ground and colliders.
float3 Collide(float3 x)
{
    if (collideWithGround != 0)
    {
        float3 n = normalize(groundNormal.xyz + float3(0.0, 1e-9, 0.0));
        float distance = dot(x - groundPosition.xyz, n) - collisionThreshold;
        if (distance < 0.0)
            x -= n * distance;
    }
    for (uint c = 0; c < 32; ++c)
    {
        if (c >= colliderCount)
            break;
        x = CollideWith(x, c);
    }
    return x;
}

float3 AttractorForce(float3 x)
{
    float3 force = float3(0.0, 0.0, 0.0);
    for (uint a = 0; a < 32; ++a)
    {
        if (a >= attractorCount)
            break;
        float3 d = attractorPosition[a].xyz - x;
        float len = length(d);
        float radius = abs(attractorRadiusStrength[a].x);
        if (len > 1e-4 && len < radius)
            force += d / len * attractorRadiusStrength[a].y * (1.0 - len / radius);
    }
    return force;
}

// The vertex a thread of a 16 x 16 group handles.
uint ClothVertexIndex(uint3 id)
{
    return id.y * (threadCountX * 16) + id.x;
}

#endif

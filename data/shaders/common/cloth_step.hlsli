// The explicit mass-spring step both cloth compute shaders share (Provot 1995, "Deformation
// constraints in a mass-spring model to describe rigid cloth behavior"): the ping-pong buffers,
// pinned vertices, spring forces, the deformation limit, and the collision and velocity update
// that end a step. Expects common/cloth.hlsli.
#ifndef QUOLM_CLOTH_STEP_HLSLI
#define QUOLM_CLOTH_STEP_HLSLI

RWStructuredBuffer<ClothVertex> gPositions : register(u0);
RWStructuredBuffer<ClothVertex> gNext : register(u1);
RWStructuredBuffer<ClothVertex> gRest : register(u2);
RWStructuredBuffer<float4> gState : register(u3);
RWStructuredBuffer<float4> gNextState : register(u4);

static const float kMaxStrain = 0.1;

// A pinned vertex (state w set) is held at its rest position; true when vertex i was one.
bool HoldPinnedClothVertex(uint i, ClothVertex vertex, float4 state, float3 restX)
{
    if (state.w <= 0.5)
        return false;
    SetClothPosition(vertex, restX);
    gNext[i] = vertex;
    gNextState[i] = float4(0.0, 0.0, 0.0, 1.0);
    return true;
}

// Gravity and air damping of a vertex moving at v.
float3 ClothBaseForce(float3 v)
{
    float3 force = Finite3(gravityForce.xyz) ? gravityForce.xyz : float3(0.0, 0.0, 0.0);
    return force - v * ((damping >= 0.0 && damping < 1e30) ? damping : 0.0);
}

// The pull of a spring of stiffness k and the given rest length from x towards other.
float3 ClothSpring(float3 x, float3 other, float rest, float k)
{
    float3 d = other - x;
    float len = length(d);
    return len > 1e-7 ? d * (k * (len - rest) / len) : float3(0.0, 0.0, 0.0);
}

// The deformation limit against neighbour j's current position: newX is moved back to within
// (1 + kMaxStrain) of the rest length (plus slack), all the way when j is pinned and so cannot
// share the correction, half otherwise.
float3 LimitClothStretch(float3 newX, float3 restX, uint j, float slack)
{
    float rest = length(restX - ClothPosition(gRest[j]));
    float3 d = newX - ClothPosition(gPositions[j]);
    float len = length(d);
    float limit = rest * (1.0 + kMaxStrain) + slack;
    if (len > limit && len > 1e-7)
        newX -= d / len * (len - limit) * (gState[j].w > 0.5 ? 1.0 : 0.5);
    return newX;
}

// Ends the step of vertex i from x: collisions, the velocity from the corrected motion (contact
// slows the sliding part by the friction), a non-finite vertex back to rest, and the writes.
void FinishClothStep(uint i, ClothVertex vertex, float3 x, float3 newX, float3 newV, float3 restX)
{
    newX = Collide(newX);
    float3 moved = newX - x;
    float3 unconstrained = newV * dt;
    newV = moved / max(dt, 1e-6);
    if (dot(moved - unconstrained, moved - unconstrained) > 1e-12)
        newV *= saturate(1.0 - friction);
    if (!Finite3(newX) || !Finite3(newV))
    {
        newX = restX;
        newV = float3(0.0, 0.0, 0.0);
    }
    SetClothPosition(vertex, newX);
    gNext[i] = vertex;
    gNextState[i] = float4(newV, 0.0);
}

#endif

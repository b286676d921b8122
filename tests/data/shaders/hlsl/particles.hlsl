struct Particle
{
    float4 position;   // xyz, life
    float4 velocity;   // xyz, age
    float  size;
    float  rotation;
    uint   flags;
    float  pad;
};

cbuffer Simulation : register(b0)
{
    float3 gGravity;
    float  gDeltaTime;
    uint   gCount;
    float3 gEmitterPos;
};

StructuredBuffer<float4>          gForces    : register(t0);
RWStructuredBuffer<Particle>      gParticles : register(u0);
RWTexture2D<float4>               gDensity   : register(u1);
[[vk::image_format("rgba16f")]]
RWTexture2D<float4>               gHistory   : register(u2);
RWByteAddressBuffer               gStats     : register(u3);

groupshared float4 sharedForce[64];

[numthreads(64, 1, 1)]
void mainCS(uint3 id : SV_DispatchThreadID, uint3 local : SV_GroupThreadID)
{
    sharedForce[local.x] = gForces[id.x % 16];
    GroupMemoryBarrierWithGroupSync();
    if (id.x >= gCount) return;
    Particle p = gParticles[id.x];
    p.velocity.xyz += (gGravity + sharedForce[(local.x + 1) % 64].xyz) * gDeltaTime;
    p.position.xyz += p.velocity.xyz * gDeltaTime;
    p.velocity.w += gDeltaTime;
    gParticles[id.x] = p;
    uint2 cell = uint2(p.position.xy * 8 + 32);
    gDensity[cell] = float4(p.size, p.rotation, 0, 1);
    gHistory[cell] = gHistory[cell] * 0.9 + 0.1;
    uint ignored;
    gStats.InterlockedAdd(0, 1, ignored);
}

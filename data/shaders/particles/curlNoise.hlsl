// "particles//curlNoise" (CurlNoise), compute entry "main": accelerates living particles along a
// divergence-free field, the curl of a gradient-noise potential (Bridson et al. 2007), so the
// flow swirls without gathering or thinning out. gScale is the field's spatial frequency,
// gNoiseScale its strength (units/second^2), gTurbulence how fast it changes with gTime.
// Reads and writes the particle buffer (u0).
#include "../common/particle.hlsli"
#include "../common/noise.hlsli"

cbuffer CurlParameters : register(b0)
{
    float gTurbulence;
    float gNoiseScale;
    float gScale;
    float gTime;
    float gDelta;
};

RWStructuredBuffer<Particle> gParticles : register(u0);

[numthreads(1024, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= kParticleCount)
        return;
    Particle p = gParticles[id.x];
    if (!ParticleAlive(p) || !ParticleFinite(p))
        return;
    float dt = (gDelta >= 0.0 && gDelta < 1.0) ? gDelta : 0.0;
    float drift = gTime * gTurbulence;
    drift = abs(drift) < 1e6 ? drift : 0.0;
    float3 q = p.positionLife.xyz * gScale + float3(drift * 0.31, drift * 0.17, drift * 0.23);
    float3 acceleration = CurlNoise(q) * gNoiseScale;
    if (!all(abs(acceleration) < 1e30))
        return;
    p.velocityMax.xyz += acceleration * dt;
    gParticles[id.x] = ParticleFinite(p) ? p : DeadParticle();
}

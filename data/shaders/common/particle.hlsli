// The particle record shared by every particle pass (emitters, forces, update, sort, renderers):
// 32 bytes, two float4 so that HLSL and std430 agree on the layout.
//   positionLife.xyz  world position            positionLife.w  remaining life in seconds (<= 0: dead)
//   velocityMax.xyz   velocity (units/second)   velocityMax.w   lifetime the particle was born with
#ifndef QUOLM_PARTICLE_HLSLI
#define QUOLM_PARTICLE_HLSLI

struct Particle
{
    float4 positionLife;
    float4 velocityMax;
};

static const uint kParticleCount = 32768;
static const uint kParticleGroupSize = 1024;

bool ParticleAlive(Particle p)
{
    return p.positionLife.w > 0.0;
}

Particle DeadParticle()
{
    Particle p;
    p.positionLife = float4(0.0, 0.0, 0.0, 0.0);
    p.velocityMax = float4(0.0, 0.0, 0.0, 0.0);
    return p;
}

bool AllFinite(float4 v)
{
    return all(abs(v) < 1e30);  // false for NaN as well as for infinities
}

// A damaged record (NaN or infinite values) is dropped rather than moved on, so it cannot spread.
bool ParticleFinite(Particle p)
{
    return AllFinite(p.positionLife) && AllFinite(p.velocityMax);
}

// 0 at birth, 1 at the end of life.
float ParticleAge01(Particle p)
{
    float maxLife = max(p.velocityMax.w, 1e-6);
    return saturate(1.0 - p.positionLife.w / maxLife);
}

#endif

// Hashes and gradient noise shared by the procedural passes.
#ifndef QUOLM_NOISE_HLSLI
#define QUOLM_NOISE_HLSLI

// PCG-style integer hash.
uint HashUint(uint v)
{
    uint state = v * 747796405u + 2891336453u;
    uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}

// Uniform in [0, 1); advances the seed.
float Random01(inout uint seed)
{
    seed = HashUint(seed);
    return float(seed >> 8) * (1.0 / 16777216.0);
}

float3 RandomUnitVector(inout uint seed)
{
    float z = Random01(seed) * 2.0 - 1.0;
    float a = Random01(seed) * 6.28318530718;
    float r = sqrt(max(1.0 - z * z, 0.0));
    return float3(r * cos(a), r * sin(a), z);
}

float3 LatticeGradient(int3 c, uint salt)
{
    uint h = HashUint(uint(c.x) * 73856093u ^ uint(c.y) * 19349663u ^ uint(c.z) * 83492791u ^ salt);
    uint seed = h;
    return RandomUnitVector(seed);
}

// Gradient noise with its analytic gradient: (value, d/dx, d/dy, d/dz). Quintic interpolation
// keeps the gradient continuous, which the curl field needs.
float4 GradientNoiseD(float3 x, uint salt)
{
    float3 fl = floor(x);
    int3 i = int3(fl);
    float3 f = x - fl;
    float3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float3 du = 30.0 * f * f * (f * (f - 2.0) + 1.0);

    float3 ga = LatticeGradient(i + int3(0, 0, 0), salt);
    float3 gb = LatticeGradient(i + int3(1, 0, 0), salt);
    float3 gc = LatticeGradient(i + int3(0, 1, 0), salt);
    float3 gd = LatticeGradient(i + int3(1, 1, 0), salt);
    float3 ge = LatticeGradient(i + int3(0, 0, 1), salt);
    float3 gf = LatticeGradient(i + int3(1, 0, 1), salt);
    float3 gg = LatticeGradient(i + int3(0, 1, 1), salt);
    float3 gh = LatticeGradient(i + int3(1, 1, 1), salt);

    float va = dot(ga, f - float3(0, 0, 0));
    float vb = dot(gb, f - float3(1, 0, 0));
    float vc = dot(gc, f - float3(0, 1, 0));
    float vd = dot(gd, f - float3(1, 1, 0));
    float ve = dot(ge, f - float3(0, 0, 1));
    float vf = dot(gf, f - float3(1, 0, 1));
    float vg = dot(gg, f - float3(0, 1, 1));
    float vh = dot(gh, f - float3(1, 1, 1));

    float k1 = vb - va, k2 = vc - va, k3 = ve - va;
    float k4 = va - vb - vc + vd, k5 = va - vc - ve + vg, k6 = va - vb - ve + vf;
    float k7 = -va + vb + vc - vd + ve - vf - vg + vh;
    float value = va + k1 * u.x + k2 * u.y + k3 * u.z + k4 * u.x * u.y + k5 * u.y * u.z + k6 * u.z * u.x +
                  k7 * u.x * u.y * u.z;

    float3 g1 = gb - ga, g2 = gc - ga, g3 = ge - ga;
    float3 g4 = ga - gb - gc + gd, g5 = ga - gc - ge + gg, g6 = ga - gb - ge + gf;
    float3 g7 = -ga + gb + gc - gd + ge - gf - gg + gh;
    float3 grad = ga + g1 * u.x + g2 * u.y + g3 * u.z + g4 * u.x * u.y + g5 * u.y * u.z + g6 * u.z * u.x +
                  g7 * u.x * u.y * u.z;
    grad += du * float3(k1 + k4 * u.y + k6 * u.z + k7 * u.y * u.z,
                        k2 + k5 * u.z + k4 * u.x + k7 * u.z * u.x,
                        k3 + k6 * u.x + k5 * u.y + k7 * u.x * u.y);
    return float4(value, grad);
}

// Curl of a vector potential made of three independent noise fields: a divergence-free field.
float3 CurlNoise(float3 p)
{
    float3 d1 = GradientNoiseD(p, 0x1234u).yzw;
    float3 d2 = GradientNoiseD(p, 0x9e37u).yzw;
    float3 d3 = GradientNoiseD(p, 0x51edu).yzw;
    return float3(d3.y - d2.z, d1.z - d3.x, d2.x - d1.y);
}

// Interleaved gradient noise (Jimenez 2014) in [0, 1) for a pixel position: neighbouring pixels
// get well-spread values, so a jittered ray march trades banding for fine noise.
float InterleavedGradientNoise(float2 pixel)
{
    return frac(52.9829189 * frac(dot(floor(pixel), float2(0.06711056, 0.00583715))));
}

#endif

// "pointLight": one point light drawn as its sphere volume (front faces culled, so it is drawn
// from inside too), added into the accumulation image (entries VS, PS) and, when it scatters,
// into the half-resolution scattering target (entries VS, ScatterPS).
// Reads: t0-t3 G-buffer, t4 depth (lighting.hlsli). Parameters: the shared light parameters,
// gWorldViewProj (the volume), gLightPos (position, 1), gLightCol (rgb), gLightRadius,
// gLightBrightness, gLightScattParams (density, multiplier, falloff, unused).
// Writes: PS reflected radiance, alpha 1; ScatterPS in-scattered light and optical depth.
#define LIGHT_PARAMETERS \
    float4x4 gWorldViewProj;   \
    float4   gLightPos;        \
    float4   gLightCol;        \
    float    gLightRadius;     \
    float    gLightBrightness; \
    float4   gLightScattParams;
#include "common/lighting.hlsli"
#include "common/scattering.hlsli"

static const int kPointScatterSteps = 16;

float4 VS(VolumeVertexIn v) : SV_Position
{
    return mul(float4(v.position, 1.0), gWorldViewProj);
}

// Light scattered towards the eye by the medium inside the light's sphere, marched into the
// half-resolution scattering target (common/scattering.hlsli).
float4 ScatterPS(float4 position : SV_Position) : SV_Target0
{
    LitPixel p = ReadLitPixel(FullResolutionPixel(position));
    float density = max(gLightScattParams.x, 0.0);
    float multiplier = max(gLightScattParams.y, 0.0);
    if (density * multiplier <= 0.0) return float4(0.0, 0.0, 0.0, 0.0);
    float3 dir = -p.view;
    float2 t = RaySphere(gEyePos, dir, gLightPos.xyz, gLightRadius);
    t.x = max(t.x, 0.0);
    t.y = min(t.y, p.eyeDistance);
    if (t.y <= t.x) return float4(0.0, 0.0, 0.0, 0.0);
    float dt = (t.y - t.x) / float(kPointScatterSteps);
    float stepTransmittance = exp(-density * dt);
    float jitter = ScatterJitter(position);
    float falloff = max(gLightScattParams.z, 0.0);
    ScatterAccumulator acc = BeginScatter();
    for (int i = 0; i < kPointScatterSteps; ++i) {
        float s = t.x + (float(i) + jitter) * dt;
        float3 x = gEyePos + dir * s;
        float3 toLight = gLightPos.xyz - x;
        float d = length(toLight);
        float attenuation = pow(max(RangeAttenuation(d, gLightRadius), 0.0), falloff);
        float cosTheta = d > 1e-5 ? dot(dir, toLight / d) : 1.0;
        ScatterStep(acc, attenuation * PhaseHenyeyGreenstein(cosTheta, kScatterAnisotropy), stepTransmittance);
    }
    float3 lightColor = max(gLightCol.rgb, 0.0) * max(gLightBrightness, 0.0);
    return float4(lightColor * (acc.light * multiplier * 4.0 * kPi), density * (t.y - t.x));
}

float4 PS(float4 position : SV_Position) : SV_Target0
{
    LitPixel p = ReadLitPixel(position);
    float3 lightColor = max(gLightCol.rgb, 0.0) * max(gLightBrightness, 0.0);
    float3 radiance = float3(0.0, 0.0, 0.0);
    if (!p.empty) {
        float3 toLight = gLightPos.xyz - p.position;
        float d = length(toLight);
        if (d < gLightRadius && d > 1e-6)
            radiance = PunctualReflectance(p.surface, p.surface.normal, p.view, toLight / d) * lightColor *
                       RangeAttenuation(d, gLightRadius);
    }
    return float4(radiance, 1.0);
}

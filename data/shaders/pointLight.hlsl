// "pointLight": one point light drawn as its sphere volume (entries VS, PS; front faces culled,
// so it is drawn from inside too), added into the accumulation image.
// Reads: t0-t3 G-buffer, t4 depth (lighting.hlsli). Parameters: the shared light parameters,
// gWorldViewProj (the volume), gLightPos (position, 1), gLightCol (rgb), gLightRadius,
// gLightBrightness, gLightScattParams (density, multiplier, falloff, unused).
// Writes: reflected radiance plus in-scattered light along the view ray, alpha 1.
#define LIGHT_PARAMETERS \
    float4x4 gWorldViewProj;   \
    float4   gLightPos;        \
    float4   gLightCol;        \
    float    gLightRadius;     \
    float    gLightBrightness; \
    float4   gLightScattParams;
#include "common/lighting.hlsli"

static const int kPointScatterSteps = 16;

float4 VS(VolumeVertexIn v) : SV_Position
{
    return mul(float4(v.position, 1.0), gWorldViewProj);
}

// Light scattered towards the eye by a uniform medium inside the light's sphere.
float3 PointInScattering(LitPixel p, float4 pixelPosition, float3 lightColor)
{
    float density = max(gLightScattParams.x, 0.0);
    float multiplier = max(gLightScattParams.y, 0.0);
    if (density * multiplier <= 0.0) return float3(0.0, 0.0, 0.0);
    float3 dir = -p.view;
    float2 t = RaySphere(gEyePos, dir, gLightPos.xyz, gLightRadius);
    t.x = max(t.x, 0.0);
    t.y = min(t.y, p.eyeDistance);
    if (t.y <= t.x) return float3(0.0, 0.0, 0.0);
    float dt = (t.y - t.x) / float(kPointScatterSteps);
    float jitter = InterleavedGradientNoise(pixelPosition.xy);
    float falloff = max(gLightScattParams.z, 0.0);
    float sum = 0.0;
    for (int i = 0; i < kPointScatterSteps; ++i) {
        float s = t.x + (float(i) + jitter) * dt;
        float3 x = gEyePos + dir * s;
        float3 toLight = gLightPos.xyz - x;
        float d = length(toLight);
        float attenuation = pow(max(RangeAttenuation(d, gLightRadius), 0.0), falloff);
        float cosTheta = d > 1e-5 ? dot(dir, toLight / d) : 1.0;
        float transmittance = exp(-density * (s - t.x));
        sum += attenuation * PhaseHenyeyGreenstein(cosTheta, kScatterAnisotropy) * transmittance;
    }
    return lightColor * (sum * dt * density * multiplier * 4.0 * kPi);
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
    radiance += PointInScattering(p, position, lightColor);
    return float4(radiance, 1.0);
}

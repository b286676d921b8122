// "spotLight": one spot light drawn as its cone volume, added into the accumulation image (entries
// VS, PS) and, when it scatters, into the half-resolution scattering target (entries VS,
// ScatterPS); the light manager culls front faces when the eye is inside the cone.
// Reads: t0-t3 G-buffer, t4 depth (lighting.hlsli); t7 the spot shadow map with the comparison
// sampler in s7. Parameters: the shared light parameters, gWorldViewProj (the cone), gLightPos,
// gLightCol (colour x brightness), gLightHeight (far plane), gLightCosAngle (cosine of the half
// angle), gLightDir (unit), gLightWVP (world to the shadow camera's clip space), gShadows,
// gLightScattParams (density, multiplier, falloff, scattering shadowed > 0.5), gScattSteps.
// Writes: PS reflected radiance, alpha 1; ScatterPS in-scattered light and optical depth.
#define LIGHT_PARAMETERS \
    float4x4 gWorldViewProj;    \
    float4x4 gLightWVP;         \
    float4   gLightPos;         \
    float4   gLightCol;         \
    float3   gLightDir;         \
    float    gLightHeight;      \
    float    gLightCosAngle;    \
    float    gShadows;          \
    int      gScattSteps;       \
    float4   gLightScattParams;
#include "common/lighting.hlsli"
#include "common/shadows.hlsli"
#include "common/scattering.hlsli"

Texture2D gSpotShadowMap : register(t7);
SamplerComparisonState gSpotShadowSampler : register(s7);

static const int kMaxScatterSteps = 128;

float4 VS(VolumeVertexIn v) : SV_Position
{
    return mul(float4(v.position, 1.0), gWorldViewProj);
}

float TanHalfAngle()
{
    float c = clamp(gLightCosAngle, 1e-4, 1.0);
    return sqrt(1.0 - c * c) / c;
}

// Soft edge over the outer tenth of the cone's angle, zero outside the cone and past the far plane.
float ConeAttenuation(float3 toPoint, float distance)
{
    float cosAngle = distance > 1e-6 ? dot(toPoint / distance, gLightDir) : 1.0;
    float inner = lerp(gLightCosAngle, 1.0, 0.1);
    float edge = saturate((cosAngle - gLightCosAngle) / max(inner - gLightCosAngle, 1e-5));
    return cosAngle > gLightCosAngle ? edge * edge * RangeAttenuation(distance, gLightHeight) : 0.0;
}

// The march over the stretch of the view ray inside the cone (and its far sphere), into the
// half-resolution scattering target (common/scattering.hlsli).
float4 ScatterPS(float4 position : SV_Position) : SV_Target0
{
    LitPixel p = ReadLitPixel(FullResolutionPixel(position));
    float density = max(gLightScattParams.x, 0.0);
    float multiplier = max(gLightScattParams.y, 0.0);
    if (density * multiplier <= 0.0) return float4(0.0, 0.0, 0.0, 0.0);
    float3 dir = -p.view;
    float2 t = RaySphere(gEyePos, dir, gLightPos.xyz, gLightHeight);
    float2 cone = RayCone(gEyePos, dir, gLightPos.xyz, gLightDir, clamp(gLightCosAngle, 1e-4, 1.0));
    t.x = max(max(t.x, cone.x), 0.0);
    t.y = min(min(t.y, cone.y), p.eyeDistance);
    if (t.y <= t.x) return float4(0.0, 0.0, 0.0, 0.0);
    int steps = clamp(gScattSteps, 1, kMaxScatterSteps);
    float dt = (t.y - t.x) / float(steps);
    float stepTransmittance = exp(-density * dt);
    float jitter = ScatterJitter(position);
    float falloff = max(gLightScattParams.z, 0.0);
    bool shadowed = gShadows > 0.5 && gLightScattParams.w > 0.5;
    ScatterAccumulator acc = BeginScatter();
    for (int i = 0; i < kMaxScatterSteps; ++i) {
        if (i >= steps) break;
        float s = t.x + (float(i) + jitter) * dt;
        float3 x = gEyePos + dir * s;
        float3 fromLight = x - gLightPos.xyz;
        float d = length(fromLight);
        float attenuation = ConeAttenuation(fromLight, d);
        if (attenuation > 0.0) {
            attenuation = pow(attenuation, falloff);
            if (shadowed) {
                float4 clip = mul(float4(x, 1.0), gLightWVP);
                if (clip.w > 1e-4) {
                    float3 ndc = clip.xyz / clip.w;
                    attenuation *= gSpotShadowMap.SampleCmpLevelZero(gSpotShadowSampler, NdcToUV(ndc.xy), ndc.z);
                }
            }
        }
        float cosTheta = d > 1e-5 ? dot(dir, -fromLight / d) : 1.0;
        ScatterStep(acc, attenuation * PhaseHenyeyGreenstein(cosTheta, kScatterAnisotropy), stepTransmittance);
    }
    float3 light = max(gLightCol.rgb, 0.0) * (acc.light * multiplier * 4.0 * kPi);
    return float4(light, density * (t.y - t.x));
}

float4 PS(float4 position : SV_Position) : SV_Target0
{
    LitPixel p = ReadLitPixel(position);
    float3 lightColor = max(gLightCol.rgb, 0.0);
    float3 radiance = float3(0.0, 0.0, 0.0);
    if (!p.empty) {
        float3 fromLight = p.position - gLightPos.xyz;
        float d = length(fromLight);
        float attenuation = ConeAttenuation(fromLight, d);
        if (attenuation > 0.0) {
            float3 L = -fromLight / d;
            float NdotL = dot(p.surface.normal, L);
            radiance = PunctualReflectance(p.surface, p.surface.normal, p.view, L) * lightColor * attenuation;
            if (gShadows > 0.5 && NdotL > 0.0)
                radiance *= SampleShadowPerspective(gSpotShadowMap, gSpotShadowSampler, gLightWVP, p.position,
                                                    p.surface.normal, NdotL, dot(fromLight, gLightDir),
                                                    gLightHeight, TanHalfAngle());
        }
    }
    return float4(radiance, 1.0);
}

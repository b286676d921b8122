// What every light program shares: constant buffer 0 with the camera and region parameters
// (each program adds its own after LIGHT_PARAMETERS), the G-buffer in t0-t3, the depth target in
// t4, and the helpers that rebuild a pixel's surface and position.
//   gInvWorldViewProj  inverse of the camera's view x projection
//   gInvView           the camera matrix (rows right, up, forward, eye)
//   gEyePos            camera position
//   gRegionScale/gRegionOffset  the region inside the G-buffer's targets
#ifndef QUOLM_LIGHTING_HLSLI
#define QUOLM_LIGHTING_HLSLI

#include "gbuffer.hlsli"
#include "depth.hlsli"
#include "brdf.hlsli"
#include "noise.hlsli"

#ifndef LIGHT_PARAMETERS
#define LIGHT_PARAMETERS
#endif

cbuffer LightParameters : register(b0)
{
    float4x4 gInvWorldViewProj;
    float4x4 gInvView;
    float3   gEyePos;
    float2   gRegionScale;
    float2   gRegionOffset;
    LIGHT_PARAMETERS
};

Texture2D gAlbedoTarget   : register(t0);
Texture2D gNormalTarget   : register(t1);
Texture2D gMaterialTarget : register(t2);
Texture2D gEmissiveTarget : register(t3);
Texture2D gDepthTarget    : register(t4);

struct LitPixel
{
    GBufferSurface surface;
    bool   empty;      // nothing was drawn here
    float3 position;   // world space (on the far plane when empty)
    float3 view;       // unit vector from the surface to the eye
    float  eyeDistance;
};

// The surface under a pixel (SV_Position of a target the size of the G-buffer's).
LitPixel ReadLitPixel(float4 pixelPosition)
{
    int3 texel = int3(int2(pixelPosition.xy), 0);
    float width, height;
    gNormalTarget.GetDimensions(width, height);
    float2 regionUV = RegionUV(pixelPosition.xy / float2(width, height), gRegionScale, gRegionOffset);

    LitPixel p;
    float4 normalTexel = gNormalTarget.Load(texel);
    p.surface = UnpackGBuffer(gAlbedoTarget.Load(texel), normalTexel, gMaterialTarget.Load(texel),
                              gEmissiveTarget.Load(texel), float2(0.0, 0.0));
    p.empty = GBufferIsEmpty(normalTexel);
    float depth = p.empty ? 1.0 : gDepthTarget.Load(texel).r;
    p.position = PositionFromDepth(regionUV, depth, gInvWorldViewProj);
    float3 toEye = gEyePos - p.position;
    p.eyeDistance = length(toEye);
    p.view = p.eyeDistance > 1e-6 ? toEye / p.eyeDistance : float3(0.0, 0.0, -1.0);
    float n = length(p.surface.normal);
    p.surface.normal = n > 1e-6 ? p.surface.normal / n : p.view;
    return p;
}

// Distance falloff of point and spot lights: inverse square, softened near the light and
// windowed so that it reaches exactly zero at the range (Karis 2013).
float RangeAttenuation(float distance, float range)
{
    float x = distance / max(range, 1e-4);
    float x2 = x * x;
    float window = saturate(1.0 - x2 * x2);
    return window * window / (distance * distance + 1.0);
}

// Henyey-Greenstein phase function; g > 0 scatters forward.
float PhaseHenyeyGreenstein(float cosTheta, float g)
{
    float g2 = g * g;
    float d = max(1.0 + g2 - 2.0 * g * cosTheta, 1e-4);
    return (1.0 - g2) / (4.0 * kPi * d * sqrt(d));
}
static const float kScatterAnisotropy = 0.3;

// Entry and exit distances of the ray origin + t dir (unit) through a sphere; empty when
// t1 <= t0.
float2 RaySphere(float3 origin, float3 dir, float3 centre, float radius)
{
    float3 oc = origin - centre;
    float b = dot(oc, dir);
    float c = dot(oc, oc) - radius * radius;
    float h = b * b - c;
    if (h < 0.0) return float2(0.0, -1.0);
    h = sqrt(h);
    return float2(-b - h, -b + h);
}

// A light volume's vertex: the mesh's position through gWorldViewProj (declared by the program).
struct VolumeVertexIn
{
    float3 position : POSITION;
};

// One triangle over the viewport for full-screen light programs.
float4 FullScreenTriangle(uint id)
{
    float2 ndc = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
    return float4(ndc, 0.0, 1.0);
}

#endif

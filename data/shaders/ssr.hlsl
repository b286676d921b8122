// "ssr": screen-space reflections (entries VS, PS), loaded by the SSR operator (default path
// data/shaders/ssr.hlsl). Traces the reflected view ray in screen space with the DDA of McGuire
// and Mara (2014): the ray's end points are projected once and stepped in pixels (gStride, up to
// gMaxSteps, jittered by interleaved gradient noise within one stride), with 1/w and z/w
// interpolated so each step knows the ray's depth span, and a hit where that span meets the
// surface depth within gZThickness. Strides shrink for distant pixels (gStrideZCutoff).
// The reflection is weighted by Schlick's Fresnel for the view angle, F0 = lerp(the G-buffer's
// dielectric F0, albedo, metalness), times a confidence that fades near the screen edges, for
// rays turning towards the camera, near the end of the step budget and for very rough surfaces.
// The composite blends with source alpha, so the result is lit * (1 - a) + colour * a with
// a = confidence * max(F) and colour = hit * F / max(F): the Fresnel-weighted reflection is added
// and the lit colour gives up the same share, which stands in for the image-based specular the
// reflection replaces where it is trusted (the environment cube is not bound here) and keeps a
// dark dielectric floor from turning into a mirror.
// Reads t0 the lit image, t1 the G-buffer normal target (world normal, view depth in w), t2 the
// material target (roughness r, metalness g, dielectric F0 b), t3 albedo; gProj the camera
// projection, gInvView the inverse view, gRegionSize the region in pixels. Writes the reflection
// colour as above, alpha = its weight.
#include "common/post.hlsli"
#include "common/gbuffer.hlsli"
#include "common/depth.hlsli"
#include "common/brdf.hlsli"
#include "common/noise.hlsli"

cbuffer SsrParameters : register(b0)
{
    float4x4 gProj;
    float4x4 gInvView;
    float2   gRegionScale;
    float2   gRegionOffset;
    float2   gRegionSize;
    float    gStrideZCutoff;
    float    gZThickness;
    float    gStride;
    float    gMaxSteps;
};

Texture2D gImage : register(t0);
Texture2D gNormal : register(t1);
Texture2D gMaterial : register(t2);
Texture2D gAlbedo : register(t3);
SamplerState gImageSampler : register(s0);
SamplerState gNormalSampler : register(s1);
SamplerState gMaterialSampler : register(s2);
SamplerState gAlbedoSampler : register(s3);

static const int kStepLimit = 256;

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

// pixel counts from the region's corner, so a pixel's centre is at +0.5 (as Project returns).
float4 NormalDepthAt(float2 pixel)
{
    float2 uv = (floor(pixel) + 0.5) / gRegionSize;
    return gNormal.SampleLevel(gNormalSampler, SourceUV(uv, gRegionScale, gRegionOffset), 0.0);
}

// Pixel position (region pixels) and 1/w of a view-space point.
float3 Project(float3 p)
{
    float4 clip = mul(float4(p, 1.0), gProj);
    float k = 1.0 / clip.w;
    float2 uv = NdcToUV(clip.xy * k);
    return float3(uv * gRegionSize, k);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 nd = gNormal.SampleLevel(gNormalSampler, uv, 0.0);
    if (GBufferIsEmpty(nd) || nd.w <= 0.0)
        return float4(0.0, 0.0, 0.0, 0.0);
    float4 material = gMaterial.SampleLevel(gMaterialSampler, uv, 0.0);
    float roughness = material.r;
    float2 ndc = UVToNdc(i.uv);
    // The view ray through the pixel at unit depth, from the projection's scale terms.
    float3 origin = float3(ndc.x / gProj[0][0], ndc.y / gProj[1][1], 1.0) * nd.w;
    float3 normal = normalize(mul((float3x3)gInvView, nd.xyz) + 1e-6);
    float3 dir = normalize(reflect(normalize(origin), normal));
    // Rays towards the camera leave the visible depth range quickly and find wrong surfaces.
    float towardsCamera = saturate(dir.z * 4.0 + 1.0);
    // Rough lobes are wider than the blur can follow: there the image lighting takes over.
    float glossy = 1.0 - smoothstep(0.5, 0.85, roughness);
    // Their weight would be zero whatever the ray found: no march.
    if (towardsCamera <= 0.0 || glossy <= 0.0)
        return float4(0.0, 0.0, 0.0, 0.0);
    // The facing test below reads world normals: dot(M n, d) == dot(n, d M), so the ray's
    // direction turns into world space once rather than every sample's normal on every step.
    float3 worldDir = mul(dir, (float3x3)gInvView);

    float nearPlane = -gProj[3][2] / max(gProj[2][2], 1e-6);
    float rayLength = 200.0;
    if (dir.z < 0.0) rayLength = min(rayLength, (nearPlane - origin.z) / dir.z * 0.99);
    float3 endPoint = origin + dir * rayLength;
    float3 h0 = Project(origin);
    float3 h1 = Project(endPoint);
    float2 p0 = h0.xy, p1 = h1.xy;
    float k0 = h0.z, k1 = h1.z;
    float3 q0 = origin * k0, q1 = endPoint * k1;
    float2 delta = p1 - p0;
    if (dot(delta, delta) < 1e-4) delta = float2(0.01, 0.0);
    bool permute = abs(delta.x) < abs(delta.y);
    if (permute) { delta = delta.yx; p0 = p0.yx; p1 = p1.yx; }
    float stepDir = sign(delta.x);
    float invdx = stepDir / delta.x;
    float3 dQ = (q1 - q0) * invdx;
    float dk = (k1 - k0) * invdx;
    float2 dP = float2(stepDir, delta.y * invdx);
    float stride = max(gStride, 1.0) * lerp(1.0, 0.5, saturate(origin.z * gStrideZCutoff));
    dP *= stride; dQ *= stride; dk *= stride;
    float jitter = InterleavedGradientNoise(i.position.xy);
    float2 P = p0 + dP * jitter;
    float3 Q = q0 + dQ * jitter;
    float k = k0 + dk * jitter;

    float prevZ = origin.z;
    float2 hitPixel = float2(-1.0, -1.0);
    float steps = 0.0;
    int maxSteps = int(clamp(gMaxSteps, 0.0, float(kStepLimit)));
    float end = p1.x * stepDir;
    [loop] for (int s = 0; s < kStepLimit; ++s)
    {
        if (s >= maxSteps || P.x * stepDir > end) break;
        P += dP; Q += dQ; k += dk;
        float rayZMin = prevZ;
        float rayZMax = (Q.z + dQ.z * 0.5) / (k + dk * 0.5);
        prevZ = rayZMax;
        if (rayZMin > rayZMax) { float t = rayZMin; rayZMin = rayZMax; rayZMax = t; }
        float2 pixel = permute ? P.yx : P;
        if (any(pixel < 0.0) || any(pixel >= gRegionSize)) break;
        float4 there = NormalDepthAt(pixel);
        steps = float(s);
        if (GBufferIsEmpty(there)) continue;
        // A surface seen from behind is one the ray grazes along (its own silhouette), not a hit.
        if (rayZMax >= there.w && rayZMin <= there.w + gZThickness && dot(there.xyz, worldDir) < 0.0)
        {
            hitPixel = pixel;
            break;
        }
    }
    if (hitPixel.x < 0.0)
        return float4(0.0, 0.0, 0.0, 0.0);
    float2 hitUV = (floor(hitPixel) + 0.5) / gRegionSize;
    float2 edge = saturate(min(hitUV, 1.0 - hitUV) * 10.0);
    float budget = saturate((1.0 - steps / max(float(maxSteps), 1.0)) * 4.0);
    float confidence = edge.x * edge.y * towardsCamera * glossy * budget;

    float3 albedo = max(gAlbedo.SampleLevel(gAlbedoSampler, uv, 0.0).rgb, 0.0);
    float3 f0 = lerp(saturate(material.b).xxx, saturate(albedo), saturate(material.g));
    float cosTheta = saturate(dot(-normalize(origin), normal));
    float3 fresnel = FresnelSchlick(f0, cosTheta);
    float strength = max(max(fresnel.r, fresnel.g), max(fresnel.b, 1e-4));
    float3 colour = gImage.SampleLevel(gImageSampler, SourceUV(hitUV, gRegionScale, gRegionOffset), 0.0).rgb;
    return SafeColor(float4(colour * (fresnel / strength), saturate(confidence * strength)));
}

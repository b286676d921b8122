// The mesh side of the G-buffer pass: the per-draw constants every mesh program receives, the
// material textures, the vertex transform and the material evaluation. Included by "gbuffer",
// "gbufferInstance" and custom material shaders, which may change the vertex or the surface
// between the steps.
//
// Vertex input (any of the standard layouts; absent attributes read as 0): POSITION, NORMAL,
// TANGENT, TEXCOORD0; with GBUFFER_INSTANCED also WORLD0-WORLD3 from the per-instance stream
// (the rows of a row-vector matrix applied before the world transform).
// Textures (pixel slots, linear wrap sampler): t0 albedo (sRGB colour), t1 roughness (r),
// t2 metalness (r), t3 emissive (sRGB colour), t4 tangent-space normal map.
#ifndef QUOLM_GBUFFER_MESH_HLSLI
#define QUOLM_GBUFFER_MESH_HLSLI

#include "gbuffer.hlsli"
#include "depth.hlsli"
#include "color.hlsli"

cbuffer PerDraw : register(b0)
{
    float4x4 gWorldViewProj;
    float4x4 gWorldViewProjPrev;
    float4x4 gWorldView;
    float4x4 gInvTransWorldView;
    float4x4 gProj;
    float4x4 gView;
    float4   gBaseColor;
    float4   gSpecularMapColor;
    float4   gEmissiveColor;     // rgb x brightness, a = image-lighting multiplier
    float    gRoughness;
    float    gMetalness;
    float2   gTileUV;
    float2   gRegionScale;
    float2   gRegionOffset;
    float2   gSrgbTextures;      // 1 where the albedo / emissive texture holds sRGB-encoded values
    float4   gAbsentTextures;    // 1 where the albedo / roughness / metalness / emissive slot is empty
    float    gAbsentNormalMap;   // 1 without a normal map
};

Texture2D gAlbedoMap    : register(t0);
Texture2D gRoughnessMap : register(t1);
Texture2D gMetalnessMap : register(t2);
Texture2D gEmissiveMap  : register(t3);
Texture2D gNormalMap    : register(t4);
SamplerState gAlbedoSampler    : register(s0);
SamplerState gRoughnessSampler : register(s1);
SamplerState gMetalnessSampler : register(s2);
SamplerState gEmissiveSampler  : register(s3);
SamplerState gNormalSampler    : register(s4);

struct MeshVertexIn
{
    float3 position : POSITION;
    float3 normal   : NORMAL;
    float3 tangent  : TANGENT;
    float2 uv       : TEXCOORD0;
#ifdef GBUFFER_INSTANCED
    float4 world0   : WORLD0;
    float4 world1   : WORLD1;
    float4 world2   : WORLD2;
    float4 world3   : WORLD3;
#endif
};

struct MeshPixelIn
{
    float4 position     : SV_Position;
    float3 viewPosition : TEXCOORD0;
    float3 viewNormal   : TEXCOORD1;
    float3 viewTangent  : TEXCOORD2;
    float2 uv           : TEXCOORD3;
    float4 clip         : TEXCOORD4;
    float4 clipPrev     : TEXCOORD5;
};

// Transforms an object-space vertex; instancing applies the instance matrix first.
MeshPixelIn TransformMeshVertex(MeshVertexIn v, float3 position, float3 normal)
{
    float4 p = float4(position, 1.0);
#ifdef GBUFFER_INSTANCED
    float4x4 instance = float4x4(v.world0, v.world1, v.world2, v.world3);
    p = mul(p, instance);
    normal = mul(normal, (float3x3)instance);
    float3 tangent = mul(v.tangent, (float3x3)instance);
#else
    float3 tangent = v.tangent;
#endif
    MeshPixelIn o;
    o.clip = mul(p, gWorldViewProj);
    o.clipPrev = mul(p, gWorldViewProjPrev);
    o.position = o.clip;
    o.viewPosition = mul(p, gWorldView).xyz;
    o.viewNormal = mul(normal, (float3x3)gInvTransWorldView);
    o.viewTangent = mul(tangent, (float3x3)gWorldView);
    o.uv = v.uv * gTileUV;
    return o;
}

// Screen-space motion since the previous frame, in the region's UV units.
float2 MeshVelocity(MeshPixelIn i)
{
    float2 current = NdcToUV(i.clip.xy / (abs(i.clip.w) > 1e-8 ? i.clip.w : 1e-8));
    float2 previous = NdcToUV(i.clipPrev.xy / (abs(i.clipPrev.w) > 1e-8 ? i.clipPrev.w : 1e-8));
    return current - previous;
}

// A tangent frame from screen-space derivatives, for meshes without tangents.
float3x3 CotangentFrame(float3 n, float3 p, float2 uv)
{
    float3 dp1 = ddx(p);
    float3 dp2 = ddy(p);
    float2 duv1 = ddx(uv);
    float2 duv2 = ddy(uv);
    float3 dp2perp = cross(dp2, n);
    float3 dp1perp = cross(n, dp1);
    float3 t = dp2perp * duv1.x + dp1perp * duv2.x;
    float3 b = dp2perp * duv1.y + dp1perp * duv2.y;
    float scale = max(dot(t, t), dot(b, b));
    float invmax = scale > 1e-20 ? rsqrt(scale) : 0.0;
    return float3x3(t * invmax, b * invmax, n);
}

// View-space normal of the pixel with the normal map applied. The map stores x right, y down
// the texture (bitangent = cross(normal, tangent)), 0x80 meaning 0.
float3 MeshViewNormal(MeshPixelIn i, bool frontFace)
{
    float3 n = normalize(i.viewNormal + float3(0.0, 0.0, 1e-9));
    if (!frontFace) n = -n;
    if (gAbsentNormalMap > 0.5) return n;
    float3 m = gNormalMap.Sample(gNormalSampler, i.uv).xyz;
    float3 tangentNormal = clamp((m * 255.0 - 128.0) / 127.0, -1.0, 1.0);
    if (dot(tangentNormal.xy, tangentNormal.xy) < 1e-8) return n;
    float3x3 frame;
    float3 t = i.viewTangent - n * dot(i.viewTangent, n);
    if (dot(t, t) > 1e-10) {
        t = normalize(t);
        frame = float3x3(t, cross(n, t), n);
    } else {
        frame = CotangentFrame(n, i.viewPosition, i.uv);
    }
    float3 mapped = mul(tangentNormal, frame);
    float len = length(mapped);
    return len > 1e-6 ? mapped / len : n;
}

// The surface the current material gives the pixel.
GBufferSurface MeshSurface(MeshPixelIn i, bool frontFace)
{
    GBufferSurface s = DefaultGBufferSurface();
    // An empty slot reads as white (a flat normal for the normal map): skipping the read gives the
    // same surface without the texture work.
    float4 albedo = 1.0;
    if (gAbsentTextures.x < 0.5) albedo = gAlbedoMap.Sample(gAlbedoSampler, i.uv);
    if (gSrgbTextures.x > 0.5) albedo.rgb = SrgbToLinear(albedo.rgb);
    float3 emissive = 1.0;
    if (gAbsentTextures.w < 0.5) emissive = gEmissiveMap.Sample(gEmissiveSampler, i.uv).rgb;
    if (gSrgbTextures.y > 0.5) emissive = SrgbToLinear(emissive);
    s.albedo = albedo.rgb * gBaseColor.rgb;
    s.coverage = albedo.a * gBaseColor.a;
    s.roughness = gRoughness;
    if (gAbsentTextures.y < 0.5) s.roughness *= gRoughnessMap.Sample(gRoughnessSampler, i.uv).r;
    s.metalness = gMetalness;
    if (gAbsentTextures.z < 0.5) s.metalness *= gMetalnessMap.Sample(gMetalnessSampler, i.uv).r;
    s.specular = dot(gSpecularMapColor.rgb, float3(1.0, 1.0, 1.0) / 3.0);
    s.emissive = emissive * gEmissiveColor.rgb;
    s.iblMultiplier = gEmissiveColor.a;
    // View space to world space: the view rotation is orthonormal, its transpose inverts it.
    s.normal = mul(MeshViewNormal(i, frontFace), transpose((float3x3)gView));
    s.viewDepth = i.viewPosition.z;
    s.velocity = MeshVelocity(i);
    return s;
}

#endif

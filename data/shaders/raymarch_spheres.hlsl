// Example shader for the "RayMarching" operator (entries VS, PS): three spheres circling, found by
// sphere tracing a signed distance field in world space (the world transform is not applied). The
// scene around them (a floor, say) is the production's own meshes. Writes the G-buffer as a mesh
// would, with its true depth, so meshes and lights mix with it; the albedo is a per-sphere tint
// of the material's base colour.
// Inputs: constant buffer 0 as "gbuffer" (gView, gProj, gWorldViewProjPrev, material values);
// constant buffer 1: gTime, gResolution, gParam1 (xyz orbit centre, w sphere radius),
// gParam2 (x orbit radius, y orbit speed, z and w unused), gCamPos, gCamDir,
// gFOV.
// Output: the five G-buffer targets and the depth; pixels whose ray misses are discarded.
#include "common/gbuffer_mesh.hlsli"

cbuffer RayMarchParameters : register(b1)
{
    float  gTime;
    float2 gResolution;
    float4 gParam1;
    float4 gParam2;
    float3 gCamPos;
    float3 gCamDir;
    float  gFOV;
};

struct RayPixelIn
{
    float4 position : SV_Position;
    float2 uv       : TEXCOORD0;
};

RayPixelIn VS(uint id : SV_VertexID)
{
    RayPixelIn o;
    float2 ndc = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
    o.position = float4(ndc, 0.0, 1.0);
    o.uv = NdcToUV(ndc);
    return o;
}

static const int kSteps = 96;
static const float kMaxDistance = 200.0;

float3 SphereCentre(int i)
{
    float angle = gTime * gParam2.y + float(i) * 2.0943951;
    return gParam1.xyz + float3(cos(angle), 0.35 * sin(angle * 2.0), sin(angle)) * gParam2.x;
}

// Distance to the nearest sphere, id 0..2.
float SceneDistance(float3 p, out int id)
{
    float radius = max(gParam1.w, 0.01);
    float best = kMaxDistance;
    id = 0;
    [unroll] for (int i = 0; i < 3; ++i) {
        float d = length(p - SphereCentre(i)) - radius;
        if (d < best) { best = d; id = i; }
    }
    return best;
}

float3 SceneNormal(float3 p)
{
    // Tetrahedral central differences.
    const float2 k = float2(1.0, -1.0);
    const float h = 1e-3;
    int id;
    return normalize(k.xyy * SceneDistance(p + k.xyy * h, id) + k.yyx * SceneDistance(p + k.yyx * h, id) +
                     k.yxy * SceneDistance(p + k.yxy * h, id) + k.xxx * SceneDistance(p + k.xxx * h, id));
}

struct RayOutput
{
    GBufferOutput gbuffer;
    float depth : SV_Depth;
};

RayOutput PS(RayPixelIn i)
{
    // The ray through the pixel in view space, then in world space (view rotation transposed).
    float2 ndc = UVToNdc(i.uv);
    float3 viewDirection = float3(ndc.x / gProj[0][0], ndc.y / gProj[1][1], 1.0);
    float3 direction = normalize(mul(viewDirection, transpose((float3x3)gView)));
    float3 origin = gCamPos;

    float travelled = 0.0;
    int id = -1;
    bool hit = false;
    [loop] for (int step = 0; step < kSteps; ++step) {
        float d = SceneDistance(origin + direction * travelled, id);
        if (d < 1e-3 * max(travelled, 1.0)) { hit = true; break; }
        travelled += d;
        if (travelled > kMaxDistance) break;
    }
    if (!hit) discard;

    float3 p = origin + direction * travelled;
    float4 clip = mul(float4(p, 1.0), mul(gView, gProj));
    float4 clipPrev = mul(float4(p, 1.0), gWorldViewProjPrev);

    GBufferSurface s = DefaultGBufferSurface();
    float3 tint[3] = {float3(1.0, 0.3, 0.25), float3(0.3, 0.9, 0.4), float3(0.3, 0.45, 1.0)};
    s.albedo = tint[id] * gBaseColor.rgb;
    s.coverage = gBaseColor.a;
    s.normal = SceneNormal(p);
    s.viewDepth = mul(float4(p, 1.0), gView).z;
    s.roughness = gRoughness;
    s.metalness = id == 1 ? 1.0 : gMetalness;
    s.specular = dot(gSpecularMapColor.rgb, float3(1.0, 1.0, 1.0) / 3.0);
    s.emissive = gEmissiveColor.rgb;
    s.iblMultiplier = gEmissiveColor.a;
    s.velocity = NdcToUV(clip.xy / clip.w) - NdcToUV(clipPrev.xy / clipPrev.w);

    RayOutput o;
    o.gbuffer = PackGBuffer(s);
    o.depth = saturate(clip.z / clip.w);
    return o;
}

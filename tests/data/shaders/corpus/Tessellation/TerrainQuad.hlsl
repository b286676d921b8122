// entries: vs:VSMain hs:HSMain ds:DSMain ps:PSMain
// Height-map terrain on quad patches, tessellated by screen-space edge length.
#include "Shared\Common.h"

cbuffer Frame : register(b0) { FrameConstants gFrame; };
cbuffer Terrain : register(b1)
{
    float gHeightScale;
    float gTargetEdgePixels;
    float2 gTerrainSize;
};

Texture2D gHeightMap : register(t0);
Texture2D gAlbedo : register(t1);
SamplerState gLinear : register(s0);

struct Vertex { float3 pos : POSITION; float2 uv : TEXCOORD0; };
struct ControlPoint { float3 pos : POSITION; float2 uv : TEXCOORD0; };
struct PatchTess { float edges[4] : SV_TessFactor; float inside[2] : SV_InsideTessFactor; };
struct DSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float3 world : TEXCOORD1; };

ControlPoint VSMain(Vertex In)
{
    return In;
}

float EdgeFactor(float3 a, float3 b)
{
    float4 pa = mul(float4(a, 1), gFrame.viewProj);
    float4 pb = mul(float4(b, 1), gFrame.viewProj);
    float2 sa = pa.xy / max(pa.w, 0.001) * gFrame.screenSize.xy * 0.5;
    float2 sb = pb.xy / max(pb.w, 0.001) * gFrame.screenSize.xy * 0.5;
    return clamp(length(sa - sb) / gTargetEdgePixels, 1, 64);
}

PatchTess PatchConstants(InputPatch<ControlPoint, 4> p)
{
    PatchTess t;
    t.edges[0] = EdgeFactor(p[0].pos, p[2].pos);
    t.edges[1] = EdgeFactor(p[0].pos, p[1].pos);
    t.edges[2] = EdgeFactor(p[1].pos, p[3].pos);
    t.edges[3] = EdgeFactor(p[2].pos, p[3].pos);
    t.inside[0] = 0.5 * (t.edges[1] + t.edges[3]);
    t.inside[1] = 0.5 * (t.edges[0] + t.edges[2]);
    return t;
}

[domain("quad")]
[partitioning("fractional_even")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(4)]
[patchconstantfunc("PatchConstants")]
ControlPoint HSMain(InputPatch<ControlPoint, 4> p, uint i : SV_OutputControlPointID)
{
    return p[i];
}

[domain("quad")]
DSOut DSMain(PatchTess t, float2 uv : SV_DomainLocation, const OutputPatch<ControlPoint, 4> p)
{
    float3 pos = lerp(lerp(p[0].pos, p[1].pos, uv.x), lerp(p[2].pos, p[3].pos, uv.x), uv.y);
    float2 tex = lerp(lerp(p[0].uv, p[1].uv, uv.x), lerp(p[2].uv, p[3].uv, uv.x), uv.y);
    pos.y += gHeightMap.SampleLevel(gLinear, tex, 0).r * gHeightScale;
    DSOut o;
    o.pos = mul(float4(pos, 1), gFrame.viewProj);
    o.uv = tex;
    o.world = pos;
    return o;
}

float4 PSMain(DSOut i) : SV_Target
{
    float3 dx = ddx(i.world), dy = ddy(i.world);
    float3 n = normalize(cross(dy, dx));
    return gAlbedo.Sample(gLinear, i.uv) * saturate(dot(n, normalize(float3(0.4, 1, 0.3))));
}

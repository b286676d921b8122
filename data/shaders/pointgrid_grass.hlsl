// Example shader for "PointGrid" (entries VS, GS, PS): a field of grass blades. Point i of the
// Size.X x Size.Y grid stands at ((column - centre) Offset.X, height, (row - centre) Offset.Y);
// the geometry stage grows a tapering blade from it that sways with time.
// Inputs: constant buffer 0 as "gbuffer"; constant buffer 1: gSize (columns, rows), gOffset
// (spacing), gTime, gParam1 (x blade height, y blade width, z sway speed, w height-map scale),
// gHasHeightMap (1 when "HeightMap" is connected); the height map's red channel at t5 of the
// vertex stage. Drawn as a point list without vertex buffers, culling off.
// Output: the five G-buffer targets through common/gbuffer.hlsli.
#include "common/gbuffer_mesh.hlsli"

cbuffer PointGridParameters : register(b1)
{
    float2 gSize;
    float2 gOffset;
    float  gTime;
    float4 gParam1;
    float  gHasHeightMap;
};

Texture2D gHeightMap : register(t5);
SamplerState gHeightSampler : register(s5);

struct BladeRoot
{
    float3 position : TEXCOORD0;
    float  seed     : TEXCOORD1;
};

float Hash(float2 p)
{
    return frac(sin(dot(p, float2(12.9898, 78.233))) * 43758.5453);
}

BladeRoot VS(uint id : SV_VertexID)
{
    float columns = max(floor(gSize.x), 1.0);
    float rows = max(floor(gSize.y), 1.0);
    float i = fmod((float)id, columns);
    float j = floor((float)id / columns);
    float height = 0.0;
    if (gHasHeightMap > 0.5)
        height = gHeightMap.SampleLevel(gHeightSampler, float2((i + 0.5) / columns, (j + 0.5) / rows), 0).r * gParam1.w;
    BladeRoot o;
    o.position = float3((i - (columns - 1.0) * 0.5) * gOffset.x, height, (j - (rows - 1.0) * 0.5) * gOffset.y);
    o.seed = Hash(float2(i, j));
    return o;
}

[maxvertexcount(7)]
void GS(point BladeRoot input[1], inout TriangleStream<MeshPixelIn> stream)
{
    float seed = input[0].seed;
    float angle = seed * 6.2831853;
    float3 side = float3(cos(angle), 0.0, sin(angle));
    float3 facing = float3(-side.z, 0.0, side.x);
    float height = gParam1.x * (0.6 + 0.4 * seed);
    float width = gParam1.y * 0.06;
    float sway = sin(gTime * gParam1.z + seed * 6.2831853) * 0.3 * height;
    [unroll] for (int k = 0; k < 7; ++k)
    {
        float t = floor(k / 2) / 3.0;
        float across = (k == 6) ? 0.0 : ((k % 2) == 0 ? -1.0 : 1.0);
        float3 p = input[0].position + side * (across * width * (1.0 - t)) + float3(0.0, t * height, 0.0)
                 + facing * (sway * t * t);
        MeshVertexIn v;
        v.position = p;
        v.normal = normalize(facing - float3(0.0, 2.0 * sway * t / max(height, 1e-3), 0.0));
        v.tangent = side;
        v.uv = float2(across * 0.5 + 0.5, 1.0 - t);
        stream.Append(TransformMeshVertex(v, p, v.normal));
    }
    stream.RestartStrip();
}

GBufferOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    GBufferSurface s = MeshSurface(i, frontFace);
    s.albedo *= lerp(float3(0.3, 1.2, 0.25), float3(0.8, 2.4, 0.5), 1.0 - i.uv.y);
    return PackGBuffer(s);
}

// entries: vs:SkinVS ps:SkinPS
// Linear blend skinning with four bone influences per vertex.
#include "..\Shared\Common.h"

#define MAX_BONES 64

cbuffer Frame : register(b0) { FrameConstants gFrame; };
cbuffer Bones : register(b1) { float4x3 gBones[MAX_BONES]; };

struct SkinnedVertex
{
    float3 pos : POSITION;
    float3 normal : NORMAL;
    float4 weights : BLENDWEIGHT;
    uint4 indices : BLENDINDICES;
};
struct SkinOut { float4 pos : SV_Position; float3 normal : NORMAL; };

SkinOut SkinVS(SkinnedVertex v)
{
    float3 pos = 0, normal = 0;
    [unroll] for (int i = 0; i < 4; ++i)
    {
        pos += mul(float4(v.pos, 1), gBones[v.indices[i]]) * v.weights[i];
        normal += mul(v.normal, (float3x3)gBones[v.indices[i]]) * v.weights[i];
    }
    SkinOut o;
    o.pos = mul(float4(pos, 1), gFrame.viewProj);
    o.normal = normalize(normal);
    return o;
}

float4 SkinPS(SkinOut i) : SV_Target { return float4(saturate(dot(normalize(i.normal), float3(0, 1, 0))).xxx, 1); }

#include "common.hlsl"

cbuffer PerObject : register(b1)
{
    float4x4 gWorld;
    float4   gColor;
    float    gRoughness;
    float2   gUvScale;     // float then float2: offset 84 in HLSL, 88 in std140
    uint     gMaterialId;
};

Texture2D              gAlbedo     : register(t0);
Texture2D              gNormalMap  : register(t1);
TextureCube            gEnvironment: register(t2);
Texture2DArray         gShadowMaps : register(t3);
SamplerState           gLinear     : register(s0);
SamplerComparisonState gShadowCmp  : register(s1);

struct VSIn
{
    float3 pos     : POSITION;
    float3 normal  : NORMAL;
    float3 tangent : TANGENT;
    float2 uv      : TEXCOORD0;
    float4 world0  : WORLD0;
    float4 world1  : WORLD1;
    float4 world2  : WORLD2;
    float4 world3  : WORLD3;
    uint   instance: SV_InstanceID;
};

struct PSIn
{
    float4 pos      : SV_Position;
    float3 worldPos : TEXCOORD1;
    float2 uv       : TEXCOORD0;
    float3 normal   : NORMAL;
    nointerpolation uint id : TEXCOORD2;
};

struct PSOut
{
    float4 albedo   : SV_Target0;
    float4 normal   : SV_Target1;
    float4 material : SV_Target2;
    float4 emissive : SV_Target3;
    float4 velocity : SV_Target4;
};

PSIn mainVS(VSIn input)
{
    float4x4 instance = float4x4(input.world0, input.world1, input.world2, input.world3);
    float4 world = mul(mul(float4(input.pos, 1.0), instance), gWorld);
    PSIn o;
    o.pos = mul(world, gViewProj);
    o.worldPos = world.xyz;
    o.uv = input.uv * gUvScale;
    o.normal = mul(input.normal, (float3x3)gWorld);
    o.id = input.instance;
    return o;
}

float Shadow(float3 worldPos)
{
    float sum = 0;
    [unroll] for (int i = 0; i < 4; ++i)
        sum += gShadowMaps.SampleCmpLevelZero(gShadowCmp, float3(worldPos.xy, i), worldPos.z) * gWeights[i];
    return sum;
}

PSOut mainPS(PSIn input)
{
    PSOut o;
    float3 n = DecodeNormal(gNormalMap, gLinear, input.uv);
    float3 r = reflect(normalize(input.worldPos - gCameraPos), n);
    o.albedo = gAlbedo.Sample(gLinear, input.uv) * gColor;
    o.normal = float4(n * 0.5 + 0.5, gRoughness);
    o.material = float4(gMaterialId / 255.0, Shadow(input.worldPos), 0, 1);
    o.emissive = gEnvironment.SampleLevel(gLinear, r, gRoughness * 8) * gExposure;
    o.velocity = float4(input.id, gTime, gInvScreen);
    return o;
}

// entries: vs:VSMain ps:PSMain
// Shadow map lookup with a 5x5 percentage-closer filter of hardware comparisons.
cbuffer Object : register(b0)
{
    float4x4 gWorld;
    float4x4 gViewProj;
    float4x4 gLightViewProj;
    float4 gLightDir;
    float gDepthBias;
};

Texture2D gShadowMap : register(t0);
SamplerComparisonState gShadowSampler : register(s0);

struct VSOut { float4 pos : SV_Position; float4 lightPos : TEXCOORD0; float3 normal : NORMAL; };

VSOut VSMain(float3 pos : POSITION, float3 normal : NORMAL)
{
    VSOut o;
    float4 world = mul(float4(pos, 1), gWorld);
    o.pos = mul(world, gViewProj);
    o.lightPos = mul(world, gLightViewProj);
    o.normal = mul(normal, (float3x3)gWorld);
    return o;
}

float4 PSMain(VSOut i) : SV_Target
{
    float3 shadowCoord = i.lightPos.xyz / i.lightPos.w;
    float2 uv = shadowCoord.xy * float2(0.5, -0.5) + 0.5;
    float depth = shadowCoord.z - gDepthBias;
    float lit = 0;
    for (int y = -2; y <= 2; ++y)
    {
        for (int x = -2; x <= 2; ++x)
            lit += gShadowMap.SampleCmpLevelZero(gShadowSampler, uv, depth, int2(x, y));
    }
    lit /= 25.0;
    float ndotl = saturate(dot(normalize(i.normal), -gLightDir.xyz));
    return float4((0.2 + 0.8 * lit * ndotl).xxx, 1);
}

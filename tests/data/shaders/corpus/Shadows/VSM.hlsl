// entries: vs:DepthVS ps:MomentsPS ps:ReceiverPS
// Variance shadow maps: depth moments rendered from the light, Chebyshev's bound on the receiver.
cbuffer Light : register(b0)
{
    row_major float4x4 gLightViewProj;
    float gMinVariance;
    float gBleedReduction;
};

Texture2D<float2> gMoments : register(t0);
SamplerState gLinear : register(s0);

struct DepthOut { float4 pos : SV_Position; float depth : TEXCOORD0; };

DepthOut DepthVS(float3 pos : POSITION)
{
    DepthOut o;
    o.pos = mul(float4(pos, 1), gLightViewProj);
    o.depth = o.pos.z / o.pos.w;
    return o;
}

float2 MomentsPS(DepthOut i) : SV_Target
{
    float dx = ddx(i.depth), dy = ddy(i.depth);
    return float2(i.depth, i.depth * i.depth + 0.25 * (dx * dx + dy * dy));
}

float ReduceBleeding(float p, float amount) { return saturate((p - amount) / (1 - amount)); }

float4 ReceiverPS(float4 pos : SV_Position, float4 lightPos : TEXCOORD0) : SV_Target
{
    float2 uv = lightPos.xy / lightPos.w * float2(0.5, -0.5) + 0.5;
    float t = lightPos.z / lightPos.w;
    float2 m = gMoments.Sample(gLinear, uv);
    if (t <= m.x) return 1;
    float variance = max(m.y - m.x * m.x, gMinVariance);
    float d = t - m.x;
    float p = variance / (variance + d * d);
    return ReduceBleeding(p, gBleedReduction);
}

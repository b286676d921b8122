cbuffer Sprites : register(b0)
{
    float4x4 gViewProj;
    float2   gSize;
    float    gFade;
};

StructuredBuffer<float4> gCentres : register(t0);
Texture2D gSprite : register(t1);
SamplerState gSampler : register(s2);

struct GSIn  { float4 centre : TEXCOORD0; float fade : COLOR0; };
struct PSIn  { float4 pos : SV_Position; float2 uv : TEXCOORD0; float fade : COLOR0; };

GSIn mainVS(uint vertexId : SV_VertexID)
{
    GSIn o;
    o.centre = gCentres[vertexId];
    o.fade = gFade;
    return o;
}

[maxvertexcount(4)]
void mainGS(point GSIn input[1], inout TriangleStream<PSIn> stream)
{
    const float2 corners[4] = { float2(-1, -1), float2(-1, 1), float2(1, -1), float2(1, 1) };
    [unroll] for (int i = 0; i < 4; ++i)
    {
        PSIn o;
        o.pos = mul(float4(input[0].centre.xyz, 1), gViewProj) + float4(corners[i] * gSize, 0, 0);
        o.uv = corners[i] * 0.5 + 0.5;
        o.fade = input[0].fade;
        stream.Append(o);
    }
    stream.RestartStrip();
}

float4 mainPS(PSIn input) : SV_Target0
{
    return gSprite.Sample(gSampler, input.uv) * input.fade;
}

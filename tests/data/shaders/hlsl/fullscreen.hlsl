// A full-screen triangle from the vertex index alone; the colour comes from the constant buffer.
cbuffer Params : register(b0)
{
    float  gIntensity;
    float3 gColor;        // offset 4 in HLSL, 16 in std140
    float2 gSplit;
    float4x4 gTransform;
    int    gMode;
};

Texture2D    gSource  : register(t0);
SamplerState gSampler : register(s0);

struct PSIn
{
    float4 pos : SV_Position;
    float2 uv  : TEXCOORD0;
};

PSIn mainVS(uint id : SV_VertexID)
{
    PSIn o;
    o.uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(o.uv * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}

float4 mainPS(PSIn input) : SV_Target0
{
    float4 c = float4(gColor * gIntensity, 1);
    if (gMode == 1) c = mul(c, gTransform);
    if (gMode == 2) c = gSource.Sample(gSampler, input.uv);
    if (gMode == 3) c = float4(input.uv, input.pos.xy / 4);
    if (gMode == 4 && input.pos.y < gSplit.y) c = float4(gSplit.x, 0, 0, 1);
    return c;
}

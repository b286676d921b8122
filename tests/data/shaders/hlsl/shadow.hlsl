// Depth comparison through a SamplerComparisonState, as shadow lookups do.
cbuffer Params : register(b0)
{
    float gReference;
};

Texture2D<float>       gDepth   : register(t0);
SamplerComparisonState gCompare : register(s0);

float4 mainVS(uint id : SV_VertexID, out float2 uv : TEXCOORD0) : SV_Position
{
    uv = float2((id << 1) & 2, id & 2);
    return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
}

float4 mainPS(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target0
{
    return gDepth.SampleCmpLevelZero(gCompare, uv, gReference);
}

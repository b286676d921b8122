// entries: ps:GradePS
// Colour grading through a 3D lookup table, sampled at texel centres.
cbuffer Grade : register(b0) { float gLutSize; float gBlend; };
Texture2D gSource : register(t0);
Texture3D gLut : register(t1);
SamplerState gLinearClamp : register(s0);

float4 GradePS(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float4 c = gSource.Sample(gLinearClamp, uv);
    float3 coord = saturate(c.rgb) * ((gLutSize - 1) / gLutSize) + 0.5 / gLutSize;
    float3 graded = gLut.Sample(gLinearClamp, coord).rgb;
    return float4(lerp(c.rgb, graded, gBlend), c.a);
}

// entries: vs:FullscreenVS ps:ToneMapPS
// Exposure from the adapted luminance, then the filmic curve of Hable (2010) and gamma.
#include "Fullscreen.hlsli"

cbuffer ToneMap : register(b0)
{
    float gKeyValue;
    float gWhitePoint;
};

Texture2D gHdr : register(t0);
Texture2D<float> gAverageLuminance : register(t1);
SamplerState gPoint : register(s0);

float3 Filmic(float3 x)
{
    const float A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
    return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

float4 ToneMapPS(PostVSOut i) : SV_Target
{
    float average = gAverageLuminance.Load(int3(0, 0, 0));
    float exposure = gKeyValue / max(average, 1e-4);
    float3 color = gHdr.Sample(gPoint, i.uv).rgb * exposure;
    float3 mapped = Filmic(color) / Filmic(gWhitePoint.xxx);
    return float4(pow(saturate(mapped), 1 / 2.2), 1);
}

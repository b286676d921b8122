// entries: ps:SharpenPS
// Unsharp mask from the four neighbours, clamped to the neighbourhood to avoid halos.
cbuffer Sharpen : register(b0) { float gAmount; };
Texture2D gSource : register(t0);
SamplerState gPoint : register(s0);

float4 SharpenPS(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float3 c = gSource.Sample(gPoint, uv).rgb;
    float3 n = gSource.Sample(gPoint, uv, int2(0, -1)).rgb;
    float3 s = gSource.Sample(gPoint, uv, int2(0, 1)).rgb;
    float3 e = gSource.Sample(gPoint, uv, int2(1, 0)).rgb;
    float3 w = gSource.Sample(gPoint, uv, int2(-1, 0)).rgb;
    float3 lo = min(c, min(min(n, s), min(e, w)));
    float3 hi = max(c, max(max(n, s), max(e, w)));
    float3 sharpened = c + (4 * c - n - s - e - w) * gAmount;
    return float4(clamp(sharpened, lo, hi), 1);
}

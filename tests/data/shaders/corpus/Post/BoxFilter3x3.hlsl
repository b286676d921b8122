// entries: ps:BoxPS ps:MedianPS
// 3x3 box filter and 3x3 median filter with texel offsets.
Texture2D gSource : register(t0);
SamplerState gPointClamp : register(s0);

float4 BoxPS(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float4 c = 0;
    for (int y = -1; y <= 1; y++)
        for (int x = -1; x <= 1; x++)
            c += gSource.Sample(gPointClamp, uv, int2(x, y));
    return c / 9;
}

float4 MedianPS(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float3 v[9];
    int n = 0;
    [unroll] for (int y = -1; y <= 1; y++)
        [unroll] for (int x = -1; x <= 1; x++)
            v[n++] = gSource.Sample(gPointClamp, uv, int2(x, y)).rgb;
    // Partial selection sort: the fifth smallest is the median.
    for (int i = 0; i < 5; i++)
        for (int j = i + 1; j < 9; j++)
        {
            float3 lo = min(v[i], v[j]);
            v[j] = max(v[i], v[j]);
            v[i] = lo;
        }
    return float4(v[4], 1);
}

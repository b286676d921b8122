// "copyLightMap": the light manager's composite of the accumulated light and the G-buffer's
// emissive target into the destination image (entries VS, PS), over the region.
// Reads: t0 accumulation image, t1 G-buffer emissive target (same size as the destination);
// constant buffer 0: gRegionScale, gRegionOffset. Writes: light + emission, alpha 1.
cbuffer CopyLightParameters : register(b0)
{
    float2 gRegionScale;
    float2 gRegionOffset;
};

Texture2D gLightMap : register(t0);
Texture2D gEmissive : register(t1);

float4 VS(uint id : SV_VertexID) : SV_Position
{
    float2 ndc = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
    return float4(ndc, 0.0, 1.0);
}

float4 PS(float4 position : SV_Position) : SV_Target0
{
    int3 texel = int3(int2(position.xy), 0);
    float3 light = max(gLightMap.Load(texel).rgb, 0.0);
    float3 emission = max(gEmissive.Load(texel).rgb, 0.0);
    return float4(light + emission, 1.0);
}

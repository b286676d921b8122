// entries: ps:PSMain
// Materials selected by dynamic shader linkage.
interface IMaterial
{
    float3 Shade(float3 n, float3 l);
};

class Lambert : IMaterial
{
    float3 albedo;
    float3 Shade(float3 n, float3 l) { return albedo * saturate(dot(n, l)); }
};

IMaterial gMaterial;

float4 PSMain(float3 n : NORMAL) : SV_Target
{
    return float4(gMaterial.Shade(normalize(n), float3(0, 1, 0)), 1);
}

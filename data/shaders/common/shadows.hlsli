// Shadow-map lookups shared by the light programs: percentage-closer filtering through a
// comparison sampler (reference <= stored depth passes), with a normal offset and a slope-scaled
// depth bias both measured in shadow-map texels, so neither acne nor detached shadows appear at
// any map resolution or light angle.
#ifndef QUOLM_SHADOWS_HLSLI
#define QUOLM_SHADOWS_HLSLI

// The size of one texel of the map in world units for a projection whose x axis spans
// 2 / |column 0| world units, and the map's depth change per world unit along the light.
float ShadowTexelWorld(float4x4 lightWVP, float mapSize)
{
    float3 column0 = float3(lightWVP[0][0], lightWVP[1][0], lightWVP[2][0]);
    return 2.0 / max(length(column0) * mapSize, 1e-12);
}

float TanFromCos(float c)
{
    c = clamp(c, 0.05, 1.0);
    return sqrt(1.0 - c * c) / c;
}

// 3 x 3 bilinear comparison taps (a 4 x 4 texel footprint) around uv, gathered as four 2 x 2
// comparison blocks: per axis the nine taps weigh the footprint's texels 1 - f, 1, 1, f (f the
// position's fraction between texel centres), so four gathers give the same sum as nine
// filtered taps for less than half the texel reads.
float FilteredShadow(Texture2D map, SamplerComparisonState cmp, float2 uv, float reference)
{
    float width, height;
    map.GetDimensions(width, height);
    float2 size = float2(width, height);
    float2 texel = 1.0 / size;
    float2 centre = uv * size - 0.5;
    float2 base = floor(centre);
    float2 f = centre - base;
    // Texels base-1, base (first block) and base+1, base+2 (second block) along each axis.
    float2 lo = base * texel;
    float2 hi = (base + 2.0) * texel;
    float4 a = map.GatherCmp(cmp, float2(lo.x, lo.y), reference);
    float4 b = map.GatherCmp(cmp, float2(hi.x, lo.y), reference);
    float4 c = map.GatherCmp(cmp, float2(lo.x, hi.y), reference);
    float4 d = map.GatherCmp(cmp, float2(hi.x, hi.y), reference);
    // Gather order: x (left, far row), y (right, far row), z (right, near row), w (left, near row),
    // with the near row the lower texel index in v.
    float4 wx = float4(1.0 - f.x, 1.0, 1.0, f.x);
    float4 wy = float4(1.0 - f.y, 1.0, 1.0, f.y);
    float sum = wy.x * (a.w * wx.x + a.z * wx.y + b.w * wx.z + b.z * wx.w)
              + wy.y * (a.x * wx.x + a.y * wx.y + b.x * wx.z + b.y * wx.w)
              + wy.z * (c.w * wx.x + c.z * wx.y + d.w * wx.z + d.z * wx.w)
              + wy.w * (c.x * wx.x + c.y * wx.y + d.x * wx.z + d.y * wx.w);
    return sum / 9.0;
}

// An orthographic (directional) map. valid is 0 when the point lies outside the map's box, so
// the caller can take another cascade.
float SampleShadowOrtho(Texture2D map, SamplerComparisonState cmp, float4x4 lightWVP, float3 position,
                        float3 normal, float NdotL, out float valid)
{
    float width, height;
    map.GetDimensions(width, height);
    float texelWorld = ShadowTexelWorld(lightWVP, width);
    float3 column2 = float3(lightWVP[0][2], lightWVP[1][2], lightWVP[2][2]);
    float depthPerWorld = length(column2);
    float3 offsetPosition = position + normal * texelWorld * 1.5 * saturate(1.0 - NdotL * 0.5);
    float4 clip = mul(float4(offsetPosition, 1.0), lightWVP);
    float3 ndc = clip.xyz / clip.w;
    float2 uv = NdcToUV(ndc.xy);
    valid = all(uv > 0.0) && all(uv < 1.0) && ndc.z > 0.0 && ndc.z < 1.0 ? 1.0 : 0.0;
    float bias = depthPerWorld * texelWorld * (0.3 + 0.7 * min(TanFromCos(NdotL), 5.0));
    return FilteredShadow(map, cmp, uv, ndc.z - bias);
}

// A perspective (spot) map with near plane 1 and far plane farPlane along the light.
float SampleShadowPerspective(Texture2D map, SamplerComparisonState cmp, float4x4 lightWVP, float3 position,
                              float3 normal, float NdotL, float distanceAlong, float farPlane, float tanHalfAngle)
{
    float width, height;
    map.GetDimensions(width, height);
    float z = max(distanceAlong, 1.0);
    float texelWorld = 2.0 * z * tanHalfAngle / width;
    float3 offsetPosition = position + normal * texelWorld * 1.5 * saturate(1.0 - NdotL * 0.5);
    float4 clip = mul(float4(offsetPosition, 1.0), lightWVP);
    if (clip.w <= 1e-4) return 1.0;
    float3 ndc = clip.xyz / clip.w;
    float2 uv = NdcToUV(ndc.xy);
    // d(depth)/dz of the projection depth = f / (f - 1) x (1 - 1 / z).
    float depthPerWorld = farPlane / max(farPlane - 1.0, 1e-4) / (z * z);
    float bias = depthPerWorld * texelWorld * (0.3 + 0.7 * min(TanFromCos(NdotL), 5.0));
    return FilteredShadow(map, cmp, uv, ndc.z - bias);
}

#endif

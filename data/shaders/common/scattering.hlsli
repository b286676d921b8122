// The in-scattering march shared by the point and spot lights. Each light's medium fills its
// volume (sphere, or cone inside its far sphere) with extinction "density" per metre; the march
// runs at half resolution into the scattering target: rgb the light scattered towards the eye,
// alpha the optical depth of the medium in front of the surface (lightScattering.hlsl filters
// it and dims the lit image by exp(-alpha)).
#ifndef QUOLM_SCATTERING_HLSLI
#define QUOLM_SCATTERING_HLSLI

// A half-resolution pixel stands for the top-left texel of its 2 x 2 block of the full targets.
float4 FullResolutionPixel(float4 halfPosition)
{
    return float4(floor(halfPosition.xy) * 2.0 + 0.5, halfPosition.zw);
}

// 2 x 2 ordered jitter: any 2 x 2 block of half-resolution pixels holds the 4 offsets once, so
// the filter's footprint averages them into a march 4 times finer.
float ScatterJitter(float4 halfPosition)
{
    int2 p = int2(halfPosition.xy) & 1;
    float k = p.y == 0 ? (p.x == 0 ? 0.0 : 2.0) : (p.x == 0 ? 3.0 : 1.0);
    return (k + 0.5) / 4.0;
}

// Entry and exit distances along origin + t dir (unit) through the single cone of apex, axis
// (unit) and cosine of the half angle; empty when t1 <= t0.
float2 RayCone(float3 origin, float3 dir, float3 apex, float3 axis, float cosAngle)
{
    float3 co = origin - apex;
    float c2 = cosAngle * cosAngle;
    float dv = dot(dir, axis), cv = dot(co, axis);
    float a = dv * dv - c2;
    float b = dv * cv - c2 * dot(dir, co);
    float c = cv * cv - c2 * dot(co, co);
    const float kFar = 1e9;
    // The forward half-space dot(x - apex, axis) >= 0 along the ray.
    float2 ahead = abs(dv) < 1e-7 ? (cv >= 0.0 ? float2(-kFar, kFar) : float2(0.0, -1.0))
                                 : (dv > 0.0 ? float2(-cv / dv, kFar) : float2(-kFar, -cv / dv));
    float2 quad;
    if (abs(a) < 1e-7) {
        // Parallel to the surface: one crossing.
        float t = abs(b) > 1e-12 ? -c / (2.0 * b) : 0.0;
        quad = b > 0.0 ? float2(t, kFar) : float2(-kFar, t);
        if (abs(b) <= 1e-12) quad = c >= 0.0 ? float2(-kFar, kFar) : float2(0.0, -1.0);
    } else {
        float h = b * b - a * c;
        if (h < 0.0) return a > 0.0 ? float2(max(ahead.x, -kFar), min(ahead.y, kFar)) : float2(0.0, -1.0);
        h = sqrt(h);
        float t0 = (-b - h) / a, t1 = (-b + h) / a;
        float lo = min(t0, t1), hi = max(t0, t1);
        if (a < 0.0) {
            quad = float2(lo, hi);
        } else {
            // Both nappes: keep the part in the forward one.
            float2 left = float2(max(ahead.x, -kFar), min(ahead.y, lo));
            float2 right = float2(max(ahead.x, hi), min(ahead.y, kFar));
            return (left.y - left.x) > (right.y - right.x) ? left : right;
        }
    }
    return float2(max(quad.x, ahead.x), min(quad.y, ahead.y));
}

// One step of the march (Hillaire 2015): the light scattered over a stretch dt of extinction
// sigma with in-scattered radiance s (per unit of sigma), integrated exactly for constant s so
// that thick media conserve energy: s (1 - exp(-sigma dt)), then dimmed by what lies in front.
struct ScatterAccumulator
{
    float light;
    float transmittance;
};
ScatterAccumulator BeginScatter()
{
    ScatterAccumulator a;
    a.light = 0.0;
    a.transmittance = 1.0;
    return a;
}
void ScatterStep(inout ScatterAccumulator a, float s, float stepTransmittance)
{
    a.light += a.transmittance * s * (1.0 - stepTransmittance);
    a.transmittance *= stepTransmittance;
}

#endif

// Smooth reconstruction of a texture by the cubic B-spline in four bilinear taps (the weights of
// each axis' four texels folded pairwise into two taps). Unlike bilinear filtering, which is
// piecewise linear with a kink at every texel centre, the B-spline is twice continuously
// differentiable; it also blurs, by a variance of a third of a texel squared per axis.
#ifndef QUOLM_BSPLINE_HLSLI
#define QUOLM_BSPLINE_HLSLI

// One axis: the two tap positions (in texels, centres at n + 0.5) and their weights. `sharpness`
// 0 gives the B-spline, 1 plain linear interpolation; between, a blend of the two.
void BSplineTaps(float x, float sharpness, out float2 position, out float2 weight)
{
    float p = x - 0.5;
    float i = floor(p);
    float f = p - i;
    float f2 = f * f, f3 = f2 * f;
    float4 w = float4((1.0 - f) * (1.0 - f) * (1.0 - f), 4.0 - 6.0 * f2 + 3.0 * f3,
                      1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3, f3) / 6.0;
    w = lerp(w, float4(0.0, 1.0 - f, f, 0.0), sharpness);
    weight = float2(w.x + w.y, w.z + w.w);
    position = float2(i - 1.0 + w.y / max(weight.x, 1e-6), i + 1.0 + w.w / max(weight.y, 1e-6)) + 0.5;
}

// `limit` is the UV extent of the image from the texture's corner (1 when it fills the texture);
// taps stay inside it, which amounts to clamping at its edges.
float3 SampleBSpline(Texture2D t, SamplerState s, float2 uv, float2 sharpness, float2 limit)
{
    float w, h;
    t.GetDimensions(w, h);
    float2 size = float2(w, h);
    float2 px, wx, py, wy;
    BSplineTaps(uv.x * size.x, sharpness.x, px, wx);
    BSplineTaps(uv.y * size.y, sharpness.y, py, wy);
    float2 edge = max(limit * size - 0.5, 0.5);
    px = clamp(px, 0.5, edge.x);
    py = clamp(py, 0.5, edge.y);
    float3 c = t.SampleLevel(s, float2(px.x, py.x) / size, 0.0).rgb * (wx.x * wy.x);
    c += t.SampleLevel(s, float2(px.y, py.x) / size, 0.0).rgb * (wx.y * wy.x);
    c += t.SampleLevel(s, float2(px.x, py.y) / size, 0.0).rgb * (wx.x * wy.y);
    c += t.SampleLevel(s, float2(px.y, py.y) / size, 0.0).rgb * (wx.y * wy.y);
    return c;
}

#endif

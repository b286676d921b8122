// Loading progress bar, drawn by the player once per warmed-up operator.
// Entry points: VS (triangle strip of 4 vertices, no vertex buffer), PS.
// Reads: gProgress (0 to 1). Writes: the back buffer (RGBA8, straight colour, no blending).

cbuffer Progress : register(b0) {
    float gProgress;
};

struct VertexOut {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

VertexOut VS(uint id : SV_VertexID) {
    // Strip order: top-left, top-right, bottom-left, bottom-right.
    float2 corner = float2(id & 1, id >> 1);
    VertexOut o;
    o.position = float4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
    o.uv = corner;
    return o;
}

// Signed distance to a rounded box centred at the origin.
float RoundedBox(float2 p, float2 halfSize, float radius) {
    float2 q = abs(p) - halfSize + radius;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

float4 PS(VertexOut input) : SV_Target {
    float progress = saturate(gProgress);
    // Pixel units from the derivatives: the bar keeps its shape at any window size.
    float2 pixelsPerUv = 1.0 / max(abs(float2(ddx(input.uv.x), ddy(input.uv.y))), 1e-6);
    float2 p = (input.uv - 0.5) * pixelsPerUv;

    // Background: a dark vertical gradient with a soft vignette.
    float vignette = saturate(1.0 - dot(input.uv - 0.5, input.uv - 0.5) * 1.6);
    float3 color = lerp(float3(0.020, 0.022, 0.030), float3(0.055, 0.060, 0.080), 1.0 - input.uv.y) * (0.6 + 0.4 * vignette);

    float2 halfSize = float2(min(pixelsPerUv.x * 0.3, 420.0), max(pixelsPerUv.y * 0.008, 4.0));
    float radius = halfSize.y;
    float frame = RoundedBox(p, halfSize + 3.0, radius + 3.0);
    float track = RoundedBox(p, halfSize, radius);

    // Outline and empty track.
    float outline = saturate(1.0 - abs(frame + 1.5)) ;
    color = lerp(color, float3(0.16, 0.17, 0.21), outline);
    color = lerp(color, float3(0.035, 0.038, 0.050), saturate(0.5 - track));

    // The filled part: a warm-to-cool gradient along the bar with a highlight near its top edge.
    float fillEdge = -halfSize.x + 2.0 * halfSize.x * progress;
    float inFill = saturate(fillEdge - p.x + 0.5) * saturate(0.5 - track);
    float along = saturate((p.x + halfSize.x) / (2.0 * halfSize.x));
    float3 fill = lerp(float3(0.95, 0.45, 0.15), float3(0.25, 0.65, 1.00), along);
    float shine = 1.0 + 0.35 * saturate(1.0 - abs(p.y + halfSize.y * 0.45) / (halfSize.y * 0.5));
    color = lerp(color, fill * shine, inFill);

    // A soft glow around the leading edge while loading.
    float glowDistance = length(float2(max(p.x - fillEdge, 0.0), max(abs(p.y) - halfSize.y, 0.0)));
    float glow = exp(-glowDistance * 0.08) * step(p.x, fillEdge + 40.0) * (progress < 1.0 ? 1.0 : 0.0) * 0.25;
    color += fill * glow * (1.0 - inFill);

    return float4(saturate(color), 1.0);
}

// entries: ps:CocPS ps:GatherPS
// Depth of field: circle of confusion from depth, then a disc gather weighted by it.
cbuffer Dof : register(b0)
{
    float gFocusDistance;
    float gFocusRange;
    float gMaxRadius;
    float gNear;
    float gFar;
    float2 gTexelSize;
};

Texture2D<float> gDepth : register(t0);
Texture2D gColor : register(t1);
Texture2D<float> gCoc : register(t2);
SamplerState gLinear : register(s0);

static const float2 Disc[12] = {
    float2(1, 0), float2(0.866, 0.5), float2(0.5, 0.866), float2(0, 1), float2(-0.5, 0.866), float2(-0.866, 0.5),
    float2(-1, 0), float2(-0.866, -0.5), float2(-0.5, -0.866), float2(0, -1), float2(0.5, -0.866), float2(0.866, -0.5)};

float LinearDepth(float d) { return gNear * gFar / (gFar - d * (gFar - gNear)); }

float CocPS(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float z = LinearDepth(gDepth.Sample(gLinear, uv));
    return saturate(abs(z - gFocusDistance) / gFocusRange);
}

float4 GatherPS(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float centre = gCoc.Sample(gLinear, uv);
    float4 sum = gColor.Sample(gLinear, uv);
    float weight = 1;
    for (int ring = 1; ring <= 2; ++ring)
    {
        for (int k = 0; k < 12; ++k)
        {
            float2 offset = Disc[k] * ring * 0.5 * gMaxRadius * centre * gTexelSize;
            float coc = gCoc.SampleLevel(gLinear, uv + offset, 0);
            float w = saturate(coc * gMaxRadius - ring * 0.5 * gMaxRadius * centre + 1);
            sum += gColor.SampleLevel(gLinear, uv + offset, 0) * w;
            weight += w;
        }
    }
    return sum / weight;
}

// entries: vs:VSMain gs:GSMain ps:PSMain
// Point sprites expanded to camera-facing quads in the geometry shader.
cbuffer Camera : register(b0)
{
    float4x4 gView;
    float4x4 gProjection;
    float gSize;
};

Texture2D gSprite : register(t0);
SamplerState gLinear : register(s0);

struct VSOut { float4 viewPos : POSITION; float4 color : COLOR0; };
struct GSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 color : COLOR0; };

VSOut VSMain(float3 pos : POSITION, float4 color : COLOR0)
{
    VSOut o;
    o.viewPos = mul(float4(pos, 1), gView);
    o.color = color;
    return o;
}

static const float2 Corners[4] = { float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1) };

[maxvertexcount(4)]
void GSMain(point VSOut input[1], inout TriangleStream<GSOut> stream)
{
    for (int i = 0; i < 4; ++i)
    {
        GSOut o;
        float4 p = input[0].viewPos + float4(Corners[i] * gSize, 0, 0);
        o.pos = mul(p, gProjection);
        o.uv = Corners[i] * float2(0.5, -0.5) + 0.5;
        o.color = input[0].color;
        stream.Append(o);
    }
    stream.RestartStrip();
}

float4 PSMain(GSOut i) : SV_Target { return gSprite.Sample(gLinear, i.uv) * i.color; }

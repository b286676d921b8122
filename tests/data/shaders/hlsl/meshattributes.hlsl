// Draws a mesh in the 44-byte standard layout straight to clip space (x, y in 0..1 cover the
// target) and writes one of its attributes as colour: gShow 0 normal, 1 texture coordinate.
cbuffer Params : register(b0)
{
    float gShow;
};

struct VSIn
{
    float3 pos     : POSITION;
    float3 normal  : NORMAL;
    float3 tangent : TANGENT;
    float2 uv      : TEXCOORD0;
};

struct PSIn
{
    float4 pos   : SV_Position;
    float4 color : COLOR0;
};

PSIn mainVS(VSIn input)
{
    PSIn o;
    o.pos = float4(input.pos.xy * 2.0 - 1.0, 0.5, 1.0);
    o.color = gShow < 0.5 ? float4(input.normal * 0.5 + 0.5, 1.0) : float4(input.uv, 0.0, 1.0);
    return o;
}

float4 mainPS(PSIn input) : SV_Target0
{
    return input.color;
}

// Per-instance world matrix and colour from a second vertex stream.
struct VSIn
{
    float4 color    : COLOR0;
    float2 position : POSITION;
    float4 world0   : WORLD0;
    float4 world1   : WORLD1;
    float4 world2   : WORLD2;
    float4 world3   : WORLD3;
};

struct PSIn
{
    float4 pos   : SV_Position;
    float4 color : COLOR0;
};

PSIn mainVS(VSIn input)
{
    float4x4 world = float4x4(input.world0, input.world1, input.world2, input.world3);
    PSIn o;
    o.pos = mul(float4(input.position, 0.5, 1), transpose(world));
    o.color = input.color;
    return o;
}

float4 mainPS(PSIn input) : SV_Target0
{
    return input.color;
}

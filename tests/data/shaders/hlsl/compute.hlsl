// Doubles every element of a buffer and adds a constant; also writes a gradient image.
cbuffer Params : register(b0)
{
    uint  gCount;
    float gAdd;
};

StructuredBuffer<float4>   gInput  : register(t0);
RWStructuredBuffer<float4> gOutput : register(u0);
RWTexture2D<float4>        gImage  : register(u1);

[numthreads(8, 1, 1)]
void mainCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x < gCount)
        gOutput[id.x] = gInput[id.x] * 2 + gAdd;
    gImage[uint2(id.x % 4, id.x / 4)] = float4(id.x / 16.0, 0.5, 0, 1);
}

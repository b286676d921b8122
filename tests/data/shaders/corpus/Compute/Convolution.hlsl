// entries: cs:ConvolveCS
// Separable filter kernel applied in compute with a shared-memory tile and apron.
#define TILE 64
#define RADIUS 4

cbuffer Filter : register(b0)
{
    float4 gWeights[2];      // RADIUS + 1 weights packed in two vectors
    int2 gDirection;
    uint2 gSize;
};

Texture2D gInput : register(t0);
RWTexture2D<float4> gOutput : register(u0);

groupshared float4 gTile[TILE + 2 * RADIUS];

[numthreads(TILE, 1, 1)]
void ConvolveCS(uint3 group : SV_GroupID, uint index : SV_GroupIndex)
{
    float w[8] = (float[8])gWeights;
    int2 origin = gDirection.x ? int2(group.x * TILE, group.y) : int2(group.y, group.x * TILE);
    for (int k = index; k < TILE + 2 * RADIUS; k += TILE)
    {
        int2 p = clamp(origin + gDirection * (k - RADIUS), int2(0, 0), int2(gSize) - 1);
        gTile[k] = gInput.Load(int3(p, 0));
    }
    GroupMemoryBarrierWithGroupSync();
    float4 sum = gTile[index + RADIUS] * w[0];
    for (k = 1; k <= RADIUS; ++k) sum += (gTile[index + RADIUS - k] + gTile[index + RADIUS + k]) * w[k];
    int2 dst = origin + gDirection * (int)index;
    if (all(dst < int2(gSize))) gOutput[dst] = sum;
}

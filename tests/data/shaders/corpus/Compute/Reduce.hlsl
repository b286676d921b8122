// entries: cs:DepthMinMaxCS
// Min/max depth of 16x16 tiles (for tiled light culling), reduced in shared memory.
Texture2D<float> gDepth : register(t0);
RWTexture2D<float2> gTileMinMax : register(u0);

groupshared float2 gMinMax[256];

[numthreads(16, 16, 1)]
void DepthMinMaxCS(uint3 id : SV_DispatchThreadID, uint3 groupId : SV_GroupID, uint index : SV_GroupIndex)
{
    uint width, height;
    gDepth.GetDimensions(width, height);
    float depth = (id.x < width && id.y < height) ? gDepth.Load(int3(id.xy, 0)) : 1.0;
    gMinMax[index] = depth < 1.0 ? float2(depth, depth) : float2(1.0, 0.0);
    GroupMemoryBarrierWithGroupSync();

    [unroll] for (uint s = 128; s > 0; s >>= 1)
    {
        if (index < s)
        {
            float2 other = gMinMax[index + s];
            gMinMax[index] = float2(min(gMinMax[index].x, other.x), max(gMinMax[index].y, other.y));
        }
        GroupMemoryBarrierWithGroupSync();
    }
    if (index == 0) gTileMinMax[groupId.xy] = gMinMax[0];
}

// "ssao": screen-space ambient occlusion (entries VS, PS, PSDownsampleDepth), loaded by the post-process manager for
// the SSAO operator. The classic normal-oriented hemisphere estimator: around the view-space
// point of each pixel, 14 fixed offset vectors (cube corners and face centres of varying length,
// gOffsets) are reflected by a per-pixel random vector from the 4 x 4 noise texture, flipped into
// the hemisphere of the normal and scaled by gOcclusionRadius; each offset point is projected
// (gProj), the surface depth there read back, and the visible surface point occludes by its angle
// to the normal, by a depth falloff between gOcclusionFadeStart and gOcclusionFadeEnd and by a
// range check that reaches zero at gOcclusionRadius from the point; gaps below gSurfaceEpsilon
// count as the same surface. Ambient access is raised to gOcclusionPower.
// Reads t0 the G-buffer normal target (world normal, linear view depth in w; linear clamp) and t1
// the noise (linear, wrap); gFrustumCorner gives the view ray, gView turns world normals into view
// space. Writes the access (1 open, 0 closed) into red. Run at half resolution, t0 is the half
// normal-depth target PSDownsampleDepth writes.
// PSDownsampleDepth reads t0 the G-buffer normal target over the region (gScreenSize pixels) and
// writes, from the half target's corner, one texel of each 2 x 2 block, on a rotated grid
// (common/ssaoHalf.hlsli) so both sides of a silhouette keep real surfaces at half resolution: an average
// would be a surface between them that is not there. With gHalfResolution set, PS reads that
// target and puts each texel's depth on the view ray of the pixel it came from.
#include "common/post.hlsli"
#include "common/gbuffer.hlsli"
#include "common/depth.hlsli"
#include "common/ssaoHalf.hlsli"

cbuffer SsaoParameters : register(b0)
{
    float4   gFrustumCorner;
    float4   gOffsets[14];
    float4x4 gProj;
    float4x4 gView;
    float2   gScreenSize;
    float    gOcclusionFadeEnd;
    float    gOcclusionFadeStart;
    float    gOcclusionRadius;
    float    gSurfaceEpsilon;
    float    gOcclusionPower;
    float2   gRegionScale;
    float2   gRegionOffset;
    float    gHalfResolution;
};

Texture2D gNormalDepth : register(t0);
Texture2D gNoise : register(t1);
SamplerState gNormalSampler : register(s0);
SamplerState gNoiseSampler : register(s1);

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

// The depth fade alone lets a surface metres in front of p (any silhouette in front of a wall)
// occlude it. The range check (McGuire et al., Alchemy/SAO) keeps full weight within the radius
// and falls linearly to zero at twice it: the surface found along the view ray through a sample
// lies beyond the sample itself on faces seen at a grazing angle, and a cut at one radius would
// lose most of a crease.
float Occlusion(float distZ, float distance)
{
    if (distZ <= gSurfaceEpsilon) return 0.0;
    float fadeLength = max(gOcclusionFadeEnd - gOcclusionFadeStart, 1e-4);
    float fade = saturate((gOcclusionFadeEnd - distZ) / fadeLength);
    float reach = distance / max(gOcclusionRadius, 1e-4);
    float range = saturate(2.0 - reach);
    return fade * range;
}

float3 ViewRay(float2 regionUV)
{
    return float3(UVToNdc(regionUV) * gFrustumCorner.xy, gFrustumCorner.z);
}

// The summed occlusion of the 14 offsets turned by one random vector.
float Occlusion14(float3 p, float3 n, float3 random, bool halfTexels)
{
    float2 size;
    gNormalDepth.GetDimensions(size.x, size.y);
    float occlusion = 0.0;
    [unroll] for (int k = 0; k < 14; ++k)
    {
        float3 offset = reflect(gOffsets[k].xyz, random);
        float flip = dot(offset, n) < 0.0 ? -1.0 : 1.0;
        float3 q = p + flip * gOcclusionRadius * offset;
        float4 clip = mul(float4(q, 1.0), gProj);
        if (clip.w <= 1e-5) continue;
        float2 uv = NdcToUV(clip.xy / clip.w);
        // Texel centres only: a filtered depth across a silhouette is a surface that is not there.
        float2 texel = floor(SourceUV(uv, gRegionScale, gRegionOffset) * size);
        float4 there = gNormalDepth.SampleLevel(gNormalSampler, (texel + 0.5) / size, 0.0);
        if (GBufferIsEmpty(there) || there.w <= 0.0) continue;
        // A half texel's depth belongs to its own pixel's ray, up to a pixel and a half from q's.
        float3 r = halfTexels ? ViewRay((HalfTexelPixel(int2(texel), gScreenSize) + 0.5) / gScreenSize) * (there.w / gFrustumCorner.z)
                        : q * (there.w / q.z);
        float distZ = p.z - r.z;
        float3 toR = r - p;
        float len = length(toR);
        if (len < 1e-5) continue;
        float dp = max(dot(n, toR / len), 0.0);
        occlusion += dp * Occlusion(distZ, len);
    }
    return occlusion;
}

float3 NoiseAt(float2 position)
{
    float3 random = gNoise.SampleLevel(gNoiseSampler, position / 4.0, 0.0).rgb * 2.0 - 1.0;
    return dot(random, random) < 1e-4 ? float3(0.0, 0.0, 1.0) : normalize(random);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float4 centre = gNormalDepth.SampleLevel(gNormalSampler, SourceUV(i.uv, gRegionScale, gRegionOffset), 0.0);
    if (GBufferIsEmpty(centre) || centre.w <= 0.0)
        return float4(1.0, 1.0, 1.0, 1.0);
    bool halfTexels = gHalfResolution > 0.0;
    float2 centreUV = halfTexels ? (HalfTexelPixel(int2(floor(i.position.xy)), gScreenSize) + 0.5) / gScreenSize : i.uv;
    float3 p = ViewRay(centreUV) * (centre.w / gFrustumCorner.z);
    float3 n = normalize(mul(float4(ReadGBufferNormal(centre), 0.0), gView).xyz + 1e-6);
    // A half texel stands for four pixels: it takes two turns of the offsets, the second from
    // the noise two texels along the diagonal, so the half blur's narrow kernel meets half of the
    // sixteen turns within a texel's neighbours.
    float occlusion = Occlusion14(p, n, NoiseAt(i.position.xy), halfTexels);
    float count = 14.0;
    if (halfTexels)
    {
        occlusion += Occlusion14(p, n, NoiseAt(i.position.xy + 2.0), halfTexels);
        count = 28.0;
    }
    float access = saturate(1.0 - occlusion / count);
    return float4(pow(access, max(gOcclusionPower, 0.0)).xxx, 1.0);
}

float4 PSDownsampleDepth(PostPixelIn i) : SV_Target0
{
    float2 size;
    gNormalDepth.GetDimensions(size.x, size.y);
    float2 uv = SourceUV((HalfTexelPixel(int2(floor(i.position.xy)), gScreenSize) + 0.5) / gScreenSize, gRegionScale, gRegionOffset);
    return gNormalDepth.Load(int3(clamp(floor(uv * size), 0.0, size - 1.0), 0));
}

// "ssr": screen-space reflections (entries VS, PS, PSHiZReduce, PSHiZTrace, PSUpsample), loaded by
// the SSR operator (default path data/shaders/ssr.hlsl).
// PS traces the reflected view ray of every pixel in screen space with the DDA of McGuire and Mara
// (2014): the ray's end points are projected once and stepped in pixels (gStride, up to gMaxSteps,
// jittered by interleaved gradient noise within one stride), with 1/w and z/w interpolated so each
// step knows the ray's depth span, and a hit where that span meets the surface depth within
// gZThickness. Strides shrink for distant pixels (gStrideZCutoff).
// The half-resolution path traces the same rays hierarchically: PSHiZReduce builds a pyramid of
// the view depth's minimum and maximum (r, g) over 2 x 2 cells, level 1 from the G-buffer and each
// further level from the one below, into the rectangles gLevels (corner xy, size zw) of one
// texture; it writes two targets alike, the pyramid and a scratch copy the next level reads.
// PSHiZTrace traces one pixel of each 2 x 2 block (common/ssaoHalf.hlsli's rotated grid): it steps
// from cell to cell of the pyramid, climbing a level after a cell the ray passes in front of or
// far behind and descending where its depth span meets the cell's, up to kHiZIterations cells;
// the full-resolution G-buffer is the finest level, where the hit test is PS's. Its reach is PS's
// (gMaxSteps strides), so is the fade near its end. It writes the hit's colour and the ray's own
// confidence (screen edges, reach), untraced pixels (zero weight whatever the ray found) writing
// none, and into three more targets the traced pixel's G-buffer texels (normal, albedo,
// material): the guides of the reflection blur, which runs on the half-resolution targets.
// PSUpsample brings the blurred trace to full resolution: of the four half texels around a pixel,
// those on the pixel's own surface (near its tangent plane, normals alike) are blended bilinearly,
// else the one nearest in depth is taken; the pixel's own Fresnel and fades weigh it as PS does,
// and it is blended over the image right there (the composite below, in one pass).
// The reflection is weighted by Schlick's Fresnel for the view angle, F0 = lerp(the G-buffer's
// dielectric F0, albedo, metalness), times a confidence that fades near the screen edges, for
// rays turning towards the camera, near the end of the step budget and for very rough surfaces.
// The composite blends with source alpha, so the result is lit * (1 - a) + colour * a with
// a = confidence * max(F) and colour = hit * F / max(F): the Fresnel-weighted reflection is added
// and the lit colour gives up the same share, which stands in for the image-based specular the
// reflection replaces where it is trusted (the environment cube is not bound here) and keeps a
// dark dielectric floor from turning into a mirror.
// Reads t0 the lit image, t1 the G-buffer normal target (world normal, view depth in w), t2 the
// material target (roughness r, metalness g, dielectric F0 b), t3 albedo, t4 the pyramid (or the
// scratch level PSHiZReduce reads), t5 the blurred half-resolution trace and t6 its normal guide
// (PSUpsample); gProj the camera projection, gInvView the inverse view, gRegionSize the region in
// pixels. PS writes the reflection colour as above, alpha = its weight; PSUpsample the image with
// the reflection blended over it, the image's alpha kept.
#include "common/post.hlsli"
#include "common/gbuffer.hlsli"
#include "common/depth.hlsli"
#include "common/brdf.hlsli"
#include "common/noise.hlsli"
#include "common/ssaoHalf.hlsli"

static const int kMaxHiZLevels = 6;

cbuffer SsrParameters : register(b0)
{
    float4x4 gProj;
    float4x4 gInvView;
    float2   gRegionScale;
    float2   gRegionOffset;
    float2   gRegionSize;
    float    gStrideZCutoff;
    float    gZThickness;
    float    gStride;
    float    gMaxSteps;
    float    gLevelCount;  // pyramid levels above full resolution
    float    gLevel;       // the level PSHiZReduce writes
    float4   gLevels[kMaxHiZLevels];  // level k + 1: corner (xy) and size (zw) in the pyramid
};

Texture2D gImage : register(t0);
Texture2D gNormal : register(t1);
Texture2D gMaterial : register(t2);
Texture2D gAlbedo : register(t3);
Texture2D gPyramid : register(t4);
Texture2D gHalfTrace : register(t5);
Texture2D gHalfNormal : register(t6);
SamplerState gImageSampler : register(s0);
SamplerState gNormalSampler : register(s1);
SamplerState gMaterialSampler : register(s2);
SamplerState gAlbedoSampler : register(s3);

static const int kStepLimit = 256;
static const int kHiZIterations = 128;
static const float kEmptyDepth = 65504.0;
// Of a pixel's view depth, how far a half texel may lie off its tangent plane and still count as
// the same surface in the upsample.
static const float kSameSurface = 0.03;

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

// pixel counts from the region's corner, so a pixel's centre is at +0.5 (as Project returns).
float4 NormalDepthAt(float2 pixel)
{
    float2 uv = (floor(pixel) + 0.5) / gRegionSize;
    return gNormal.SampleLevel(gNormalSampler, SourceUV(uv, gRegionScale, gRegionOffset), 0.0);
}

// Pixel position (region pixels) and 1/w of a view-space point.
float3 Project(float3 p)
{
    float4 clip = mul(float4(p, 1.0), gProj);
    float k = 1.0 / clip.w;
    float2 uv = NdcToUV(clip.xy * k);
    return float3(uv * gRegionSize, k);
}

// The view ray through a region UV at unit depth, from the projection's scale terms.
float3 ViewRayAt(float2 regionUV)
{
    float2 ndc = UVToNdc(regionUV);
    return float3(ndc.x / gProj[0][0], ndc.y / gProj[1][1], 1.0);
}

// What a pixel's reflection depends on before any ray is traced.
struct ReflectingSurface
{
    float3 origin;  // view space
    float3 normal;  // view space
    float3 dir;     // the reflected ray, view space
    float4 material;
    float fade;     // rays towards the camera and rough lobes fade; 0: no reflection at all
};

// From the pixel's G-buffer normal and material texels; false where nothing is drawn.
bool SurfaceFrom(float2 regionUV, float4 nd, float4 material, out ReflectingSurface surface)
{
    surface.origin = ViewRayAt(regionUV) * nd.w;
    surface.material = material;
    surface.normal = normalize(mul((float3x3)gInvView, nd.xyz) + 1e-6);
    surface.dir = normalize(reflect(normalize(surface.origin), surface.normal));
    // Rays towards the camera leave the visible depth range quickly and find wrong surfaces.
    float towardsCamera = saturate(surface.dir.z * 4.0 + 1.0);
    // Rough lobes are wider than the blur can follow: there the image lighting takes over.
    float glossy = 1.0 - smoothstep(0.5, 0.85, surface.material.r);
    surface.fade = towardsCamera * glossy;
    return !(GBufferIsEmpty(nd) || nd.w <= 0.0);
}

bool SurfaceAt(float2 regionUV, out ReflectingSurface surface)
{
    float2 uv = SourceUV(regionUV, gRegionScale, gRegionOffset);
    return SurfaceFrom(regionUV, gNormal.SampleLevel(gNormalSampler, uv, 0.0),
                       gMaterial.SampleLevel(gMaterialSampler, uv, 0.0), surface);
}

// The ray's far end: 200 units out, or short of the near plane for rays towards the camera.
float3 RayEnd(ReflectingSurface surface)
{
    float nearPlane = -gProj[3][2] / max(gProj[2][2], 1e-6);
    float rayLength = 200.0;
    if (surface.dir.z < 0.0) rayLength = min(rayLength, (nearPlane - surface.origin.z) / surface.dir.z * 0.99);
    return surface.origin + surface.dir * rayLength;
}

// Screen edges fade the reflection, as does the end of the step budget (used: 0 to 1).
float RayConfidence(float2 hitPixel, float used)
{
    float2 hitUV = (floor(hitPixel) + 0.5) / gRegionSize;
    float2 edge = saturate(min(hitUV, 1.0 - hitUV) * 10.0);
    return edge.x * edge.y * saturate((1.0 - used) * 4.0);
}

float3 ColourAt(float2 hitPixel)
{
    float2 hitUV = (floor(hitPixel) + 0.5) / gRegionSize;
    return gImage.SampleLevel(gImageSampler, SourceUV(hitUV, gRegionScale, gRegionOffset), 0.0).rgb;
}

// The reflected colour weighted by the surface's Fresnel, see the top of the file.
float4 WeightedReflection(ReflectingSurface surface, float2 regionUV, float3 colour, float confidence)
{
    float2 uv = SourceUV(regionUV, gRegionScale, gRegionOffset);
    float3 albedo = max(gAlbedo.SampleLevel(gAlbedoSampler, uv, 0.0).rgb, 0.0);
    float3 f0 = lerp(saturate(surface.material.b).xxx, saturate(albedo), saturate(surface.material.g));
    float cosTheta = saturate(dot(-normalize(surface.origin), surface.normal));
    float3 fresnel = FresnelSchlick(f0, cosTheta);
    float strength = max(max(fresnel.r, fresnel.g), max(fresnel.b, 1e-4));
    return SafeColor(float4(colour * (fresnel / strength), saturate(confidence * surface.fade * strength)));
}

// The pixel step budget of a ray from a view depth, in pixels along its major axis.
float Reach(float viewDepth)
{
    return max(gStride, 1.0) * lerp(1.0, 0.5, saturate(viewDepth * gStrideZCutoff)) *
           clamp(gMaxSteps, 0.0, float(kStepLimit));
}

float4 PS(PostPixelIn i) : SV_Target0
{
    ReflectingSurface surface;
    // Zero weight whatever the ray found: no march.
    if (!SurfaceAt(i.uv, surface) || surface.fade <= 0.0)
        return float4(0.0, 0.0, 0.0, 0.0);
    float3 origin = surface.origin, dir = surface.dir;
    // The facing test below reads world normals: dot(M n, d) == dot(n, d M), so the ray's
    // direction turns into world space once rather than every sample's normal on every step.
    float3 worldDir = mul(dir, (float3x3)gInvView);

    float3 endPoint = RayEnd(surface);
    float3 h0 = Project(origin);
    float3 h1 = Project(endPoint);
    float2 p0 = h0.xy, p1 = h1.xy;
    float k0 = h0.z, k1 = h1.z;
    float3 q0 = origin * k0, q1 = endPoint * k1;
    float2 delta = p1 - p0;
    if (dot(delta, delta) < 1e-4) delta = float2(0.01, 0.0);
    bool permute = abs(delta.x) < abs(delta.y);
    if (permute) { delta = delta.yx; p0 = p0.yx; p1 = p1.yx; }
    float stepDir = sign(delta.x);
    float invdx = stepDir / delta.x;
    float3 dQ = (q1 - q0) * invdx;
    float dk = (k1 - k0) * invdx;
    float2 dP = float2(stepDir, delta.y * invdx);
    float stride = max(gStride, 1.0) * lerp(1.0, 0.5, saturate(origin.z * gStrideZCutoff));
    dP *= stride; dQ *= stride; dk *= stride;
    float jitter = InterleavedGradientNoise(i.position.xy);
    float2 P = p0 + dP * jitter;
    float3 Q = q0 + dQ * jitter;
    float k = k0 + dk * jitter;

    float prevZ = origin.z;
    float2 hitPixel = float2(-1.0, -1.0);
    float steps = 0.0;
    int maxSteps = int(clamp(gMaxSteps, 0.0, float(kStepLimit)));
    float end = p1.x * stepDir;
    [loop] for (int s = 0; s < kStepLimit; ++s)
    {
        if (s >= maxSteps || P.x * stepDir > end) break;
        P += dP; Q += dQ; k += dk;
        float rayZMin = prevZ;
        float rayZMax = (Q.z + dQ.z * 0.5) / (k + dk * 0.5);
        prevZ = rayZMax;
        if (rayZMin > rayZMax) { float t = rayZMin; rayZMin = rayZMax; rayZMax = t; }
        float2 pixel = permute ? P.yx : P;
        if (any(pixel < 0.0) || any(pixel >= gRegionSize)) break;
        float4 there = NormalDepthAt(pixel);
        steps = float(s);
        if (GBufferIsEmpty(there)) continue;
        // A surface seen from behind is one the ray grazes along (its own silhouette), not a hit.
        if (rayZMax >= there.w && rayZMin <= there.w + gZThickness && dot(there.xyz, worldDir) < 0.0)
        {
            hitPixel = pixel;
            break;
        }
    }
    if (hitPixel.x < 0.0)
        return float4(0.0, 0.0, 0.0, 0.0);
    float confidence = RayConfidence(hitPixel, steps / max(float(maxSteps), 1.0));
    return WeightedReflection(surface, i.uv, ColourAt(hitPixel), confidence);
}

struct PyramidOut
{
    float4 pyramid : SV_Target0;
    float4 scratch : SV_Target1;
};

// Drawn over one level's rectangle: the nearest and farthest view depth of the 2 x 2 cells below
// (full-resolution pixels for level 1). Nothing drawn counts as infinitely far for the nearest
// and as absent for the farthest, so a cell of sky is (kEmptyDepth, 0) and never met.
PyramidOut PSHiZReduce(PostPixelIn i)
{
    int level = int(gLevel + 0.5);
    float4 rect = gLevels[level - 1];
    float2 cell = floor(i.position.xy) - rect.xy;
    float nearest = kEmptyDepth, farthest = 0.0;
    [unroll] for (int k = 0; k < 4; ++k)
    {
        float2 child = cell * 2.0 + float2(k & 1, k >> 1);
        if (level == 1)
        {
            if (any(child >= gRegionSize)) continue;
            float4 nd = NormalDepthAt(child);
            if (GBufferIsEmpty(nd)) continue;
            nearest = min(nearest, nd.w);
            farthest = max(farthest, nd.w);
        }
        else
        {
            float4 below = gLevels[level - 2];
            if (any(child >= below.zw)) continue;
            float2 d = gPyramid.Load(int3(below.xy + child, 0)).rg;
            nearest = min(nearest, d.x);
            farthest = max(farthest, d.y);
        }
    }
    PyramidOut o;
    o.pyramid = float4(nearest, farthest, 0.0, 0.0);
    o.scratch = o.pyramid;
    return o;
}

// The hit's colour and the ray's confidence (0: no hit).
float4 HiZTrace(ReflectingSurface surface)
{
    float3 worldDir = mul(surface.dir, (float3x3)gInvView);
    float3 h0 = Project(surface.origin);
    float3 h1 = Project(RayEnd(surface));
    // The ray in region pixels, P0 + D t for t in [0, 1], with 1/z = k0 + dk t.
    float2 P0 = h0.xy, D = h1.xy - h0.xy;
    float k0 = h0.z, dk = h1.z - h0.z;
    if (dot(D, D) < 1e-4) D = float2(0.01, 0.0);
    float major = max(abs(D.x), abs(D.y));
    float reachT = Reach(surface.origin.z) / major;
    float endT = min(1.0, reachT);
    // Cell boundaries cross at (boundary - P0) / D; an axis along which the ray barely moves never
    // does (its crossing is pushed far beyond the ray's end).
    bool2 still = abs(D) < 1e-4;
    float2 invD = float2(still.x ? 0.0 : 1.0 / D.x, still.y ? 0.0 : 1.0 / D.y);
    float2 never = float2(still.x ? 1e30 : 0.0, still.y ? 1e30 : 0.0);
    float2 ahead = step(0.0, D);
    float nudge = 0.01 / major;  // a hundredth of a pixel past a boundary
    int levels = int(gLevelCount + 0.5);

    // The origin's own pixel is left first, as PS's first step leaves it; as there, the first
    // pixel's span reaches back to the origin, so a surface the ray meets within its own pixel
    // (a floor's reflection of the wall it meets) is found in the next.
    float2 leave = (floor(P0) + ahead - P0) * invD + never;
    float t = min(leave.x, leave.y) + nudge;
    float spanFrom = 0.0;
    int level = 0;
    float hitT = -1.0;
    [loop] for (int s = 0; s < kHiZIterations; ++s)
    {
        if (t > endT) break;
        float2 P = P0 + D * t;
        if (any(P < 0.0) || any(P >= gRegionSize)) break;
        float size = exp2(float(level));
        float2 cell = floor(P / size);
        float2 exits = ((cell + ahead) * size - P0) * invD + never;
        float exitT = min(exits.x, exits.y);
        float zA = 1.0 / (k0 + dk * min(t, spanFrom)), zB = 1.0 / (k0 + dk * min(exitT, endT));
        spanFrom = 1e30;
        float zNear = min(zA, zB), zFar = max(zA, zB);
        if (level == 0)
        {
            float4 there = NormalDepthAt(P);
            if (!GBufferIsEmpty(there) && zFar >= there.w && zNear <= there.w + gZThickness &&
                dot(there.xyz, worldDir) < 0.0)
            {
                hitT = t;
                break;
            }
            t = exitT + nudge;
            level = min(1, levels);
            continue;
        }
        float2 range = gPyramid.Load(int3(gLevels[level - 1].xy + cell, 0)).rg;
        if (zFar < range.x || zNear > range.y + gZThickness)
        {
            // In front of everything in the cell, or behind all of it by more than the thickness.
            t = exitT + nudge;
            level = min(level + 1, levels);
        }
        else
        {
            // Nothing in the cell is met before the ray reaches its nearest depth.
            if (zA < range.x && dk < 0.0) t = max(t, (1.0 / range.x - k0) / dk);
            level -= 1;
        }
    }
    if (hitT < 0.0)
        return float4(0.0, 0.0, 0.0, 0.0);
    float2 hitPixel = P0 + D * hitT;
    return SafeColor(float4(ColourAt(hitPixel), RayConfidence(hitPixel, hitT / reachT)));
}

struct HalfTraceOut
{
    float4 trace : SV_Target0;
    float4 normalDepth : SV_Target1;
    float4 albedo : SV_Target2;
    float4 material : SV_Target3;
};

// Drawn over the half-resolution targets: texel t traces the pixel HalfTexelPixel(t) and keeps
// its G-buffer texels as the half-resolution blur's and the upsample's guides.
HalfTraceOut PSHiZTrace(PostPixelIn i)
{
    float2 pixel = HalfTexelPixel(int2(floor(i.position.xy)), gRegionSize);
    float2 regionUV = (pixel + 0.5) / gRegionSize;
    float2 uv = SourceUV(regionUV, gRegionScale, gRegionOffset);
    HalfTraceOut o;
    o.normalDepth = gNormal.SampleLevel(gNormalSampler, uv, 0.0);
    o.albedo = gAlbedo.SampleLevel(gAlbedoSampler, uv, 0.0);
    o.material = gMaterial.SampleLevel(gMaterialSampler, uv, 0.0);
    o.trace = float4(0.0, 0.0, 0.0, 0.0);
    ReflectingSurface surface;
    if (SurfaceFrom(regionUV, o.normalDepth, o.material, surface) && surface.fade > 0.0)
        o.trace = HiZTrace(surface);
    return o;
}

// Full resolution over the region: the image with the reflection blended over it, the reflection
// brought up from the half-resolution trace (blurred) by its guides.
float4 PSUpsample(PostPixelIn i) : SV_Target0
{
    float4 lit = gImage.SampleLevel(gImageSampler, SourceUV(i.uv, gRegionScale, gRegionOffset), 0.0);
    ReflectingSurface surface;
    if (!SurfaceAt(i.uv, surface) || surface.fade <= 0.0)
        return SafeColor(lit);
    float depth = surface.origin.z;
    float3 worldNormal = mul(surface.normal, (float3x3)gInvView);
    // Half texel k stands for pixels 2k and 2k + 1 of the region, its block centred on 2k + 1.
    float2 halfSize = ceil(gRegionSize * 0.5);
    float2 at = i.uv * gRegionSize * 0.5 - 0.5;
    float2 base = floor(at);
    float2 f = at - base;
    float4 sum = 0.0, nearest = 0.0;
    float total = 0.0, nearestGap = 1e30;
    [unroll] for (int k = 0; k < 4; ++k)
    {
        int2 corner = int2(k & 1, k >> 1);
        int2 texel = int2(clamp(base + float2(corner), 0.0, halfSize - 1.0));
        float4 nd = gHalfNormal.Load(int3(texel, 0));
        if (GBufferIsEmpty(nd) || nd.w <= 0.0) continue;
        float4 traced = gHalfTrace.Load(int3(texel, 0));
        if (abs(nd.w - depth) < nearestGap) { nearestGap = abs(nd.w - depth); nearest = traced; }
        float3 q = ViewRayAt((HalfTexelPixel(texel, gRegionSize) + 0.5) / gRegionSize) * nd.w;
        float gap = abs(dot(surface.normal, surface.origin - q)) / depth;
        float2 bilinear = lerp(1.0 - f, f, float2(corner));
        float facing = saturate(dot(nd.xyz, worldNormal));
        float w = bilinear.x * bilinear.y * saturate(1.0 - gap / kSameSurface) * facing * facing;
        sum += float4(traced.rgb * traced.a, traced.a) * w;
        total += w;
    }
    // Colours by their confidence, so misses dim the reflection and do not darken its colour.
    float4 traced = total > 1e-4 ? float4(sum.rgb / max(sum.a, 1e-6), sum.a / total) : nearest;
    float4 reflection = WeightedReflection(surface, i.uv, traced.rgb, traced.a);
    return SafeColor(float4(lerp(lit.rgb, reflection.rgb, reflection.a), lit.a));
}

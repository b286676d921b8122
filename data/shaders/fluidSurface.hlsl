// "fluidSurface" (FluidSurface): the particles of the fluids under the operator drawn as one liquid
// surface over the lit image, in three steps.
// - VSSplat, GSSplat, PSSplat: each particle as a sphere of radius gRadius. Target 0 (R32F, min
//   blending) takes the sphere's front view depth, so the nearest wins; target 1 (R32F, added)
//   the length of the view ray inside the sphere. Reads the particle buffer (vertex t3) and the
//   scene's depth target (pixel t0): spheres behind the scene are dropped and chords end at it.
// - VSFull, PSSmooth: one direction (gDirection) of a separable bilateral filter of the depth
//   (t0, weights fall off with the depth difference, so separate sheets do not merge) and a
//   Gaussian of the thickness (t1), over gSmoothing metres at the pixel's depth.
// - VSFull, PSComposite: normals from the smoothed depth (t0) and thickness (t1) shade the surface
//   over the region of the image: the scene behind (t2, a copy of the image) refracted along the
//   normal and absorbed by Beer-Lambert over the thickness, a Schlick reflection (F0 0.02) of the
//   environment cube the lighting used (t5; gEnvironmentState.x is 1 when there is one) and the
//   highlight of one directional light. Writes the surface's depth.
// Pixels without fluid hold kNoFluid in the depth targets.
#include "common/depth.hlsli"
#include "sph/sph.hlsli"

static const float kNoFluid = 1e20;

cbuffer FluidSurfaceParameters : register(b0)
{
    float4x4 gWorldView;
    float4x4 gProj;
    float4x4 gCameraToWorld;
    float4 gAbsorption;      // per metre, linear RGB
    float4 gScatterColor;    // light the liquid scatters back where it is thick
    float4 gLightDirection;  // towards the light, world space; w 1 when there is a light
    float4 gLightColor;
    float4 gEnvironmentState;
    float2 gFluidSize;       // pixels of the intermediate targets
    float2 gSceneOrigin;     // the region's top-left in the scene's targets, pixels
    float2 gSceneSize;       // the region's size, pixels
    float2 gImageSize;       // the image's size, pixels
    float2 gDirection;       // smoothing direction in pixels
    float gRadius;
    float gSmoothing;
    float gRefraction;
};

StructuredBuffer<FluidParticle> gParticles : register(t3);
Texture2D<float> gDepth : register(t0);
Texture2D<float> gThickness : register(t1);
Texture2D gScene : register(t2);
SamplerState gSceneSampler : register(s2);
TextureCube gEnvironment : register(t5);
SamplerState gEnvironmentSampler : register(s5);

// ---- splatting

struct SplatVertex
{
    float4 viewCentre : TEXCOORD0;  // w: 1 drawn, 0 skipped
};

struct SplatPixel
{
    float4 position : SV_Position;
    float3 sphere   : TEXCOORD0;  // xy: -1..1 across the sphere, z: the centre's view depth
};

SplatVertex VSSplat(uint id : SV_VertexID)
{
    FluidParticle p = gParticles[id];
    bool drawn = FluidFinite(p);
    SplatVertex o;
    o.viewCentre = float4(mul(float4(drawn ? p.position.xyz : float3(0.0, 0.0, 0.0), 1.0), gWorldView).xyz, drawn ? 1.0 : 0.0);
    return o;
}

[maxvertexcount(4)]
void GSSplat(point SplatVertex input[1], inout TriangleStream<SplatPixel> stream)
{
    if (input[0].viewCentre.w < 0.5 || !(gRadius > 0.0) || input[0].viewCentre.z - gRadius <= 0.0)
        return;
    const float2 corners[4] = {float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1)};
    [unroll] for (int k = 0; k < 4; ++k)
    {
        SplatPixel o;
        float3 view = input[0].viewCentre.xyz + float3(corners[k] * gRadius, 0.0);
        o.position = mul(float4(view, 1.0), gProj);
        o.sphere = float3(corners[k], input[0].viewCentre.z);
        stream.Append(o);
    }
}

struct SplatOutput
{
    float depth     : SV_Target0;
    float thickness : SV_Target1;
};

SplatOutput PSSplat(SplatPixel i)
{
    float r2 = dot(i.sphere.xy, i.sphere.xy);
    if (r2 >= 1.0)
        discard;
    float half_ = sqrt(1.0 - r2) * gRadius;
    float front = i.sphere.z - half_;
    float2 uv = i.position.xy / gFluidSize;
    int2 scenePixel = int2(gSceneOrigin + min(floor(uv * gSceneSize), gSceneSize - 1.0));
    float sceneZ = LinearViewDepth(gDepth.Load(int3(scenePixel, 0)), gProj);
    if (front >= sceneZ)
        discard;
    SplatOutput o;
    o.depth = max(front, 0.0);
    o.thickness = max(min(2.0 * half_, sceneZ - front), 0.0);
    return o;
}

// ---- full-screen steps

struct FullPixel
{
    float4 position : SV_Position;
};

FullPixel VSFull(uint id : SV_VertexID)
{
    FullPixel o;
    o.position = float4(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0, 0.0, 1.0);
    return o;
}

float FluidDepthAt(int2 p)
{
    if (any(p < 0) || any(p >= int2(gFluidSize)))
        return kNoFluid;
    return gDepth.Load(int3(p, 0));
}

// Pixels per metre at view depth z across the fluid targets.
float PixelsPerMetre(float z)
{
    return gProj[1][1] * 0.5 * gFluidSize.y / max(z, 1e-4);
}

struct SmoothOutput
{
    float depth     : SV_Target0;
    float thickness : SV_Target1;
};

SmoothOutput PSSmooth(FullPixel i)
{
    static const int kTaps = 12;
    int2 p = int2(i.position.xy);
    SmoothOutput o;
    o.depth = gDepth.Load(int3(p, 0));
    o.thickness = gThickness.Load(int3(p, 0));
    if (o.depth >= kNoFluid)
        return o;
    // The filter's reach follows the depth: the same liquid is smoothed alike near and far.
    float reach = clamp(gSmoothing * PixelsPerMetre(o.depth), 0.0, 48.0);
    if (reach < 0.5)
        return o;
    float step = reach / float(kTaps);
    float sigma = max(reach * 0.5, 0.5);
    float rangeSigma = max(gRadius * 2.0, 1e-4);
    float depthSum = 0.0, depthWeight = 0.0, thicknessSum = 0.0, thicknessWeight = 0.0;
    [loop] for (int k = -kTaps; k <= kTaps; ++k)
    {
        float offset = float(k) * step;
        int2 q = p + int2(round(gDirection * offset));
        float spatial = exp(-offset * offset / (2.0 * sigma * sigma));
        bool inside = all(q >= 0) && all(q < int2(gFluidSize));
        float z = inside ? gDepth.Load(int3(q, 0)) : kNoFluid;
        float t = inside ? gThickness.Load(int3(q, 0)) : 0.0;
        thicknessSum += spatial * t;
        thicknessWeight += spatial;
        if (z >= kNoFluid)
            continue;
        float dz = (z - o.depth) / rangeSigma;
        float w = spatial * exp(-0.5 * dz * dz);
        depthSum += w * z;
        depthWeight += w;
    }
    o.depth = depthWeight > 0.0 ? depthSum / depthWeight : o.depth;
    o.thickness = thicknessWeight > 0.0 ? thicknessSum / thicknessWeight : o.thickness;
    return o;
}

float3 FluidViewPosition(int2 p, float z)
{
    float2 ndc = UVToNdc((float2(p) + 0.5) / gFluidSize);
    return float3((ndc.x - gProj[2][0]) * z / gProj[0][0], (ndc.y - gProj[2][1]) * z / gProj[1][1], z);
}

// Of the two one-sided differences towards neighbours along axis, the one with the smaller depth
// step: a neighbour across a silhouette would tilt the normal towards the background.
float3 SurfaceDerivative(int2 p, float3 centre, int2 axis)
{
    float zAfter = FluidDepthAt(p + axis), zBefore = FluidDepthAt(p - axis);
    float3 after = FluidViewPosition(p + axis, zAfter) - centre;
    float3 before = centre - FluidViewPosition(p - axis, zBefore);
    bool useAfter = zAfter < kNoFluid && (zBefore >= kNoFluid || abs(after.z) <= abs(before.z));
    if (zAfter >= kNoFluid && zBefore >= kNoFluid)
        return float3(axis.x, -axis.y, 0.0);
    return useAfter ? after : before;
}

float Schlick(float cosine)
{
    float m = 1.0 - saturate(cosine);
    return 0.02 + 0.98 * m * m * m * m * m;
}

struct CompositeOutput
{
    float4 color : SV_Target0;
    float depth  : SV_Depth;
};

CompositeOutput PSComposite(FullPixel i)
{
    float2 regionUV = (i.position.xy - gSceneOrigin) / gSceneSize;
    int2 p = int2(min(floor(regionUV * gFluidSize), gFluidSize - 1.0));
    float z = FluidDepthAt(p);
    if (z >= kNoFluid)
        discard;
    float thickness = max(gThickness.Load(int3(p, 0)), 0.0);
    float3 centre = FluidViewPosition(p, z);
    float3 dx = SurfaceDerivative(p, centre, int2(1, 0));
    float3 dy = SurfaceDerivative(p, centre, int2(0, 1));
    // Pixel rows run down while view y runs up: x cross (down) faces the camera.
    float3 n = cross(dx, dy);
    n = dot(n, n) > 1e-20 ? normalize(n) : float3(0.0, 0.0, -1.0);
    n = n.z > 0.0 ? -n : n;
    float3 v = normalize(-centre);

    float3x3 toWorld = (float3x3)gCameraToWorld;
    float3 worldNormal = normalize(mul(n, toWorld));
    float3 worldView = normalize(mul(v, toWorld));
    float3 reflected = reflect(-worldView, worldNormal);
    float3 sky, ambient;
    if (gEnvironmentState.x > 0.5)
    {
        uint w, h, levels;
        gEnvironment.GetDimensions(0, w, h, levels);
        sky = max(gEnvironment.SampleLevel(gEnvironmentSampler, reflected, 0.0).rgb, 0.0);
        ambient = max(gEnvironment.SampleLevel(gEnvironmentSampler, worldNormal, float(levels) - 1.0).rgb, 0.0);
    }
    else
    {
        sky = lerp(float3(0.02, 0.02, 0.025), float3(0.25, 0.3, 0.4), saturate(reflected.y * 0.5 + 0.5));
        ambient = float3(0.1, 0.11, 0.13);
    }

    // The scene behind, seen through the bent surface: the thicker the liquid, the further off.
    float2 bend = n.xy * float2(1.0, -1.0) * gRefraction * min(thickness, 1.0);
    float2 behindUV = saturate(regionUV + bend);
    float3 behind = max(gScene.SampleLevel(gSceneSampler, (gSceneOrigin + behindUV * gSceneSize) / gImageSize, 0.0).rgb, 0.0);
    float3 transmittance = exp(-max(gAbsorption.rgb, 0.0) * thickness);
    float3 body = behind * transmittance + gScatterColor.rgb * ambient * (1.0 - transmittance);

    float fresnel = Schlick(dot(n, v));
    float3 color = lerp(body, sky, fresnel);
    if (gLightDirection.w > 0.5)
    {
        float3 l = normalize(gLightDirection.xyz);
        float3 h = normalize(l + worldView);
        float nh = saturate(dot(worldNormal, h));
        const float shininess = 800.0;
        float highlight = (shininess + 2.0) / 6.2832 * pow(max(nh, 1e-4), shininess) * saturate(dot(worldNormal, l));
        color += gLightColor.rgb * highlight * Schlick(dot(l, h));
    }

    CompositeOutput o;
    o.color = float4(max(color, 0.0), 1.0);
    float4 clip = mul(float4(centre, 1.0), gProj);
    o.depth = saturate(clip.z / max(clip.w, 1e-6));
    return o;
}

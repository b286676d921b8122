// Glass for the "Transparency" operator (entries VS, PS): a solid slab seen through its front
// faces, refracting the opaque image behind it and reflecting the environment.
// Material: Specular is the surface's F0 and sets the index of refraction through Schlick's
// relation (F0 0.04 gives 1.5); Metalness, which glass never is, is the slab's thickness in metres
// along its normal (0: a thin sheet that tints without bending); Color is the transmittance of one
// thickness at normal incidence, its alpha the share of the pixel that is glass; Roughness blurs
// the reflection; Emissive adds light.
// Inputs from the pass (constant buffer 1): t5 the environment cube the chain was lit with
// (gEnvironmentState.x 1 when bound); t6 the image under the pass and t7 a copy of the opaque
// depth (gSceneState.x 1 when bound), with the region-to-texture UV mappings gSceneUV and
// gDepthUV (scale xy, offset zw); gSunDirection / gSunColor the chain's first directional light
// (w 1 when there is one) for a specular highlight.
// Outputs: target 0 the glass's colour with alpha = coverage, target 1 untouched (alpha 0).
#include "common/gbuffer_mesh.hlsli"
#include "common/brdf.hlsli"

cbuffer GlassParameters : register(b1)
{
    float4 gEnvironmentState;
    float4 gSceneState;
    float4 gSceneUV;
    float4 gDepthUV;
    float4 gSunDirection;
    float4 gSunColor;
};

TextureCube gEnvironment : register(t5);
SamplerState gEnvironmentSampler : register(s5);
Texture2D gScene : register(t6);
SamplerState gSceneSampler : register(s6);
Texture2D gSceneDepth : register(t7);
SamplerState gSceneDepthSampler : register(s7);

struct GlassOutput
{
    float4 color  : SV_Target0;
    float4 normal : SV_Target1;
};

MeshPixelIn VS(MeshVertexIn v)
{
    return TransformMeshVertex(v, v.position, v.normal);
}

float OpaqueViewDepth(float2 regionUV)
{
    float depth = gSceneDepth.SampleLevel(gSceneDepthSampler, regionUV * gDepthUV.xy + gDepthUV.zw, 0.0).r;
    return LinearViewDepth(depth, gProj);
}

float2 ProjectToRegionUV(float3 viewPoint)
{
    float4 clip = mul(float4(viewPoint, 1.0), gProj);
    return NdcToUV(clip.xy / max(clip.w, 1e-6));
}

// Where the eye ray through the slab meets the opaque surface behind, for that surface at view
// depth behind: the ray bends at the front face, leaves the back face parallel to where it came
// from (a slab's faces are parallel), and runs on to the surface; if the surface is closer than
// the back face the bent ray ends on it inside the glass.
float3 RefractedHit(float3 entry, float3 incident, float3 bent, float pathLength, float behind)
{
    float3 exitPoint = entry + bent * pathLength;
    if (exitPoint.z >= behind) return entry + bent * max(behind - entry.z, 0.0) / max(bent.z, 1e-4);
    return exitPoint + incident * (behind - exitPoint.z) / max(incident.z, 1e-4);
}

GlassOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    GBufferSurface s = MeshSurface(i, frontFace);
    float3 n = s.normal;
    float3 viewDir = normalize(mul(-normalize(i.viewPosition + float3(0.0, 0.0, 1e-6)), transpose((float3x3)gView)));
    float NdotV = saturate(dot(n, viewDir));
    float f0 = clamp(s.specular, 1e-4, 0.5);
    float3 F = FresnelSchlick(f0.xxx, NdotV);

    float3 reflected;
    if (gEnvironmentState.x > 0.5)
    {
        float width, height, levels;
        gEnvironment.GetDimensions(0, width, height, levels);
        float3 r = 2.0 * dot(n, viewDir) * n - viewDir;
        reflected = max(gEnvironment.SampleLevel(gEnvironmentSampler, r, saturate(s.roughness) * max(levels - 1.0, 0.0)).rgb, 0.0);
    }
    else
    {
        reflected = float3(0.55, 0.65, 0.8);
    }

    // Snell's law in view space, with the index Schlick's F0 implies: sqrt(F0) = (n - 1) / (n + 1).
    float root = sqrt(f0);
    float eta = (1.0 - root) / (1.0 + root);
    float3 entry = i.viewPosition;
    float3 incident = normalize(entry + float3(0.0, 0.0, 1e-6));
    float3 viewNormal = normalize(mul(n, (float3x3)gView));
    if (dot(viewNormal, incident) > 0.0) viewNormal = -viewNormal;
    float3 bent = refract(incident, viewNormal, eta);
    float cosBent = max(-dot(bent, viewNormal), 1e-3);
    float thickness = max(s.metalness, 0.0);
    float pathLength = thickness / cosBent;

    float3 transmitted = float3(0.0, 0.0, 0.0);
    if (gSceneState.x > 0.5)
    {
        float2 straightUV = ProjectToRegionUV(entry);
        float2 uv = straightUV;
        if (thickness > 0.0)
        {
            // Two steps: the depth behind the straight ray places the first guess, the depth
            // found there the second; a guess landing on something in front of the glass falls
            // back to the straight view, which cannot show the glass's own foreground.
            float behind = OpaqueViewDepth(straightUV);
            for (int step = 0; step < 2; ++step)
            {
                float2 guess = saturate(ProjectToRegionUV(RefractedHit(entry, incident, bent, pathLength, behind)));
                float there = OpaqueViewDepth(guess);
                if (there <= entry.z) break;
                uv = guess;
                behind = there;
            }
        }
        float3 background = max(gScene.SampleLevel(gSceneSampler, uv * gSceneUV.xy + gSceneUV.zw, 0.0).rgb, 0.0);
        // Beer-Lambert: the colour is one thickness's transmittance, a slanted path crosses more.
        float3 tint = pow(saturate(s.albedo), 1.0 / cosBent);
        transmitted = background * tint;
    }

    float3 color = transmitted * (1.0 - F) + F * reflected + s.emissive;
    if (gSunColor.w > 0.5)
    {
        GBufferSurface mirror = s;
        mirror.albedo = float3(0.0, 0.0, 0.0);
        mirror.metalness = 0.0;
        mirror.specular = f0;
        color += PunctualReflectance(mirror, n, viewDir, -normalize(gSunDirection.xyz)) * gSunColor.rgb;
    }

    GlassOutput o;
    o.color = float4(max(color, 0.0), saturate(s.coverage));
    o.normal = float4(0.0, 0.0, 0.0, 0.0);
    return o;
}

// Default shader of the "Transparency" operator (entries VS, PS): transparent meshes drawn
// forward over the opaque image, depth-tested against the opaque depth, alpha-blended
// (source alpha, inverse source alpha) into the operator's intermediate image.
// Inputs: the mesh per-draw constants and material textures of common/gbuffer_mesh.hlsli.
// Outputs: target 0 the lit colour with the material's alpha (base colour a x albedo a);
// target 1 (the G-buffer normal target) with alpha 0, so blending leaves it as it was.
// Shading: the ambient and a view-dependent Schlick reflection of the environment cube the
// chain's lighting used (t5, its mip m of M prefiltered for roughness m / (M - 1); constant buffer
// 1: gEnvironmentState.x is 1 when there is one, else a fixed sky and ground stand in), and the
// emission; no light list reaches forward passes.
#include "common/gbuffer_mesh.hlsli"
#include "common/brdf.hlsli"

cbuffer TransparencyParameters : register(b1)
{
    float4 gEnvironmentState;
};

TextureCube gEnvironment : register(t5);
SamplerState gEnvironmentSampler : register(s5);

struct TransparentOutput
{
    float4 color  : SV_Target0;
    float4 normal : SV_Target1;
};

MeshPixelIn VS(MeshVertexIn v)
{
    return TransformMeshVertex(v, v.position, v.normal);
}

TransparentOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    GBufferSurface s = MeshSurface(i, frontFace);
    float3 n = s.normal;
    // The eye looks along +Z in view space; back to world space as the normal was.
    float3 viewDir = normalize(mul(-normalize(i.viewPosition + float3(0.0, 0.0, 1e-6)), transpose((float3x3)gView)));
    float NdotV = saturate(dot(n, viewDir));
    float3 ambient, reflected;
    if (gEnvironmentState.x > 0.5)
    {
        float width, height, levels;
        gEnvironment.GetDimensions(0, width, height, levels);
        float lastLevel = max(levels - 1.0, 0.0);
        float3 r = 2.0 * dot(n, viewDir) * n - viewDir;
        // The roughest level is a wide lobe around n: close to the cosine-weighted irradiance / pi.
        ambient = max(gEnvironment.SampleLevel(gEnvironmentSampler, n, lastLevel).rgb, 0.0);
        reflected = max(gEnvironment.SampleLevel(gEnvironmentSampler, r, saturate(s.roughness) * lastLevel).rgb, 0.0);
    }
    else
    {
        float3 sky = float3(0.55, 0.65, 0.8);
        float3 ground = float3(0.25, 0.22, 0.2);
        ambient = lerp(ground, sky, n.y * 0.5 + 0.5);
        reflected = sky;
    }
    float3 f = FresnelSchlick(GBufferF0(s), NdotV);
    float3 color = GBufferDiffuseColor(s) * ambient * (1.0 - f) + f * reflected + s.emissive;
    float alpha = saturate(s.coverage);
    // Reflection stays visible on a clear surface, as on glass.
    alpha = saturate(alpha + (1.0 - alpha) * dot(f, float3(0.3333, 0.3333, 0.3333)));

    TransparentOutput o;
    o.color = float4(max(color, 0.0), alpha);
    o.normal = float4(0.0, 0.0, 0.0, 0.0);
    return o;
}

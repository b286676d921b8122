cbuffer Tess : register(b0)
{
    float4x4 gWorldViewProj;
    float    gTessFactor;
    float    gDisplacement;
};

Texture2D    gHeight : register(t0);
SamplerState gSampler : register(s0);

struct VSOut { float3 pos : POSITION; float2 uv : TEXCOORD0; };
struct HSConst { float edges[3] : SV_TessFactor; float inside : SV_InsideTessFactor; };
struct DSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };

VSOut mainVS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VSOut o;
    o.pos = pos;
    o.uv = uv;
    return o;
}

HSConst PatchConstants(InputPatch<VSOut, 3> patch)
{
    HSConst c;
    c.edges[0] = c.edges[1] = c.edges[2] = gTessFactor;
    c.inside = gTessFactor;
    return c;
}

[domain("tri")]
[partitioning("fractional_odd")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("PatchConstants")]
VSOut mainHS(InputPatch<VSOut, 3> patch, uint i : SV_OutputControlPointID)
{
    return patch[i];
}

[domain("tri")]
DSOut mainDS(HSConst c, float3 bary : SV_DomainLocation, const OutputPatch<VSOut, 3> patch)
{
    DSOut o;
    float3 pos = patch[0].pos * bary.x + patch[1].pos * bary.y + patch[2].pos * bary.z;
    o.uv = patch[0].uv * bary.x + patch[1].uv * bary.y + patch[2].uv * bary.z;
    pos.y += gHeight.SampleLevel(gSampler, o.uv, 0).r * gDisplacement;
    o.pos = mul(float4(pos, 1), gWorldViewProj);
    return o;
}

float4 mainPS(DSOut input) : SV_Target
{
    return float4(input.uv, 0, 1);
}

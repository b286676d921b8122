// entries: vs:VSMain hs:HSMain ds:DSMain ps:PSMain
// Grass blades as isolines: each patch is a root with a direction, tessellated into curved lines.
cbuffer Grass : register(b0)
{
    float4x4 gViewProj;
    float gDensity;
    float gSegments;
    float gBladeHeight;
    float gWind;
};

struct Root { float4 posDir : POSITION; };
struct PatchTess { float edges[2] : SV_TessFactor; };
struct DSOut { float4 pos : SV_Position; float height : TEXCOORD0; };

Root VSMain(Root r) { return r; }

PatchTess PatchConstants(InputPatch<Root, 1> p)
{
    PatchTess t;
    t.edges[0] = gDensity;   // lines per patch
    t.edges[1] = gSegments;  // segments per line
    return t;
}

[domain("isoline")]
[partitioning("integer")]
[outputtopology("line")]
[outputcontrolpoints(1)]
[patchconstantfunc("PatchConstants")]
Root HSMain(InputPatch<Root, 1> p, uint i : SV_OutputControlPointID) { return p[i]; }

[domain("isoline")]
DSOut DSMain(PatchTess t, float2 uv : SV_DomainLocation, const OutputPatch<Root, 1> p)
{
    float angle = p[0].posDir.w + uv.y * 6.2831853;
    float3 base = p[0].posDir.xyz + float3(cos(angle), 0, sin(angle)) * uv.y * 0.5;
    float h = uv.x * gBladeHeight;
    float3 pos = base + float3(gWind * uv.x * uv.x, h, 0);
    DSOut o;
    o.pos = mul(float4(pos, 1), gViewProj);
    o.height = uv.x;
    return o;
}

float4 PSMain(DSOut i) : SV_Target { return float4(lerp(float3(0.1, 0.3, 0.05), float3(0.5, 0.8, 0.2), i.height), 1); }

// entries: vs:VSMain hs:HSMain ds:DSMain ps:PSMain
// Curved PN triangles: cubic Bezier positions and quadratic normals from the vertex normals.
#include "..\Shared\Common.h"

cbuffer Frame : register(b0) { FrameConstants gFrame; };
cbuffer Tess : register(b1) { float gTessFactor; float3 gPad; };

struct VS_OUT { float3 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; };
struct HS_CONST
{
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
    float3 b210 : POSITION3; float3 b120 : POSITION4; float3 b021 : POSITION5;
    float3 b012 : POSITION6; float3 b102 : POSITION7; float3 b201 : POSITION8;
    float3 b111 : CENTER;
    float3 n110 : NORMAL3; float3 n011 : NORMAL4; float3 n101 : NORMAL5;
};
struct DS_OUT { float4 pos : SV_Position; float3 normal : NORMAL; float2 uv : TEXCOORD0; };

VS_OUT VSMain(float3 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = pos;
    o.normal = normalize(normal);
    o.uv = uv;
    return o;
}

float3 EdgePoint(float3 pi, float3 pj, float3 ni) { return (2 * pi + pj - dot(pj - pi, ni) * ni) / 3; }
float3 EdgeNormal(float3 pi, float3 pj, float3 ni, float3 nj)
{
    float3 d = pj - pi;
    float v = 2 * dot(d, ni + nj) / dot(d, d);
    return normalize(ni + nj - v * d);
}

HS_CONST PatchConstants(InputPatch<VS_OUT, 3> p)
{
    HS_CONST c;
    c.edges[0] = c.edges[1] = c.edges[2] = gTessFactor;
    c.inside = gTessFactor;
    c.b210 = EdgePoint(p[0].pos, p[1].pos, p[0].normal);
    c.b120 = EdgePoint(p[1].pos, p[0].pos, p[1].normal);
    c.b021 = EdgePoint(p[1].pos, p[2].pos, p[1].normal);
    c.b012 = EdgePoint(p[2].pos, p[1].pos, p[2].normal);
    c.b102 = EdgePoint(p[2].pos, p[0].pos, p[2].normal);
    c.b201 = EdgePoint(p[0].pos, p[2].pos, p[0].normal);
    float3 e = (c.b210 + c.b120 + c.b021 + c.b012 + c.b102 + c.b201) / 6;
    float3 v = (p[0].pos + p[1].pos + p[2].pos) / 3;
    c.b111 = e + (e - v) / 2;
    c.n110 = EdgeNormal(p[0].pos, p[1].pos, p[0].normal, p[1].normal);
    c.n011 = EdgeNormal(p[1].pos, p[2].pos, p[1].normal, p[2].normal);
    c.n101 = EdgeNormal(p[2].pos, p[0].pos, p[2].normal, p[0].normal);
    return c;
}

[domain("tri")]
[partitioning("fractional_odd")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("PatchConstants")]
[maxtessfactor(15.0)]
VS_OUT HSMain(InputPatch<VS_OUT, 3> p, uint i : SV_OutputControlPointID)
{
    return p[i];
}

[domain("tri")]
DS_OUT DSMain(HS_CONST c, float3 b : SV_DomainLocation, const OutputPatch<VS_OUT, 3> p)
{
    float u = b.x, v = b.y, w = b.z;
    float3 pos = p[0].pos * w * w * w + p[1].pos * u * u * u + p[2].pos * v * v * v +
                 c.b210 * 3 * w * w * u + c.b120 * 3 * w * u * u + c.b201 * 3 * w * w * v +
                 c.b021 * 3 * u * u * v + c.b102 * 3 * w * v * v + c.b012 * 3 * u * v * v +
                 c.b111 * 6 * w * u * v;
    float3 n = p[0].normal * w * w + p[1].normal * u * u + p[2].normal * v * v +
               c.n110 * w * u + c.n011 * u * v + c.n101 * w * v;
    DS_OUT o;
    o.pos = mul(float4(pos, 1), gFrame.viewProj);
    o.normal = normalize(n);
    o.uv = p[0].uv * w + p[1].uv * u + p[2].uv * v;
    return o;
}

float4 PSMain(DS_OUT i) : SV_Target
{
    float3 l = normalize(float3(0.3, 1, 0.2));
    return float4(saturate(dot(normalize(i.normal), l)) * float3(0.8, 0.8, 0.8) + 0.1, 1);
}

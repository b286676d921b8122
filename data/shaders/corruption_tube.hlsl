// Example shader for "Corruption" (entries VS, GS, PS): a tube along the cubic Bezier curve
// gPoint1, gControlPoint1, gControlPoint2, gPoint2, whose radius runs from gStartRadius through
// gMiddleRadius to gEndRadius (gRadiusPower shapes the change) and ripples with time. Point i of
// gPointCount becomes the ring band from curve parameter i / n to (i + 1) / n of the first
// gEndPointOffset of the curve.
// Inputs: constant buffer 0 as "gbuffer"; constant buffer 1 with the values above and gTime.
// Drawn as a point list without vertex buffers.
// Output: the five G-buffer targets through common/gbuffer.hlsli.
#include "common/gbuffer_mesh.hlsli"

cbuffer CorruptionParameters : register(b1)
{
    float3 gPoint1;
    float3 gControlPoint1;
    float3 gPoint2;
    float3 gControlPoint2;
    float  gPointCount;
    float  gStartRadius;
    float  gEndRadius;
    float  gMiddleRadius;
    float  gRadiusPower;
    float  gEndPointOffset;
    float  gTime;
};

struct BandIn
{
    float s0 : TEXCOORD0;
    float s1 : TEXCOORD1;
};

BandIn VS(uint id : SV_VertexID)
{
    float n = max(gPointCount, 1.0);
    BandIn o;
    o.s0 = (float)id / n * gEndPointOffset;
    o.s1 = (float)(id + 1) / n * gEndPointOffset;
    return o;
}

float3 Curve(float s)
{
    float r = 1.0 - s;
    return r * r * r * gPoint1 + 3.0 * r * r * s * gControlPoint1 + 3.0 * r * s * s * gControlPoint2 + s * s * s * gPoint2;
}

float3 CurveTangent(float s)
{
    float r = 1.0 - s;
    float3 d = 3.0 * r * r * (gControlPoint1 - gPoint1) + 6.0 * r * s * (gControlPoint2 - gControlPoint1)
             + 3.0 * s * s * (gPoint2 - gControlPoint2);
    float len = length(d);
    return len > 1e-6 ? d / len : float3(1.0, 0.0, 0.0);
}

float Radius(float s, float angle)
{
    float edge = s < 0.5 ? gStartRadius : gEndRadius;
    float k = pow(saturate(abs(2.0 * s - 1.0)), max(gRadiusPower, 1e-3));
    float r = lerp(gMiddleRadius, edge, k);
    return r * (1.0 + 0.15 * sin(angle * 5.0 + s * 40.0 + gTime * 3.0));
}

static const int kSegments = 8;

[maxvertexcount(18)]
void GS(point BandIn input[1], inout TriangleStream<MeshPixelIn> stream)
{
    [unroll] for (int k = 0; k <= kSegments; ++k)
    {
        float angle = 6.2831853 * k / kSegments;
        [unroll] for (int e = 0; e < 2; ++e)
        {
            float s = e == 0 ? input[0].s0 : input[0].s1;
            float3 t = CurveTangent(s);
            float3 up = abs(t.y) > 0.99 ? float3(1.0, 0.0, 0.0) : float3(0.0, 1.0, 0.0);
            float3 b1 = normalize(cross(up, t));
            float3 b2 = cross(t, b1);
            float3 radial = cos(angle) * b1 + sin(angle) * b2;
            MeshVertexIn v;
            v.position = Curve(s) + radial * Radius(s, angle);
            v.normal = radial;
            v.tangent = t;
            v.uv = float2(s, (float)k / kSegments);
            stream.Append(TransformMeshVertex(v, v.position, v.normal));
        }
    }
    stream.RestartStrip();
}

GBufferOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    return PackGBuffer(MeshSurface(i, frontFace));
}

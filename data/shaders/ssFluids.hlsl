// "ssFluids": the screen-space fluid of the SSFluids operator, a stable-fluids solver (Stam 1999)
// on a gDIM x gDIM grid (compute entries, 16 x 16 threads, 32 x 32 groups for 512):
//   addForces   t0 G-buffer velocity (region UV units), t1 mask, t2 current image; u0 velocity,
//               u1 dye: the velocity gains the surfaces' motion x gForce under the mask, and the
//               dye moves towards the image under the mask and wherever the fluid is still; both
//               are rates over gDt.
//   advect      t0 velocity, t1 the field; u0 the field carried back along the velocity
//               (semi-Lagrangian, bilinear, clamped at the walls).
//   diffuse     t0 velocity of the step's start, t1 current estimate; u0 next Jacobi estimate of
//               the implicit viscosity (gViscosity) step.
//   divergence  t0 velocity; u0 its divergence (the pressure is solved in "fluidPressure").
//   project     t0 pressure, t1 velocity; u0 velocity minus the pressure gradient.
// Grid units: a cell is 1, the grid spans the region; gDt is the fixed step in seconds.
cbuffer FluidParameters : register(b0)
{
    float2 gRegionScale;
    float2 gRegionOffset;
    float4 gRegion;
    float  gDIM;
    float  gDIMLog2;
    float  gDt;
    float  gViscosity;
    float  gForce;
    float  gInfluence;
    float  gMaskConnected;
};

Texture2D<float4> gIn0 : register(t0);
Texture2D<float4> gIn1 : register(t1);
Texture2D<float4> gIn2 : register(t2);
SamplerState gLinear : register(s0);
SamplerState gLinear1 : register(s1);
SamplerState gLinear2 : register(s2);
RWTexture2D<float4> gOut0 : register(u0);
// addForces reads the velocity it adds to, so it names the grid's format.
[[vk::image_format("rg32f")]] RWTexture2D<float2> gVelocity : register(u0);
RWTexture2D<float4> gOut1 : register(u1);

static const float kForceRate = 250.0;     // per second
static const float kInjectionRate = 10.0;  // per second, under a white mask at full influence
static const float kRestSpeed = 1.0 / 128.0;  // of the grid per second: slower counts as still

// Every entry writes a grid to u0: its size is the grid's, so the projection needs no parameters.
uint Dim()
{
    uint w, h;
    gOut0.GetDimensions(w, h);
    return w;
}

float4 Cell(Texture2D<float4> t, int2 p)
{
    int d = int(Dim()) - 1;
    return t.Load(int3(clamp(p, int2(0, 0), int2(d, d)), 0));
}

float2 GridUV(uint2 id)
{
    return (float2(id) + 0.5) / gDIM;
}

[numthreads(16, 16, 1)]
void addForces(uint3 id : SV_DispatchThreadID)
{
    uint w, h;
    gVelocity.GetDimensions(w, h);
    if (id.x >= w || id.y >= h) return;
    float2 uv = GridUV(id.xy) * gRegionScale + gRegionOffset;
    float mask = gMaskConnected > 0.5 ? saturate(dot(gIn1.SampleLevel(gLinear1, uv, 0.0).rgb, 1.0 / 3.0)) : 0.0;
    float2 surface = gIn0.SampleLevel(gLinear, uv, 0.0).xy * gDIM;  // cells per frame-ish
    // The force is an acceleration, so the stirring after a given time does not depend on the step
    // rate; at the default 250 steps per second a step adds the surfaces' motion once.
    float2 v = gVelocity[id.xy];
    v += surface * gForce * mask * (kForceRate * gDt);
    gVelocity[id.xy] = v;
    // The dye relaxes towards the current image: under the mask, so what is stirred in is the
    // picture of now, and wherever the fluid is still, so the picture outside the stirring follows
    // the input instead of freezing. The stillness term falls steeply with speed (fourth power) so
    // the dye the fluid is carrying keeps its trail. Rates, not per-step fractions, keep the
    // result independent of the step rate.
    float restSpeed = gDIM * kRestSpeed;
    float slowness = restSpeed * restSpeed / max(dot(v, v), 1e-12 * restSpeed * restSpeed);
    float rate = kInjectionRate * (mask * max(gInfluence, 0.0) + min(slowness * slowness, 1e6));
    float4 dye = gOut1[id.xy];
    float4 image = gIn2.SampleLevel(gLinear2, uv, 0.0);
    gOut1[id.xy] = lerp(dye, image, 1.0 - exp(-rate * gDt));
}

[numthreads(16, 16, 1)]
void advect(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= Dim() || id.y >= Dim()) return;
    float2 v = gIn0.Load(int3(id.xy, 0)).xy;
    float2 back = clamp(float2(id.xy) + 0.5 - v * gDt, 0.5, gDIM - 0.5);
    gOut0[id.xy] = gIn1.SampleLevel(gLinear1, back / gDIM, 0.0);
}

[numthreads(16, 16, 1)]
void diffuse(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= Dim() || id.y >= Dim()) return;
    int2 p = int2(id.xy);
    float alpha = max(gViscosity, 0.0) * gDt;
    float4 sum = Cell(gIn1, p + int2(1, 0)) + Cell(gIn1, p - int2(1, 0)) + Cell(gIn1, p + int2(0, 1)) +
                 Cell(gIn1, p - int2(0, 1));
    gOut0[id.xy] = (Cell(gIn0, p) + alpha * sum) / (1.0 + 4.0 * alpha);
}

[numthreads(16, 16, 1)]
void divergence(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= Dim() || id.y >= Dim()) return;
    int2 p = int2(id.xy);
    int d = int(Dim()) - 1;
    // Walls: the normal velocity is zero outside the grid.
    float r = p.x < d ? Cell(gIn0, p + int2(1, 0)).x : -Cell(gIn0, p).x;
    float l = p.x > 0 ? Cell(gIn0, p - int2(1, 0)).x : -Cell(gIn0, p).x;
    float t = p.y < d ? Cell(gIn0, p + int2(0, 1)).y : -Cell(gIn0, p).y;
    float b = p.y > 0 ? Cell(gIn0, p - int2(0, 1)).y : -Cell(gIn0, p).y;
    gOut0[id.xy] = float4(0.5 * (r - l + t - b), 0.0, 0.0, 0.0);
}

[numthreads(16, 16, 1)]
void project(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= Dim() || id.y >= Dim()) return;
    int2 p = int2(id.xy);
    float2 gradient = 0.5 * float2(Cell(gIn0, p + int2(1, 0)).x - Cell(gIn0, p - int2(1, 0)).x,
                                   Cell(gIn0, p + int2(0, 1)).x - Cell(gIn0, p - int2(0, 1)).x);
    float4 v = Cell(gIn1, p);
    gOut0[id.xy] = float4(v.xy - gradient, 0.0, 0.0);
}

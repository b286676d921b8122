// "fluidPressure": the screen-space fluid's pressure by multigrid V-cycles on cell-centred grids,
// each level half the side of the one above (compute entries, 16 x 16 threads). Every level
// solves the same equation in its own cells:
//   sum of the neighbours inside the grid - their count x cell = right-hand side
// (walls: the pressure does not change across them), so a coarse level needs no scaling of its
// own: a coarse cell's right-hand side is the sum of its four children's residuals.
//   relaxRed, relaxBlack  t0 right-hand side; u0 the level's values, one colour of the checkerboard
//                         solved in place from the other (Gauss-Seidel); dispatched over half the
//                         cells: a thread's x is every other cell of its row.
//   restrictResidual      t0 right-hand side, t1 values of the fine level; u0 the coarse level's
//                         values (cleared), u1 its right-hand side.
//   correct               t0 the coarse level's values; u0 the fine level's, plus the coarse ones
//                         interpolated bilinearly (9/16, 3/16, 3/16, 1/16; walls clamp).
// The values are read where they are written, so they are 32-bit floats; the right-hand sides
// only feed a level, so they take whatever format their texture has.
Texture2D<float4> gIn0 : register(t0);
Texture2D<float4> gIn1 : register(t1);
[[vk::image_format("r32f")]] RWTexture2D<float> gValues : register(u0);
RWTexture2D<float4> gOut1 : register(u1);

int2 Size()
{
    uint w, h;
    gValues.GetDimensions(w, h);
    return int2(w, h);
}

// The sum and the count of the neighbours of p inside a grid of the given size.
float2 Neighbours(int2 p, int2 size)
{
    float2 s = float2(0.0, 0.0);
    if (p.x > 0) s += float2(gValues[p - int2(1, 0)], 1.0);
    if (p.x < size.x - 1) s += float2(gValues[p + int2(1, 0)], 1.0);
    if (p.y > 0) s += float2(gValues[p - int2(0, 1)], 1.0);
    if (p.y < size.y - 1) s += float2(gValues[p + int2(0, 1)], 1.0);
    return s;
}

void Relax(uint2 id, uint parity)
{
    int2 size = Size();
    int2 p = int2(int(id.x) * 2 + int((id.y + parity) & 1u), int(id.y));
    if (p.x >= size.x || p.y >= size.y) return;
    float2 n = Neighbours(p, size);
    if (n.y > 0.0) gValues[p] = (n.x - gIn0.Load(int3(p, 0)).x) / n.y;
}

[numthreads(16, 16, 1)]
void relaxRed(uint3 id : SV_DispatchThreadID)
{
    Relax(id.xy, 0u);
}

[numthreads(16, 16, 1)]
void relaxBlack(uint3 id : SV_DispatchThreadID)
{
    Relax(id.xy, 1u);
}

[numthreads(16, 16, 1)]
void restrictResidual(uint3 id : SV_DispatchThreadID)
{
    int2 size = Size();
    if (int(id.x) >= size.x || int(id.y) >= size.y) return;
    uint fw, fh;
    gIn1.GetDimensions(fw, fh);
    int2 fine = int2(fw, fh);
    float sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        int2 q = int2(id.xy) * 2 + int2(k & 1, k >> 1);
        float x = gIn1.Load(int3(q, 0)).x, s = 0.0, count = 0.0;
        if (q.x > 0) s += gIn1.Load(int3(q - int2(1, 0), 0)).x, count += 1.0;
        if (q.x < fine.x - 1) s += gIn1.Load(int3(q + int2(1, 0), 0)).x, count += 1.0;
        if (q.y > 0) s += gIn1.Load(int3(q - int2(0, 1), 0)).x, count += 1.0;
        if (q.y < fine.y - 1) s += gIn1.Load(int3(q + int2(0, 1), 0)).x, count += 1.0;
        sum += gIn0.Load(int3(q, 0)).x - (s - count * x);
    }
    gValues[id.xy] = 0.0;
    gOut1[id.xy] = float4(sum, 0.0, 0.0, 0.0);
}

[numthreads(16, 16, 1)]
void correct(uint3 id : SV_DispatchThreadID)
{
    int2 size = Size();
    int2 p = int2(id.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    uint cw, ch;
    gIn0.GetDimensions(cw, ch);
    int2 last = int2(cw, ch) - 1;
    int2 c = p / 2;
    // The other coarse neighbour on each axis: towards the side of the coarse cell p lies in.
    int2 o = clamp(c + ((p & 1) * 2 - 1), int2(0, 0), last);
    float v = 9.0 * gIn0.Load(int3(c, 0)).x + 3.0 * gIn0.Load(int3(o.x, c.y, 0)).x +
              3.0 * gIn0.Load(int3(c.x, o.y, 0)).x + gIn0.Load(int3(o, 0)).x;
    gValues[p] = gValues[p] + v / 16.0;
}

// The fluid's shared record, grid and constants (Mueller, Charypar and Gross 2003, "Particle-based
// fluid simulation for interactive applications").
//   position.xyz   world position (m)        position.w  1
//   velocity.xyz   velocity (m/s)            velocity.w  0
// 65,536 particles start at half the kernel radius apart as a column filling the box's -X half to
// the lid (a dam about to break), in a 32 x 16 x 32-cell box whose cells are one kernel radius
// wide, so the voxel index of a cell is its grid position and neighbouring cells never share a voxel.
#ifndef QUOLM_SPH_HLSLI
#define QUOLM_SPH_HLSLI

struct FluidParticle
{
    float4 position;
    float4 velocity;
};

static const uint kFluidCount = 65536;
static const uint kVoxelCount = 16384;
static const uint3 kGridSize = uint3(32, 16, 32);
static const float kH = 0.04;              // kernel radius = cell size
static const float kSpacing = 0.5 * kH;    // initial particle spacing
static const float3 kBoxSize = float3(kGridSize) * kH;
static const float kPi = 3.14159265;
static const float kRestDensity = 1000.0;
// A mass that makes the initial lattice exactly rest density under poly6: the lattice's kernel
// sum is 315 / (64 pi) * 5.15625 / h^3 (the centre, 6, 12 and 8 neighbours within h).
static const float kMass = kRestDensity * kSpacing * kSpacing * kSpacing * 8.0 / (315.0 / (64.0 * kPi) * 5.15625);
// Stiff (Tait) equation of state with a 12 m/s speed of sound: about 2 % compression at the
// bottom of a half-full box; the fixed step keeps the CFL number (c dt / h) at 0.3. The host runs
// these steps at a fixed rate of production time.
static const float kSoundSpeed = 12.0;
static const float kStiffness = kRestDensity * kSoundSpeed * kSoundSpeed / 7.0;
static const float kViscosity = 2.0;
static const float kTimeStep = 0.001;
static const float3 kGravity = float3(0.0, -9.81, 0.0);

static const float kPoly6 = 315.0 / (64.0 * kPi * kH * kH * kH * kH * kH * kH * kH * kH * kH);
static const float kSpikyGrad = -45.0 / (kPi * kH * kH * kH * kH * kH * kH);
static const float kViscLaplacian = 45.0 / (kPi * kH * kH * kH * kH * kH * kH);

int3 CellOf(float3 p)
{
    return clamp(int3(floor(p / kH)), int3(0, 0, 0), int3(kGridSize) - 1);
}

uint VoxelIndex(int3 cell)
{
    return uint(cell.x) + kGridSize.x * (uint(cell.z) + kGridSize.z * uint(cell.y));
}

// Particle i of the starting column: 32 across x, 64 along z, 32 high.
FluidParticle InitialParticle(uint i)
{
    uint3 lattice = uint3(i & 31u, (i >> 11) & 31u, (i >> 5) & 63u);
    FluidParticle p;
    p.position = float4((float3(lattice) + 0.5) * kSpacing, 1.0);
    p.velocity = float4(0.0, 0.0, 0.0, 0.0);
    return p;
}

bool FluidFinite(FluidParticle p)
{
    return all(abs(p.position.xyz) < 1e6) && all(abs(p.velocity.xyz) < 1e6);
}

#endif

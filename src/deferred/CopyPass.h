#pragma once
#include "device/RenderStateDesc.h"

class GpuResource;
class ProgramBindings;
struct Region;
struct RenderContext;

// Copies source into destination over region (the player's back-buffer copy, composites). A
// destination that is not a render target gets the whole source with CopyResource when the
// formats match, and nothing otherwise. For a render target the "copy" program draws with the
// given state: the source is read at the region's UV relative to the source size divided by
// scale (a scale of 0.5 shows the upper-left quarter enlarged), with point sampling. With
// clear, the destination (and the depth target given) is cleared first. The program writes the
// depth from the source's red channel when writeDepth is set (entry "PSDepth"). With dither the
// colour gets a fixed per-pixel noise of one 8-bit step before it is stored (entry "PSDither"),
// for the final image into an 8-bit target.
struct CopyPassOptions {
    float scale = 1.0f;
    bool clear = false;
    bool writeDepth = false;
    bool dither = false;
    GpuResource* depthTarget = nullptr;
};
void CopyPass(RenderContext& ctx, GpuResource& destination, GpuResource& source, const Region& region,
              const RenderStateDesc& state, const CopyPassOptions& options = {});

// A state for plain copies: no depth, no culling, no blending.
RenderStateDesc CopyRenderStateDesc();

// Draws program over the rectangle of a single colour target, without depth and without
// clearing; the program's tables must already hold its resources. Pixel resources are reset to
// nulls afterwards.
void FullScreenPass(GpuResource& destination, ProgramBindings& program, const Region& region);

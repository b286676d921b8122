/*
 * Picks the swap ring's next buffer other than the source as a step's destination.
 */
#include "image/PostStep.h"

#include "image/ImageBuffer.h"

GpuResource* PostDestination(RenderContext& ctx, const GpuResource* source) {
    if (!ctx.swapRing) return nullptr;
    ImageBuffer* buffer = ctx.swapRing->Next(source);
    return buffer ? &buffer->Texture() : nullptr;
}

#pragma once
#include "graph/RenderContext.h"

class GpuResource;

// The destination of an image step of the post-processing and screen-space operators: the next
// buffer of the chain's swap ring that is not the source; null without a swap ring, and then the
// operator lets its input through.
GpuResource* PostDestination(RenderContext& ctx, const GpuResource* source);

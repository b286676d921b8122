#pragma once
#include "graph/RenderContext.h"

class GpuResource;

// The destination of an image step of the post-processing and screen-space operators: the next
// swap-ring buffer that is not the source; null while the chain has no swap ring, and then the
// operator lets its input through.
GpuResource* PostDestination(RenderContext& ctx, const GpuResource* source);

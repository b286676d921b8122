#include "image/PostStep.h"

GpuResource* PostDestination(RenderContext& ctx, const GpuResource* source) {
    (void)ctx;
    (void)source;
    return nullptr;
}

/*
 * Reads an input's value from the context register its evaluation fills: the current image, which
 * is then restored, or the text register.
 */
#include "graph/OperatorInputs.h"

GpuResource* EvaluateImage(Property& input, float time, RenderContext& ctx) {
    if (input.sources.empty()) return nullptr;
    GpuResource* saved = ctx.currentImage;
    input.Evaluate(time, ctx);
    GpuResource* image = ctx.currentImage;
    ctx.currentImage = saved;
    return image;
}

std::string EvaluateText(Property& input, float time, RenderContext& ctx) {
    input.Evaluate(time, ctx);
    return ctx.textRegister;
}

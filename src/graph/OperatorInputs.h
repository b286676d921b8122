#pragma once
#include <string>

#include "graph/Operator.h"

class GpuResource;

// The texture that evaluating an image input leaves as the current image, or null when the input
// has no connection; the context's current image is restored afterwards.
GpuResource* EvaluateImage(Property& input, float time, RenderContext& ctx);
// A text input's value (through the text register).
std::string EvaluateText(Property& input, float time, RenderContext& ctx);

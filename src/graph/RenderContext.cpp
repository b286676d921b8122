#include "graph/RenderContext.h"

bool g_loading = true;

/*
 * Builds operator programs from shader paths, logging each failure, and draws geometry without
 * vertex buffers into the G-buffer.
 */
#include "deferred/GeneratedGeometry.h"

#include "base/Diagnostics.h"
#include "deferred/DeferredResources.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/MeshBuffers.h"
#include "device/ShaderBlobCache.h"
#include "device/ShaderLoader.h"
#include "device/ShaderProgram.h"
#include "graph/RenderContext.h"

bool BuildOperatorProgram(const char* type, const std::string& path, const ShaderEntryPoints& entries,
                          std::unique_ptr<ShaderProgram>& program, const char* without) {
    // An empty path fails without touching program.
    if (path.empty()) {
        LogLine("%s: no shader file; %s", type, without);
        return false;
    }
    if (LoadProgramByPath(path, entries, program)) return true;
    LogLine("%s: shader \"%s\" did not build (%s); %s", type, path.c_str(), LastCompileError().c_str(), without);
    // After a failed build program is reset, so the caller holds null rather than a half-built
    // program.
    program.reset();
    return false;
}

void DrawGeneratedVertices(RenderContext& ctx, ShaderProgram& program, uint32_t vertexCount, uint32_t topology) {
    DeferredResources* deferred = GetDeferredResources(ctx);
    // Nothing is drawn without deferred resources, without a G-buffer, or for zero vertices.
    if (!deferred || !ctx.gbuffer || vertexCount == 0) return;
    // A stack MeshBuffers carrying only the topology and vertex count; item points at it, so it
    // only has to live through the Draw call.
    MeshBuffers mesh;
    mesh.flags = topology << MeshBuffers::kTopologyShift;
    mesh.vertexCount = vertexCount;
    DrawItem item;
    item.program = &program;
    item.mesh = &mesh;
    DrawContext& draw = deferred->adapter.GetDrawContext();
    draw.BindTargets(ctx.targets);
    draw.Draw(item);
    draw.UnbindTargets();
    ++ctx.lists.gbufferDraws;
}

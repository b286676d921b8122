#pragma once
// What every geometry leaf of a scene chain shares: the device its mesh is built on, and the
// drawing step (into the chain's G-buffer, then onto the shadow-caster list when it casts).
#include "graph/RenderContext.h"

class Adapter;
struct MeshBuffers;

// The device of the context's deferred resources; null while no Screen exists (meshes are then
// not built and nothing draws).
Adapter* GeometryAdapter(RenderContext& ctx);

// Draws mesh into the G-buffer with the context's material, program, world transform and camera,
// then records (mesh, world transform) as a plain shadow caster when castShadows is set.
void DrawGeometry(RenderContext& ctx, MeshBuffers& mesh, bool castShadows);

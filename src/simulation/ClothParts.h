#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/MeshBuffers.h"

class DrawContext;
class GpuResource;
class ShaderProgram;
struct RenderContext;
struct RenderStateDesc;

// The buffers every simulated cloth part keeps: ping-pong positions and states, and the rest
// state (positions, zero velocities and pinned flags) they start from.
struct ClothBuffers {
    std::array<std::unique_ptr<GpuResource>, 2> positions;
    std::array<std::unique_ptr<GpuResource>, 2> states;
    std::unique_ptr<GpuResource> rest;
    std::unique_ptr<GpuResource> restState;
    MeshBuffers mesh;
    uint32_t vertexCount = 0;

    // Both halves of the ping-pong pairs back to the rest state.
    void Reset();
};

// A cloth operator's programs: the step, the two normal passes (one compute file) and the
// G-buffer draw, drawn without culling unless cullBack.
struct ClothPrograms {
    std::unique_ptr<ShaderProgram> step, normals1, normals2, render;

    void Load(const std::string& simPath, const char* stepEntry, const std::string& renderPath, bool cullBack,
              const RenderStateDesc& baseState);
    bool CanSimulate() const { return step && normals1 && normals2; }
};

// Runs `steps` explicit steps on a part from the half `parity` (u0/u1 positions now/next, u2 rest,
// u3/u4 states now/next, "iteration" counting up); returns the half that holds the result.
uint32_t DispatchClothSteps(DrawContext& draw, ShaderProgram& step, ClothBuffers& part, uint32_t parity,
                            uint32_t steps, uint32_t groupsX, uint32_t groupsY);

// Draws the half `parity` of a part into the G-buffer with the render program and, when asked,
// records it as a cloth shadow caster.
void DrawClothPart(RenderContext& ctx, ShaderProgram& render, ClothBuffers& part, uint32_t parity, bool castShadows);

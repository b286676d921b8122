#pragma once
#include <cstdint>

class GpuResource;
class ProgramBindings;

// What a vertex layout gives a draw: the GL vertex array describing the attribute formats, and the
// byte stride of each of the four input slots.
struct VertexInput {
    uint32_t vertexArray = 0;
    uint32_t strides[4] = {};

    virtual ~VertexInput() = default;
    // The vertex array whose attribute locations suit a vertex shader reading the semantic codes
    // in inputMask; inputs with fixed locations ignore the mask.
    virtual uint32_t VertexArrayFor(uint32_t inputMask) const { return vertexArray; }
};

// Index and vertex buffers of one mesh with how to draw them.
struct MeshBuffers {
    // flags: bit 16 16-bit indices, bit 17 32-bit indices; bits 8-11 topology (1 points, 2 lines,
    // 3 triangles, 4 line strip, 5 triangle strip, 6 lines with adjacency, 7 triangles with
    // adjacency, 8 patches of flags bits 0-7 control points).
    static constexpr uint32_t kIndex16 = 1u << 16;
    static constexpr uint32_t kIndex32 = 1u << 17;
    static constexpr uint32_t kTopologyShift = 8;
    static constexpr uint32_t kPointList = 1, kLineList = 2, kTriangleList = 3, kLineStrip = 4, kTriangleStrip = 5,
                              kLineListAdjacency = 6, kTriangleListAdjacency = 7, kPatchList = 8;

    GpuResource* indexBuffer = nullptr;
    GpuResource* vertexBuffers[4] = {};
    const VertexInput* layout = nullptr;
    uint32_t flags = 0;
    uint32_t indexCount = 0;
    uint32_t startIndex = 0;
    uint32_t vertexCount = 0;
    int32_t baseVertex = 0;
};

// One draw of a mesh with a program, optionally instanced or limited to a sub-range of its
// indices (or vertices when it has no index buffer).
struct DrawItem {
    static constexpr uint8_t kInstanced = 1;

    uint32_t instanceCount = 0;
    uint8_t flags = 0;
    ProgramBindings* program = nullptr;
    MeshBuffers* mesh = nullptr;
    const uint32_t* range = nullptr;  // {start, end}
};

#pragma once
// Geometry made on the GPU by the operator's own shader files (data files; see the examples
// under data/shaders): "PointGrid" and "Corruption" expand points in a geometry stage, "ProcMesh"
// generates triangles in a compute pass. A shader that does not build is logged once and the
// operator draws nothing from then on; the frame goes on.
#include <memory>
#include <string>

#include "graph/Operator.h"

class GpuResource;
class ShaderProgram;
struct MeshBuffers;

// "PointGrid": Size.X x Size.Y points (grass, fur) expanded by the shader's geometry stage,
// optionally raised by the "HeightMap" image (bound at t5 of the vertex stage, gHasHeightMap 1).
// Drawn without culling, no shadow caster.
class PointGridOp : public Operator {
public:
    PointGridOp();
    class PointGridFunction : public Function {
    public:
        PointGridFunction();
        ~PointGridFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        bool tried_ = false;
        std::unique_ptr<ShaderProgram> program_;
    };
};

// "Corruption": "PointCout" points along a cubic curve, each expanded by the shader (the example
// makes a rippling tube); "EndPointOffset" (clamped to 0 ... 1) is how much of the curve is drawn.
class CorruptionOp : public Operator {
public:
    CorruptionOp();
    class CorruptionFunction : public Function {
    public:
        CorruptionFunction();
        ~CorruptionFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        bool tried_ = false;
        std::unique_ptr<ShaderProgram> program_;
    };
};

// "ProcMesh": each frame the compute shader writes Points x "Tris Per Point" triangles (60-byte
// vertices) into a structured buffer, given the attractors in the mesh's own space; the render
// shader draws them (buffer at t6 of the vertex stage). Casts no shadow.
class ProcMeshOp : public Operator {
public:
    ProcMeshOp();
    class ProcMeshFunction : public Function {
    public:
        ProcMeshFunction();
        ~ProcMeshFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        bool tried_ = false;
        std::unique_ptr<ShaderProgram> render_;
        std::unique_ptr<ShaderProgram> compute_;
        std::unique_ptr<GpuResource> vertices_;
        int32_t points_ = -1, tris_ = -1;
    };
};

// Thread groups for n points at 256 per group: gx and gy doubled alternately (gx first) until
// they cover n, each at most 64.
void ProcMeshThreadGroups(int32_t n, uint32_t& gx, uint32_t& gy);

#pragma once
// "DynaMesh": a mesh that opens along animated cuts, moved on the GPU each frame.
//
// Inputs:
// - "Shader CS Filepath": the compute pass that moves the triangles (example
//   data/shaders/dynamesh_cs.hlsl, entry "CS"); without one that builds nothing is drawn.
// - "Shader VS/PS Filepath": the render program (entries "VS", "PS"; example
//   data/shaders/dynamesh.hlsl) reading the moved triangles at t6; empty draws them as a plain
//   mesh with the current G-buffer program.
// - "Filepath", "MeshID": the mesh file (read once) and its part (-1: every part), node matrices
//   applied.
// - "CastShadows": records the moved mesh as a plain shadow caster when above 0.5.
// - "Technique": "Planes" cuts by up to three planes, "Spheres" by concentric shells.
// - "Strength": how far pieces drift apart (0: the whole mesh).
// - "Randomness": an extra random drift per piece (planes) or per triangle (spheres), as a share
//   of Strength.
// - "Plane Count" (0 ... 3): how many of the planes X, Y, Z can cut; "Plane X/Y/Z Enabled"
//   switches each.
// - "Phase" and "Phase X/Y/Z" (radians): plane k is axis k turned by Phase + Phase k about the
//   next axis (X about Y, Y about Z, Z about X); animate them to swing the cuts. For "Spheres",
//   Phase shifts the shells outwards.
// - "Plane X/Y/Z Offset": each plane's distance from the origin along its normal; for "Spheres"
//   the shells' centre.
// - "Plane Distance": how wide each cut opens per unit of Strength; for "Spheres" the shell
//   thickness.
#include <memory>
#include <string>

#include "device/MeshBuffers.h"
#include "graph/Operator.h"

class GpuResource;
class ShaderProgram;

class DynaMeshOp : public Operator {
public:
    DynaMeshOp();
    class DynaMeshFunction : public Function {
    public:
        DynaMeshFunction();
        ~DynaMeshFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        bool tried_ = false;
        std::unique_ptr<ShaderProgram> render_;
        std::unique_ptr<ShaderProgram> compute_;
        std::unique_ptr<GpuResource> source_;
        std::unique_ptr<GpuResource> moved_;
        MeshBuffers movedMesh_;
        uint32_t triangles_ = 0;
    };
};

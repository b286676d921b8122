#pragma once
// The primitive family: fixed shapes from the mesh builder, built on first evaluation (normally
// during warm-up) and kept for the run. Output "OutScene".
#include <memory>

#include "graph/Operator.h"

class LoadedMeshBuffers;

// "Cube": the box of edge length 1 scaled by "Size.X", "Size.Y", "Size.Z" (a scale applied to the
// world transform for the draw and the shadow caster, so an animated size costs no rebuild).
// Casts when "CastShadows" is above 0.5. While loading it builds its mesh without drawing.
class CubeOp : public Operator {
public:
    CubeOp();
    class CubeFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::unique_ptr<LoadedMeshBuffers> mesh_;
    };
};

// "Cone", "Quad", "Cylinder", "Dome", "Prism": no inputs; draw and always cast.
class FixedPrimitiveFunction : public Function {
public:
    using Builder = void (*)(class MeshBuilder&);
    FixedPrimitiveFunction(Builder build, bool withTangents) : build_(build), withTangents_(withTangents) {}
    void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

private:
    Builder build_;
    bool withTangents_;
    bool failed_ = false;
    std::unique_ptr<LoadedMeshBuffers> mesh_;
};

class ConeOp : public Operator {
public:
    ConeOp();
    using ConeFunction = FixedPrimitiveFunction;
};
class QuadOp : public Operator {
public:
    QuadOp();
    using QuadFunction = FixedPrimitiveFunction;
};
class CylinderOp : public Operator {
public:
    CylinderOp();
    using CylinderFunction = FixedPrimitiveFunction;
};
class DomeOp : public Operator {
public:
    DomeOp();
    using DomeFunction = FixedPrimitiveFunction;
};
class PrismOp : public Operator {
public:
    PrismOp();
    using PrismFunction = FixedPrimitiveFunction;
};

// "Sphere": radius 0.5 with "Details" (clamped to 1 ... 100) rows and columns, "Invert normals"
// (inside visible) and "PrimitiveType" ("Tris", or "Points": every vertex once as a point).
// Rebuilt when one of the three changes; the new mesh draws in the same evaluation.
class SphereOp : public Operator {
public:
    SphereOp();
    class SphereFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

        int BuiltDetails() const { return built_ ? details_ : 0; }

    private:
        std::unique_ptr<LoadedMeshBuffers> mesh_;
        bool built_ = false;
        bool invert_ = false;
        int primitiveType_ = 0;
        int details_ = 0;
    };
};

// The sphere's detail after clamping: truncated, then at least 1 and at most 100.
int ClampSphereDetails(float details);

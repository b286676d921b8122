#pragma once
// Geometry from files: "Texture" (an image leaf), "LWO", "Mesh", and the instanced "RepeatInst"
// and "ReplicateInst". Files are read on the first evaluation with a non-empty path and kept; a
// file that cannot be read is logged once and the operator draws nothing.
#include <memory>
#include <string>
#include <vector>

#include "device/MeshLoader.h"
#include "graph/Operator.h"
#include "scene/InstancedPart.h"
#include "scene/ReplicateOperator.h"

class GpuResource;
class LoadedMeshBuffers;
struct LightWaveLayer;

// "Texture": makes the texture at "Filepath" (taken literally) the current image. A path that
// fails keeps the previous texture and is not tried again until the path changes; an empty path
// keeps the last texture.
class TextureOp : public Operator {
public:
    TextureOp();
    class TextureFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::string path_;
        GpuResource* texture_ = nullptr;  // owned by the texture cache
    };
};

// "LWO": the first layer of a LightWave object, polygons fanned into triangles from their first
// vertex, each polygon vertex with its smoothed (or explicit) normal and its texture coordinate
// ("TXUV" maps, v flipped to point down the image). Always casts. Objects without a layer or
// without polygons hold no mesh.
class LWOOp : public Operator {
public:
    LWOOp();
    class LWOFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        bool tried_ = false;
        std::unique_ptr<LoadedMeshBuffers> mesh_;
    };
};

// The vertices and triangle indices of a LightWave layer as drawn by "LWO".
void LightWaveLayerTriangles(const LightWaveLayer& layer, std::vector<struct MeshVertex>& vertices,
                             std::vector<uint32_t>& indices);

// "Mesh": every part of a mesh file, or the part "MeshID", under Position, Rotation and Scale,
// each part pushed and turned by the connected attractors (random per part, seeded by its index;
// the turn is about the part's own origin, applied before its placement).
class MeshOp : public Operator {
public:
    MeshOp();
    class MeshFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        bool tried_ = false;
        std::vector<MeshPart> parts_;
    };
};

// "RepeatInst": copy i of a mesh part under i steps of Position, Rotation and Scale (copy 0 the
// part itself), drawn in one instanced draw. Casts no shadow.
class RepeatInstOp : public Operator {
public:
    RepeatInstOp();
    class RepeatInstFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        bool tried_ = false;
        std::vector<MeshPart> parts_;
        InstancedPart instanced_;
        std::vector<Matrix4> matrices_;
    };
};

// "ReplicateInst": the copies of "Replicate" (plus "Spherical": in a ball, pole along +Y) of a
// mesh part in one instanced draw; the instance stream is rewritten only when an input changed.
// Always casts (one instanced record).
class ReplicateInstOp : public Operator {
public:
    ReplicateInstOp();
    class ReplicateInstFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        const std::vector<Matrix4>& Matrices() const { return matrices_; }
        InstancedPart& Instanced() { return instanced_; }

    private:
        bool tried_ = false;
        bool written_ = false;
        std::vector<MeshPart> parts_;
        InstancedPart instanced_;
        std::vector<Matrix4> matrices_;
        std::vector<float> lastInputs_;
        std::string lastPath_;
    };
};


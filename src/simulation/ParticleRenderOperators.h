#pragma once
#include <memory>
#include <string>
#include <vector>

#include "device/MeshBuffers.h"
#include "device/MeshLoader.h"
#include "graph/Operator.h"
#include "simulation/BitonicSort.h"
#include "simulation/ParticleDepthSort.h"
#include "simulation/SimulationSupport.h"

class GpuResource;
class SpriteSceneCopy;

// Draws the current particle system's particles into the G-buffer with a point-sprite shader
// (vertex, geometry and pixel stages reading the particle buffer); lines and line strips with the
// same file's "VSLine" and pixel stages when it has them.
class ParticleRendererOp : public Operator {
public:
    ParticleRendererOp();

    class ParticleRenderFunction : public Function {
    public:
        ParticleRenderFunction();
        ~ParticleRenderFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::unique_ptr<ShaderProgram> program_, lineProgram_;
        std::unique_ptr<SpriteSceneCopy> sceneCopy_;
        std::string path_;
        bool loaded_ = false;
        bool linesLoaded_ = false;
        bool writeDepth_ = true;
    };
};

// Self-shadowed smoke: sorts the particles back to front, splats them from the light into an
// opacity map, then draws them blended, each lit through the smoke in front of it.
class SmokeRendererOp : public Operator {
public:
    SmokeRendererOp();

    class SmokeRenderFunction : public Function {
    public:
        SmokeRenderFunction();
        ~SmokeRenderFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

        GpuResource* OpacityMap() const { return opacityMap_.get(); }
        // The path the counting sort and the small opacity map replaced: the full bitonic network
        // and a 2,048 x 2,048 map (a benchmark's baseline).
        void UseFormerPath(bool on) { formerPath_ = on; }
        // The light's view (looking along direction from the origin); the opacity map's window is
        // fitted to the points' bounds in it.
        static Matrix4 LightView(const Vector3& direction);

    private:
        bool EnsureResources();

        ParticleDepthSorter sorter_;
        std::unique_ptr<BitonicSorter> bitonicSorter_;
        bool formerPath_ = false;
        BuiltInProgram frame_;
        BuiltInProgram opacity_;
        BuiltInProgram depthRange_;
        std::unique_ptr<GpuResource> opacityMap_;
        std::unique_ptr<GpuResource> range_, emptyRange_;
        std::unique_ptr<GpuResource> padded_, deadRecords_;
        std::unique_ptr<SpriteSceneCopy> sceneCopy_;
        bool statesSet_ = false;
    };
};

// Draws a mesh file once per particle, at the particle's position, into the G-buffer.
class ParticleMeshRendererOp : public Operator {
public:
    ParticleMeshRendererOp();

    class ParticleMeshRenderFunction : public Function {
    public:
        ParticleMeshRenderFunction();
        ~ParticleMeshRenderFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::unique_ptr<ShaderProgram> program_;
        std::vector<MeshPart> parts_;
        bool loaded_ = false;
    };
};

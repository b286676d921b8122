#pragma once
#include <memory>
#include <string>
#include <vector>

#include "device/MeshBuffers.h"
#include "device/MeshLoader.h"
#include "graph/Operator.h"
#include "simulation/ClothParts.h"
#include "simulation/SimulationSupport.h"

class GpuResource;

// A loaded mesh simulated as a cloth on the GPU: stretch springs along its edges, optional
// auxiliary springs to its centre or bounding box, the same environment and fixed-step timing as
// the cloth grid, drawn into the G-buffer through the mesh's own indices.
class ClothMeshOp : public Operator {
public:
    ClothMeshOp();

    struct MeshClothPart : ClothBuffers {
        std::unique_ptr<GpuResource> normalSums;
        std::unique_ptr<GpuResource> neighbourRanges, neighbours, anchors, triangles;
        std::shared_ptr<LoadedMeshBuffers> source;  // keeps the index buffer the draw uses
        uint32_t triangleCount = 0;
    };

    class ClothMeshFunction : public Function {
    public:
        ClothMeshFunction();
        ~ClothMeshFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        bool HasHistory() const override { return true; }
        void Rewind() override;
        // Loads the programs and (re)builds the parts when the mesh inputs changed; false when
        // there is no mesh to simulate.
        bool Prepare(const SourceList& sources, float time, RenderContext& ctx);

        const std::vector<MeshClothPart>& Parts() const { return parts_; }
        uint32_t Parity() const { return parity_; }
        uint32_t LastStepCount() const { return lastSteps_; }

    private:
        void Build(const std::string& path, int32_t aux, bool freeze);
        void CopyRestState();

        ClothPrograms programs_;
        std::vector<MeshClothPart> parts_;
        bool firstEvaluation_ = true;
        bool built_ = false;
        std::string builtPath_;
        int32_t builtAux_ = -1;
        bool builtFreeze_ = false;
        bool needsRestCopy_ = true;
        uint32_t parity_ = 0;
        float carry_ = 0.0f;
        float lastTime_ = 0.0f;
        bool hasLastTime_ = false;
        uint32_t lastSteps_ = 0;
    };
};

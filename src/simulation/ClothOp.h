#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "device/MeshBuffers.h"
#include "graph/Operator.h"
#include "simulation/ClothMeshOp.h"
#include "simulation/ClothParts.h"
#include "simulation/SimulationSupport.h"

class GpuResource;

// A rectangular cloth grid simulated on the GPU at a fixed step rate and drawn into the G-buffer;
// with the "Mesh" type a loaded mesh is simulated along its edges as ClothMesh does (the plane
// when the file gives no mesh).
// Steps follow evaluation time with the remainder carried to the next frame, so the same
// production gives the same cloth at any frame rate; a frame counts for at most 0.1 s.
class ClothOp : public Operator {
public:
    ClothOp();

    // One simulated grid and its draw indices.
    struct ClothPart : ClothBuffers {
        std::unique_ptr<GpuResource> indices;
        uint32_t columns = 0, rows = 0;
    };

    class ClothFunction : public Function {
    public:
        ClothFunction();
        ~ClothFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        bool HasHistory() const override { return true; }
        void Rewind() override;

        const std::vector<ClothPart>& Parts() const { return parts_; }
        uint32_t Parity() const { return parity_; }
        // Steps run by the last evaluation.
        uint32_t LastStepCount() const { return lastSteps_; }

        // The mesh cloth of the "Mesh" type; null until that type is first evaluated.
        const ClothMeshOp::ClothMeshFunction* MeshCloth() const;

        // Thread-group counts (x, y) of 16 x 16 threads covering v vertices.
        static std::array<uint32_t, 2> ThreadGroups(uint32_t v);

    private:
        bool BuildPlane(const SourceList& sources, float time, RenderContext& ctx);
        // Simulates and draws the mesh of "Mesh path"; false when there is none.
        bool EvaluateMesh(float time, const SourceList& sources, RenderContext& ctx);
        void CopyRestState();
        uint32_t RunSteps(ClothPart& part, uint32_t steps);

        ClothPrograms programs_;
        std::vector<ClothPart> parts_;
        bool firstEvaluation_ = true;
        bool built_ = false;
        bool needsRestCopy_ = true;
        int32_t builtDivisions_[2] = {-1, -1};
        float builtPlane_[8] = {};
        uint32_t parity_ = 0;
        float carry_ = 0.0f;
        float lastTime_ = 0.0f;
        bool hasLastTime_ = false;
        uint32_t lastSteps_ = 0;
        // The mesh cloth with its inputs: this cloth's where the names match, its own otherwise.
        std::unique_ptr<ClothMeshOp> meshCloth_;
        SourceList meshSources_;
        bool fallbackLogged_ = false;
        std::string fallbackPath_;
    };
};

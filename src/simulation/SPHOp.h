#pragma once
#include <cstdint>
#include <memory>

#include "graph/Operator.h"
#include "simulation/SimulationSupport.h"

class DrawContext;
class GpuResource;
class SpriteSceneCopy;

constexpr uint32_t kFluidCount = 65536;
constexpr uint32_t kFluidVoxels = 16384;
// One fixed step per 60 Hz frame: the fluid plays in slow motion (1 ms per frame) at a cost a
// software rasterizer can still carry.
constexpr uint32_t kFluidStepsPerSecond = 60;
constexpr float kFluidMaxFrameTime = 0.1f;

// A smoothed-particle fluid of 65,536 particles simulated in compute passes (cell lists by a
// counting sort over the voxels, density, acceleration, integration) and drawn as sprites into the
// G-buffer. Fixed steps of 1 ms of fluid time, kFluidStepsPerSecond of them per second of
// production time (the remainder carried, a stall counted as at most 0.1 s), so the same
// production time gives the same fluid at any frame rate.
class SPHOp : public Operator {
public:
    SPHOp();

    class SPHFunction : public Function {
    public:
        SPHFunction();
        ~SPHFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        bool HasHistory() const override { return true; }
        void Rewind() override;

        // Testing and benchmarking: the buffers and the single passes.
        GpuResource* Particles() const { return particles_.get(); }
        GpuResource* Keys() const { return keys_.get(); }
        GpuResource* VoxelStart() const { return voxelStart_.get(); }
        GpuResource* VoxelEnd() const { return voxelEnd_.get(); }
        GpuResource* DensityBuffer() const { return density_.get(); }
        uint32_t Steps() const { return steps_; }  // steps run since creation
        bool Ready();
        void Reset(DrawContext& draw);
        // The cell lists: keys and particles sorted by voxel, then by particle index; voxel ranges.
        void Sort(DrawContext& draw);
        // Its passes: count (needs the block counts at zero, as the scan leaves them), scan, scatter,
        // order.
        void Count(DrawContext& draw);
        void Scan(DrawContext& draw);
        void Scatter(DrawContext& draw);
        void Order(DrawContext& draw);
        // The baseline for benchmarks: the same cell lists by a full bitonic sort of the keys.
        void SortByBitonicNetwork(DrawContext& draw);
        void Density(DrawContext& draw);
        void Acceleration(DrawContext& draw);
        void Integrate(DrawContext& draw);
        void Step(DrawContext& draw);

    private:
        bool created_ = false;
        BuiltInProgram count_, scanBlocks_, scan_, scatter_, order_, reset_, density_Program_, acceleration_, integrate_,
            sprites_;
        BuiltInProgram hash_, sort_, transpose_, postPass_, voxelClear_, voxelFill_;  // the bitonic baseline
        std::unique_ptr<GpuResource> particles_, sorted_, positions_, velocities_, density_, acceleration, keys_, scratch_,
            blockCounts_, blockOffsets_, counts_, voxelStart_, voxelEnd_;
        std::unique_ptr<SpriteSceneCopy> sceneCopy_;
        // The number of fixed steps due for the time since the last evaluation.
        uint32_t StepsDue(float time);

        uint32_t steps_ = 0;
        double carried_ = 0.0;  // production time not yet stepped, in seconds
        float lastTime_ = 0.0f;
        bool hasLastTime_ = false;
    };
};

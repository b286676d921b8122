#pragma once
#include <array>
#include <memory>

#include "graph/Function.h"
#include "graph/Operator.h"

class Adapter;
class FluidPressureSolver;
class GpuResource;
class ShaderProgram;

struct FluidSettings {
    float influence = 0.9f, force = 1.0f, viscosity = 0.1f, stepsPerSecond = 240.0f;
};

// A stable-fluids solver on a 512 x 512 grid that carries the picture as dye: forces from the
// G-buffer's velocity where the mask is bright, semi-Lagrangian advection, implicit viscosity and
// pressure projection (multigrid), at fixed steps of 1 / "Steps Per Second" so the
// result does not depend on the frame rate.
class FluidSolver {
public:
    static constexpr uint32_t kDim = 512;
    static constexpr int kMaxStepsPerRun = 16;

    // dim: the grid's side in cells, a multiple of 16 (the operator's grid is kDim).
    explicit FluidSolver(Adapter& adapter, uint32_t dim = kDim);
    ~FluidSolver();
    bool Ready() const;
    // Steps the simulation once with the given inputs (null mask: no forces, no injection).
    void Step(const FluidSettings& s, GpuResource& velocity, GpuResource* mask, GpuResource& image, const Region& region);
    // The fixed steps due for the time since the last run (at most kMaxStepsPerRun; a jump back
    // in time resets the clock), then the composite into destination.
    void Run(const FluidSettings& s, float time, GpuResource& velocity, GpuResource* mask, GpuResource& image,
             GpuResource& destination, const Region& region);
    // Takes the divergence out of the velocity: the pressure solve, then its gradient subtracted.
    void Project();
    // Starts over: velocity and pressure zero, the dye from the image on the next run.
    void Reset();
    GpuResource& Velocity() { return *velocity_[0]; }
    GpuResource& Dye() { return *dye_[0]; }
    uint32_t Dim() const { return dim_; }

private:
    void Dispatch(ShaderProgram& p, std::initializer_list<GpuResource*> inputs, GpuResource* out0,
                  GpuResource* out1 = nullptr);
    void SetParameters(ShaderProgram& p, const FluidSettings& s, const Region& region, const GpuResource& reference,
                       bool maskConnected);

    Adapter& adapter_;
    uint32_t dim_;
    enum { kAddForces, kAdvect, kDiffuse, kDivergence, kProject, kComposite, kCount };
    std::array<std::unique_ptr<ShaderProgram>, kCount> programs_;
    // The viscosity's scratch grid is a velocity grid: the iterations hand over whichever holds
    // the result.
    std::unique_ptr<GpuResource> velocity_[2], scratch_, dye_[2], divergence_;
    std::unique_ptr<FluidPressureSolver> pressure_;
    float lastTime_ = 0.0f, carry_ = 0.0f;
    bool started_ = false;
};

class SSFluidsOp : public Operator {
public:
    SSFluidsOp();
    class SSFluidsFunction : public Function {
    public:
        SSFluidsFunction();
        ~SSFluidsFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        bool HasHistory() const override { return true; }
        void Rewind() override;

    private:
        std::unique_ptr<FluidSolver> solver_;
    };
};

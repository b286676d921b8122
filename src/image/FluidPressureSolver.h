#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class Adapter;
class GpuResource;
class ShaderProgram;

// A dim x dim grid of the fluid's solvers: drawn, read and written by compute passes.
std::unique_ptr<GpuResource> MakeFluidGrid(Adapter& adapter, uint32_t dim, uint32_t format);

// The screen-space fluid's pressure: multigrid V-cycles on a dim x dim grid, each a red-black
// Gauss-Seidel sweep before and after the correction from the level below, down to the smallest
// level that still halves evenly. A V-cycle costs about five full-grid passes and takes the
// divergence's broad features out as fast as its fine ones, which plain sweeps on the full grid
// never reach. Walls keep the pressure from changing across them.
class FluidPressureSolver {
public:
    static constexpr int kCycles = 1;

    explicit FluidPressureSolver(Adapter& adapter, uint32_t dim);
    ~FluidPressureSolver();
    bool Ready() const;
    // Brings the pressure closer to the solution of sum(neighbours) - count x p = divergence
    // (divergence: dim x dim, the first channel); the pressure of the last call is the first guess.
    void Solve(GpuResource& divergence, int cycles = kCycles);
    // The pressure (R32F, dim x dim).
    GpuResource& Pressure() { return *levels_[0].values; }
    void Reset();

private:
    struct Level {
        uint32_t dim = 0;
        std::unique_ptr<GpuResource> values, rightHandSide;  // the finest level's right-hand side is the caller's
    };
    void Relax(const Level& level, GpuResource& rightHandSide);
    void Cycle(size_t index, GpuResource& rightHandSide);
    void Dispatch(ShaderProgram& p, GpuResource* in0, GpuResource* in1, GpuResource* values, GpuResource* out1,
                  uint32_t threadsX, uint32_t threadsY);

    Adapter& adapter_;
    enum { kRelaxRed, kRelaxBlack, kRestrict, kCorrect, kCount };
    std::array<std::unique_ptr<ShaderProgram>, kCount> programs_;
    std::vector<Level> levels_;
};

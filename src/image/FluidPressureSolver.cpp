/*
 * Builds the compute programs and the level pyramid for the pressure solver and runs recursive
 * V-cycles over them. The constructor compiles four entry points; if any is missing, Ready returns
 * false and Solve does nothing. Level 0's values hold the pressure, which is kept between calls,
 * and each coarser level owns both its values and its right-hand side. Every pass goes through
 * Dispatch, which binds the inputs and outputs, runs the shader and then clears the bindings.
 */
#include "image/FluidPressureSolver.h"

#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/FormatTable.h"
#include "device/GpuResource.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"

namespace {

// The order must match kRelaxRed..kCorrect, because programs_ is filled by index.
constexpr const char* kEntries[4] = {"relaxRed", "relaxBlack", "restrictResidual", "correct"};
// Enough sweeps on the smallest level (a few cells a side) to leave nothing for the levels above.
constexpr int kCoarsestSweeps = 8;

// A static instance registers each entry point once, when the program starts.
struct Manifest {
    Manifest() {
        for (const char* entry : kEntries)
            RegisterShaderProgram(
                {"fluidPressure", ShaderEntryPoints{nullptr, nullptr, nullptr, nullptr, nullptr, entry}});
    }
} kManifest;

// Uses 16 threads per group on each axis, rounding up: 100 threads need 7 groups.
uint32_t Groups(uint32_t threads) { return (threads + 15) / 16; }

}  // namespace

FluidPressureSolver::FluidPressureSolver(Adapter& adapter, uint32_t dim) : adapter_(adapter) {
    for (int i = 0; i < kCount; ++i) {
        auto p = std::make_unique<ShaderProgram>();
        if (BuildBuiltInProgram("fluidPressure",
                                ShaderEntryPoints{nullptr, nullptr, nullptr, nullptr, nullptr, kEntries[i]}, *p) &&
            p->Linked())
            programs_[size_t(i)] = std::move(p);
    }
    // Halve while the level divides evenly and keeps at least two cells a side.
    for (uint32_t d = dim; d >= 1; d /= 2) {
        // For dim 256 the levels are 256, 128, ..., 4, 2. For dim 100 they are 100, 50, 25,
        // stopping at the odd size. For dim 1 there is a single level.
        Level level;
        level.dim = d;
        level.values = MakeFluidGrid(adapter, d, FormatCode::R32F);
        // The finest level gets no right-hand side, because the caller's divergence fills that
        // role.
        if (!levels_.empty()) level.rightHandSide = MakeFluidGrid(adapter, d, FormatCode::R32F);
        levels_.push_back(std::move(level));
        if (d % 2 != 0 || d / 2 < 2) break;
    }
    // Reset clears only level 0, which holds the pressure carried between Solve calls.
    Reset();
}

FluidPressureSolver::~FluidPressureSolver() = default;

bool FluidPressureSolver::Ready() const {
    for (const auto& p : programs_)
        if (!p) return false;
    return true;
}

void FluidPressureSolver::Reset() {
    const float zero[4] = {0, 0, 0, 0};
    adapter_.GetDrawContext().ClearTarget(*levels_[0].values, zero);
}

void FluidPressureSolver::Dispatch(ShaderProgram& p, GpuResource* in0, GpuResource* in1, GpuResource* values,
                                   GpuResource* out1, uint32_t threadsX, uint32_t threadsY) {
    if (in0) p.SetShaderResource(kComputeStage, 0, in0);
    if (in1) p.SetShaderResource(kComputeStage, 1, in1);
    p.SetUnorderedAccess(0, values);
    if (out1) p.SetUnorderedAccess(1, out1);
    adapter_.GetDrawContext().Dispatch(p, Groups(threadsX), Groups(threadsY));
    // Clearing every binding after each pass means the next pass starts from none. For example,
    // coarse.values is an output of restrict and an input of correct.
    for (auto& view : p.resources[kComputeStage]) view = nullptr;
    for (auto& view : p.unorderedAccess) view = nullptr;
}

void FluidPressureSolver::Relax(const Level& level, GpuResource& rightHandSide) {
    // Red and black each cover half of each row: dim 5 gives 3 threads across.
    const uint32_t half = (level.dim + 1) / 2;
    Dispatch(*programs_[kRelaxRed], &rightHandSide, nullptr, level.values.get(), nullptr, half, level.dim);
    Dispatch(*programs_[kRelaxBlack], &rightHandSide, nullptr, level.values.get(), nullptr, half, level.dim);
}

void FluidPressureSolver::Cycle(size_t index, GpuResource& rightHandSide) {
    const Level& level = levels_[index];
    if (index + 1 == levels_.size()) {
        // The coarsest level is not reduced further; it is relaxed with 8 red-black sweeps
        // instead.
        for (int i = 0; i < kCoarsestSweeps; ++i) Relax(level, rightHandSide);
        return;
    }
    const Level& coarse = levels_[index + 1];
    Relax(level, rightHandSide);
    // Restrict reads the right-hand side and the fine values and writes the coarse values and the
    // coarse right-hand side.
    Dispatch(*programs_[kRestrict], &rightHandSide, level.values.get(), coarse.values.get(),
             coarse.rightHandSide.get(), coarse.dim, coarse.dim);
    Cycle(index + 1, *coarse.rightHandSide);
    // Correct reads the solved coarse values and adjusts the fine values, and a final sweep then
    // smooths them.
    Dispatch(*programs_[kCorrect], coarse.values.get(), nullptr, level.values.get(), nullptr, level.dim, level.dim);
    Relax(level, rightHandSide);
}

void FluidPressureSolver::Solve(GpuResource& divergence, int cycles) {
    if (!Ready()) return;
    // A cycles value of zero or less does nothing and leaves the pressure as it was.
    for (int i = 0; i < cycles; ++i) Cycle(0, divergence);
}

std::unique_ptr<GpuResource> MakeFluidGrid(Adapter& adapter, uint32_t dim, uint32_t format) {
    return std::make_unique<GpuResource>(
        &adapter, MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                       ResourceDesc::kShaderResource | ResourceDesc::kUnorderedAccess |
                                       ResourceDesc::kUsageDefault,
                                   format, dim, dim));
}

/*
 * Simulates a fluid that carries the picture as dye on a square GPU grid and composites the dye
 * over an operator's image. The operator's function evaluates its inputs, then hands the G-buffer
 * velocity, the optional mask and the image to FluidSolver::Run, which turns elapsed time into a
 * whole number of fixed steps. Each step runs compute programs in a set order: forces, advection
 * of velocity and dye, optional Jacobi viscosity, divergence, pressure solve and projection.
 * Paired grids ping-pong by swapping their owning pointers instead of copying. Run then draws
 * image and dye into the destination; the first run, or a jump back in time, restarts and seeds
 * the dye from the image.
 */
#include "image/SSFluidsOp.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "deferred/CopyPass.h"
#include "deferred/GBufferPass.h"
#include "deferred/GBufferSet.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/FormatTable.h"
#include "device/GpuResource.h"
#include "device/SamplerDesc.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "graph/Property.h"
#include "image/FluidPressureSolver.h"
#include "image/PostStep.h"
#include "graph/Profiler.h"

namespace {
const OperatorRegistration<SSFluidsOp> kRegistration("SSFluids");

// Input positions, in the order the constructor declares them.
enum SSFluidsInput { kImageIn, kMaskIn, kInfluence, kForce, kViscosity, kStepsPerSecond };

// Same order as the solver's program enum (kAddForces to kProject), so the constructor's loop
// index i builds exactly the program later read as programs_[i].
constexpr const char* kComputeEntries[5] = {"addForces", "advect", "diffuse", "divergence", "project"};
const ShaderEntryPoints kCompositeEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
// With 10 sweeps the last one (i = 9) writes velocity_[1], so that grid ends up holding the
// diffused velocity.
constexpr int kDiffuseIterations = 10;

// Declares every program the constructor builds to the shader manifest during static
// initialisation, with the same file and entry names.
struct Manifest {
    Manifest() {
        for (const char* entry : kComputeEntries)
            RegisterShaderProgram({"ssFluids", ShaderEntryPoints{nullptr, nullptr, nullptr, nullptr, nullptr, entry}});
        RegisterShaderProgram({"ssFluidsComposite", kCompositeEntries});
    }
} kManifest;

// Linear filtering clamped on all axes, used for every grid and image the solver and composite
// read.
SamplerDesc LinearClamp() {
    return DefaultSamplerDesc(SamplerFilter::Linear |
                              SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp));
}

// Only the channels each grid uses. Full floats: in half floats the velocity rounds to three
// digits a step, and the stirring (chaotic by nature) ends up visibly elsewhere within a second;
// the pressure's gradient is a small difference of large values.
constexpr uint32_t kVelocityFormat = FormatCode::RG32F, kDivergenceFormat = FormatCode::R32F,
                   kDyeFormat = FormatCode::RGBA32F;

}  // namespace

// dim is rounded down to a multiple of 16 with a floor of 16, matching Dispatch's dim_ / 16
// groups: 500 gives 496, 10 gives 16.
FluidSolver::FluidSolver(Adapter& adapter, uint32_t dim)
    : adapter_(adapter), dim_(std::max<uint32_t>(16, dim / 16 * 16)) {
    for (int i = 0; i < 5; ++i) {
        auto p = std::make_unique<ShaderProgram>();
        // A program that fails to build or link leaves its slot null; Ready then reports false and
        // the operator never runs the solver.
        if (BuildBuiltInProgram("ssFluids", ShaderEntryPoints{nullptr, nullptr, nullptr, nullptr, nullptr,
                                                              kComputeEntries[i]},
                                *p) &&
            p->Linked())
            programs_[size_t(i)] = std::move(p);
    }
    auto composite = std::make_unique<ShaderProgram>();
    if (BuildBuiltInProgram("ssFluidsComposite", kCompositeEntries, *composite) && composite->Linked()) {
        composite->renderState = adapter.GetRenderState(CopyRenderStateDesc());
        programs_[kComposite] = std::move(composite);
    }
    // Two velocity and two dye grids, so every pass reads one grid and writes the other.
    for (int i = 0; i < 2; ++i) {
        velocity_[i] = MakeFluidGrid(adapter, dim_, kVelocityFormat);
        dye_[i] = MakeFluidGrid(adapter, dim_, kDyeFormat);
    }
    // The scratch grid shares the velocity format, which lets the viscosity loop swap it into the
    // velocity's place.
    scratch_ = MakeFluidGrid(adapter, dim_, kVelocityFormat);
    divergence_ = MakeFluidGrid(adapter, dim_, kDivergenceFormat);
    pressure_ = std::make_unique<FluidPressureSolver>(adapter, dim_);
    // Reset does not touch the dye; because it clears started_, the first Run seeds the dye from
    // the image.
    Reset();
}

FluidSolver::~FluidSolver() = default;

// True only when all six programs built and the pressure solver reports itself ready.
bool FluidSolver::Ready() const {
    for (const auto& p : programs_)
        if (!p) return false;
    return pressure_->Ready();
}

void FluidSolver::Reset() {
    const float zero[4] = {0, 0, 0, 0};
    DrawContext& draw = adapter_.GetDrawContext();
    for (int i = 0; i < 2; ++i) draw.ClearTarget(*velocity_[i], zero);
    draw.ClearTarget(*scratch_, zero);
    draw.ClearTarget(*divergence_, zero);
    pressure_->Reset();
    // With started_ false the next Run reseeds the dye and takes its time as the clock's start;
    // carry_ at zero drops any partial step.
    started_ = false;
    carry_ = 0.0f;
}

// gRegionScale, gRegionOffset and gInfluence are set unconditionally because the composite reads
// them. gDt is 1 / max(stepsPerSecond, 1): 250 gives 0.004, and zero or negative rates give 1. For
// dim_ 512, gDIMLog2 is 9.
void FluidSolver::SetParameters(ShaderProgram& p, const FluidSettings& s, const Region& region,
                                const GpuResource& reference, bool maskConnected) {
    ConstantBuffer* cb = p.GetConstantBuffer(0);
    if (!cb) return;
    const RegionParameters r = ComputeRegionParameters(region, reference.Width(), reference.Height());
    const float regionValues[4] = {float(region.x), float(region.y), float(region.width), float(region.height)};
    // One block for every program of the solver; the composite reads only the region pair and the
    // influence, so the simulation's parameters go only where they are declared.
    auto setSimulation = [cb](std::string_view name, const auto& value) {
        if (cb->Find(name)) cb->Set(name, value);
    };
    cb->Begin();
    cb->Set("gRegionScale", r.scale);
    cb->Set("gRegionOffset", r.offset);
    setSimulation("gRegion", regionValues);
    setSimulation("gDIM", float(dim_));
    setSimulation("gDIMLog2", std::log2(float(dim_)));
    setSimulation("gDt", 1.0f / std::max(s.stepsPerSecond, 1.0f));
    setSimulation("gViscosity", s.viscosity);
    setSimulation("gForce", s.force);
    cb->Set("gInfluence", s.influence);
    setSimulation("gMaskConnected", maskConnected ? 1.0f : 0.0f);
    cb->End();
}

// Inputs take compute slots 0, 1, 2 in list order, outputs take UAV slots 0 and 1, and a 512 grid
// dispatches 32 x 32 groups. All views are cleared afterwards so the program carries no bindings
// into the next dispatch, where this output may be read.
void FluidSolver::Dispatch(ShaderProgram& p, std::initializer_list<GpuResource*> inputs, GpuResource* out0,
                           GpuResource* out1) {
    uint32_t slot = 0;
    for (GpuResource* input : inputs) p.SetShaderResource(kComputeStage, slot++, input, LinearClamp());
    p.SetUnorderedAccess(0, out0);
    if (out1) p.SetUnorderedAccess(1, out1);
    adapter_.GetDrawContext().Dispatch(p, dim_ / 16, dim_ / 16);
    for (auto& view : p.resources[kComputeStage]) view = nullptr;
    for (auto& view : p.unorderedAccess) view = nullptr;
}

void FluidSolver::Step(const FluidSettings& s, GpuResource& velocity, GpuResource* mask, GpuResource& image,
                       const Region& region) {
    // Every program, the composite included, gets the step's parameters before any dispatch.
    for (const auto& p : programs_) SetParameters(*p, s, region, image, mask != nullptr);
    // Writes the solver's current velocity and dye. Without a mask the image fills slot 1, and
    // gMaskConnected being 0 tells the shader to ignore it.
    Dispatch(*programs_[kAddForces], {&velocity, mask ? mask : &image, &image}, velocity_[0].get(), dye_[0].get());
    Dispatch(*programs_[kAdvect], {velocity_[0].get(), velocity_[0].get()}, velocity_[1].get());
    // The dye is advected by the same pre-advection velocity as the velocity itself; both swaps
    // come after both dispatches.
    Dispatch(*programs_[kAdvect], {velocity_[0].get(), dye_[0].get()}, dye_[1].get());
    std::swap(dye_[0], dye_[1]);
    std::swap(velocity_[0], velocity_[1]);
    if (s.viscosity > 0.0f) {
        // Jacobi iterations of the implicit viscosity step from the advected velocity, which is
        // also the first guess. The grid holding the result becomes the velocity: no copies in or out.
        GpuResource* start = velocity_[0].get();
        GpuResource* guess = start;
        GpuResource* const scratch[2] = {scratch_.get(), velocity_[1].get()};
        for (int i = 0; i < kDiffuseIterations; ++i) {
            Dispatch(*programs_[kDiffuse], {start, guess}, scratch[i % 2]);
            guess = scratch[i % 2];
        }
        // velocity_[0] trades places with whichever owner holds the result, and the start grid
        // becomes that owner's scratch. With 10 sweeps that owner is velocity_[1].
        std::swap(velocity_[0], guess == scratch_.get() ? scratch_ : velocity_[1]);
    }
    Project();
}

void FluidSolver::Project() {
    // The pressure solver reads divergence_, and its pressure grid's gradient is then taken out of
    // the velocity into velocity_[1].
    Dispatch(*programs_[kDivergence], {velocity_[0].get()}, divergence_.get());
    pressure_->Solve(*divergence_);
    Dispatch(*programs_[kProject], {&pressure_->Pressure(), velocity_[0].get()}, velocity_[1].get());
    std::swap(velocity_[0], velocity_[1]);
}

void FluidSolver::Run(const FluidSettings& s, float time, GpuResource& velocity, GpuResource* mask,
                      GpuResource& image, GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Simulation: SSFluids");
    // time < lastTime_ catches rewinding or scrubbing back; the simulation starts over instead of
    // stepping backwards.
    if (!started_ || time < lastTime_) {
        // The dye starts as the picture.
        ShaderProgram& composite = *programs_[kComposite];
        Reset();
        started_ = true;
        lastTime_ = time;
        DrawContext& draw = adapter_.GetDrawContext();
        // A grid-sized image in the dye format is copied as is; any other image is resampled into
        // the whole grid, while the region parameters still come from the image.
        if (image.Desc().format == dye_[0]->Desc().format && image.Width() == dim_ && image.Height() == dim_)
            draw.CopyResource(*dye_[0], image);
        else {
            // Through the composite at full influence of the image: dye := image.
            FluidSettings copy = s;
            copy.influence = 0.0f;
            SetParameters(composite, copy, region, image, false);
            composite.SetShaderResource(kPixelStage, 0, &image, LinearClamp());
            composite.SetShaderResource(kPixelStage, 1, dye_[1].get(), LinearClamp());
            FullScreenPass(*dye_[0], composite, Region{0, 0, int32_t(dim_), int32_t(dim_)});
        }
    }
    // At 240 steps/s and 60 fps each frame adds about 4.0 to carry_. A sum of 3.9999 still yields
    // 4 steps through the 1e-3 allowance, leaving -0.0001. On the first run lastTime_ equals time,
    // so no step is taken and only the seeded dye is composited.
    const float stepsPerSecond = std::max(s.stepsPerSecond, 1.0f);
    carry_ += (time - lastTime_) * stepsPerSecond;
    lastTime_ = time;
    // A step due within rounding of this frame is taken now, so a steady frame rate that divides
    // the step rate steps evenly instead of alternating short and long frames.
    int steps = int(std::floor(carry_ + 1e-3f));
    carry_ -= float(steps);
    // After a long stall, for example 250 steps due, only 16 are taken and the backlog is dropped
    // instead of being spread over later frames.
    if (steps > kMaxStepsPerRun) steps = kMaxStepsPerRun, carry_ = 0.0f;
    for (int i = 0; i < steps; ++i) Step(s, velocity, mask, image, region);

    // The composite always runs, even with zero steps, so each frame writes the destination over
    // the region.
    ShaderProgram& composite = *programs_[kComposite];
    SetParameters(composite, s, region, image, mask != nullptr);
    composite.SetShaderResource(kPixelStage, 0, &image, LinearClamp());
    composite.SetShaderResource(kPixelStage, 1, dye_[0].get(), LinearClamp());
    FullScreenPass(destination, composite, region);
}

// Declaration order must match SSFluidsInput, which Evaluate indexes sources by.
SSFluidsOp::SSFluidsOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddImageInput("MaskIn");
    AddFloatInput("Influence", 1.0f);
    AddFloatInput("Force", 1.0f);
    AddFloatInput("Viscosity", 0.25f);
    AddFloatInput("Steps Per Second", 250.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<SSFluidsFunction>());
    FinishDeclaration();
}

SSFluidsOp::SSFluidsFunction::SSFluidsFunction() {
    // Without an adapter solver_ stays null, and Evaluate passes the image through.
    if (Adapter* adapter = CurrentAdapter()) solver_ = std::make_unique<FluidSolver>(*adapter);
}
SSFluidsOp::SSFluidsFunction::~SSFluidsFunction() = default;

void SSFluidsOp::SSFluidsFunction::Rewind() {
    // A solver that is not ready is left alone, so rewinding never dispatches its null programs.
    if (solver_ && solver_->Ready()) solver_->Reset();
}

void SSFluidsOp::SSFluidsFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // ImageIn's result is read from ctx.currentImage. Each early return below leaves that image
    // current, so the operator lets it through.
    sources[kImageIn]->Evaluate(time, ctx);
    GpuResource* image = ctx.currentImage;
    if (!image) return;
    GpuResource* mask = EvaluateImage(*sources[kMaskIn], time, ctx);
    FluidSettings s;
    s.influence = EvaluateFloat(*sources[kInfluence], time, ctx);
    s.force = EvaluateFloat(*sources[kForce], time, ctx);
    s.viscosity = EvaluateFloat(*sources[kViscosity], time, ctx);
    s.stepsPerSecond = EvaluateFloat(*sources[kStepsPerSecond], time, ctx);
    // All inputs are evaluated before this check, so the sources are evaluated even when the
    // simulation is skipped.
    if (!solver_ || !solver_->Ready() || ctx.loading || !ctx.gbuffer) return;
    GpuResource* velocity = ctx.gbuffer->Target(GBufferSet::kVelocity);
    GpuResource* destination = PostDestination(ctx, image);
    if (!velocity || !destination) return;
    solver_->Run(s, time, *velocity, mask, *image, *destination, ctx.region);
    // The composite becomes the image the next operator sees.
    ctx.currentImage = destination;
}

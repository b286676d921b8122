/*
 * Simulates a fixed set of kFluidCount fluid particles with smoothed-particle hydrodynamics on the
 * GPU and draws them as point sprites into the G-buffer. Each step bins the particles into voxels
 * with a counting sort (count, scan, scatter, order) and finds neighbours through the voxel start
 * and end ranges. It then computes density, then acceleration, and integrates back into the
 * particle buffer; SortByBitonicNetwork fills the same ranges with a bitonic network instead.
 * StepsDue turns elapsed time into whole fixed-rate steps and carries the remainder. Ready creates
 * the buffers once and clears the particles; Evaluate then steps and either hands the particles to
 * a fluid capture or draws them.
 */
#include "simulation/SPHOp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "deferred/DeferredResources.h"
#include "deferred/GBufferPass.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/MeshBuffers.h"
#include "device/RenderState.h"
#include "device/ResourceDesc.h"
#include "device/assets/FormatCode.h"
#include "device/ShaderManifest.h"
#include "graph/OperatorRegistry.h"
#include "simulation/BitonicSort.h"
#include "simulation/FluidCapture.h"
#include "simulation/SpriteSceneCopy.h"
#include "graph/Profiler.h"

namespace {
const OperatorRegistration<SPHOp> kRegistration("SPH");

// Compute-only entry points: only the sixth slot is set.
constexpr ShaderEntryPoints Compute(const char* entry) {
    return ShaderEntryPoints{nullptr, nullptr, nullptr, nullptr, nullptr, entry};
}
const ShaderEntryPoints kCount = Compute("countCells"), kScanBlocks = Compute("scanBlocks"),
                        kScan = Compute("scanCells"), kScatter = Compute("scatterCells"), kOrder = Compute("orderCells"),
                        kClear = Compute("clear"),
                        kDensity = Compute("density"), kAcceleration = Compute("acceleration"),
                        kIntegrate = Compute("integrate");
const ShaderEntryPoints kHash = Compute("main"), kSort = Compute("sort"), kTranspose = Compute("matrixTranspose"),
                        kPost = Compute("sortPostPass"), kVoxels = Compute("voxelIndices"),
                        kFill = Compute("voxelIndicesFill");
const ShaderEntryPoints kSprites{"VS", nullptr, nullptr, "GS", "PS", nullptr};
// Several shader files supply two entry points, each registered as its own program: scanCells,
// scatterCells, bitonicSort and voxelIndices.
const ShaderProgramRegistrar kManifest[] = {
    {"sph//countCells", kCount},    {"sph//scanCells", kScanBlocks},    {"sph//scanCells", kScan},
    {"sph//scatterCells", kScatter}, {"sph//scatterCells", kOrder},     {"sph//resetParticles", kClear},    {"sph//density", kDensity},
    {"sph//acceleration", kAcceleration}, {"sph//integrate", kIntegrate}, {"sph//pointsprites", kSprites},
    {"sph//hashParticles", kHash},  {"sph//bitonicSort", kSort},        {"sph//bitonicSort", kTranspose},
    {"sph//sortPostPass", kPost},   {"sph//voxelIndices", kVoxels},     {"sph//voxelIndices", kFill}};

// Dispatch sizes are counts divided by 1,024 per group, rounding down.
constexpr uint32_t kGroups = kFluidCount / 1024;        // 64
constexpr uint32_t kVoxelGroups = kFluidVoxels / 1024;  // 16

// Order matches the constructor's Add*Input calls.
enum Input { kParticleSize, kEmissiveR, kEmissiveG, kEmissiveB, kResetInput };

// Binds resources for one dispatch and unbinds them afterwards.
void Run(DrawContext& draw, ShaderProgram& program, std::initializer_list<GpuResource*> reads,
         std::initializer_list<GpuResource*> writes, uint32_t groups) {
    // Reads go to shader-resource slots and writes to unordered-access slots, both numbered from 0
    // in list order, so each call's lists must follow the shader's slots.
    uint32_t slot = 0;
    for (GpuResource* r : reads) program.SetShaderResource(kComputeStage, slot++, r);
    slot = 0;
    for (GpuResource* w : writes) program.SetUnorderedAccess(slot++, w);
    draw.Dispatch(program, groups, 1);
    // Both kinds are cleared after the dispatch, so a buffer written here can be bound for reading
    // by the next Run without still being bound for writing.
    for (slot = 0; slot < writes.size(); ++slot) program.SetUnorderedAccess(slot, nullptr);
    for (slot = 0; slot < reads.size(); ++slot) program.SetShaderResource(kComputeStage, slot, nullptr);
}
}  // namespace

SPHOp::SPHOp() {
    category = OperatorCategory::Render;
    AddFloatInput("ParticleSize", 0.01f);
    AddFloatInput("Emissive.R", 1.0f);
    AddFloatInput("Emissive.G", 1.0f);
    AddFloatInput("Emissive.B", 1.0f);
    AddFloatInput("Reset", 0.0f, PropertyFlags::Toggle);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<SPHFunction>());
    FinishDeclaration();
}

SPHOp::SPHFunction::SPHFunction()
    : count_("sph//countCells", kCount),
      scanBlocks_("sph//scanCells", kScanBlocks),
      scan_("sph//scanCells", kScan),
      scatter_("sph//scatterCells", kScatter),
      order_("sph//scatterCells", kOrder),
      reset_("sph//resetParticles", kClear),
      density_Program_("sph//density", kDensity),
      acceleration_("sph//acceleration", kAcceleration),
      integrate_("sph//integrate", kIntegrate),
      sprites_("sph//pointsprites", kSprites),
      hash_("sph//hashParticles", kHash),
      sort_("sph//bitonicSort", kSort),
      transpose_("sph//bitonicSort", kTranspose),
      postPass_("sph//sortPostPass", kPost),
      voxelClear_("sph//voxelIndices", kVoxels),
      voxelFill_("sph//voxelIndices", kFill),
      sceneCopy_(std::make_unique<SpriteSceneCopy>()) {}

SPHOp::SPHFunction::~SPHFunction() = default;

bool SPHOp::SPHFunction::Ready() {
    Adapter* adapter = CurrentAdapter();
    if (!adapter) return false;
    // created_ is set first: the buffers are made only on the first call with an adapter, while
    // the programs are checked on every call.
    if (!created_) {
        created_ = true;
        auto buffer = [&](uint32_t count, uint32_t bytes, const void* data = nullptr) {
            return GpuResource::CreateStructuredBuffer(adapter, count, bytes, data);
        };
        // 32 bytes per particle record; sorted_ holds the same records reordered by the sort.
        particles_ = buffer(kFluidCount, 32);
        sorted_ = buffer(kFluidCount, 32);
        // Typed, so that the neighbour search fetches through the texture path, which a software
        // GPU gathers many times faster than storage-buffer loads.
        auto typed = [&](uint32_t format) {
            ResourceDesc desc = MakeResourceDesc(
                ResourceDesc::kShaderResource | ResourceDesc::kUnorderedAccess | ResourceDesc::kUsageDefault, format,
                kFluidCount);
            desc.arraySize = 1;
            return std::make_unique<GpuResource>(adapter, desc);
        };
        positions_ = typed(FormatCode::RGBA32F);
        velocities_ = typed(FormatCode::RGBA32F);
        density_ = typed(FormatCode::R32F);
        // The count pass adds to the block counts; the scan leaves them at zero again.
        const std::vector<uint32_t> zeros(kGroups * kFluidVoxels, 0u);
        blockCounts_ = buffer(kGroups * kFluidVoxels, 4, zeros.data());
        blockOffsets_ = buffer(kGroups * kFluidVoxels, 4);
        counts_ = buffer(kFluidVoxels, 4);
        acceleration = buffer(kFluidCount, 16);
        keys_ = buffer(kFluidCount, 8);
        scratch_ = buffer(kFluidCount, 8);
        voxelStart_ = buffer(kFluidVoxels, 4);
        voxelEnd_ = buffer(kFluidVoxels, 4);
        // Starts the fluid from the reset program's output, if that program is available now.
        if (ShaderProgram* reset = reset_.Get()) Run(adapter->GetDrawContext(), *reset, {}, {particles_.get()}, kGroups);
    }
    // Only the nine programs of the counting-sort path are required here, and while any is missing
    // Evaluate does nothing; the sprite and bitonic programs are checked where they are used.
    for (BuiltInProgram* p : {&count_, &scanBlocks_, &scan_, &scatter_, &order_, &reset_, &density_Program_, &acceleration_,
                              &integrate_})
        if (!p->Get()) return false;
    // Checks the first and last of the buffers created above.
    return particles_ && voxelEnd_;
}

// Dereferences the reset program unchecked; Rewind checks it first, and Evaluate reaches here only
// after Ready has.
void SPHOp::SPHFunction::Reset(DrawContext& draw) { Run(draw, *reset_.Get(), {}, {particles_.get()}, kGroups); }

void SPHOp::SPHFunction::Rewind() {
    Adapter* adapter = CurrentAdapter();
    if (adapter && particles_ && reset_.Get()) Reset(adapter->GetDrawContext());
    // With the remainder and last time dropped, the first evaluation after a rewind runs no step.
    carried_ = 0.0;
    hasLastTime_ = false;
}

void SPHOp::SPHFunction::Sort(DrawContext& draw) {
    ScopedDebugGroup group(draw, "SORT VOXELS");
    // Each pass reads what the previous one wrote: Count fills blockCounts_ and keys_, Scan works
    // over the count and range buffers, Scatter writes scratch_, and Order gathers into the sorted
    // copies.
    Count(draw);
    Scan(draw);
    Scatter(draw);
    Order(draw);
}

void SPHOp::SPHFunction::Count(DrawContext& draw) {
    Run(draw, *count_.Get(), {particles_.get()}, {blockCounts_.get(), keys_.get()}, kGroups);
}

void SPHOp::SPHFunction::Scan(DrawContext& draw) {
    const auto scanBuffers = {blockCounts_.get(), blockOffsets_.get(), counts_.get(), voxelStart_.get(),
                              voxelEnd_.get()};
    // The first dispatch runs in kVoxelGroups groups and the second in a single group; both bind
    // the same five buffers in the same slots.
    Run(draw, *scanBlocks_.Get(), {}, scanBuffers, kVoxelGroups);
    Run(draw, *scan_.Get(), {}, scanBuffers, 1);
}

void SPHOp::SPHFunction::Scatter(DrawContext& draw) {
    Run(draw, *scatter_.Get(), {keys_.get(), voxelStart_.get(), voxelEnd_.get(), blockOffsets_.get()},
        {scratch_.get()}, kGroups);
}

void SPHOp::SPHFunction::Order(DrawContext& draw) {
    // Writes keys_ again, as well as sorted_, positions_ and velocities_, which density,
    // acceleration and integration read.
    Run(draw, *order_.Get(), {scratch_.get(), voxelStart_.get(), voxelEnd_.get(), blockOffsets_.get(), particles_.get()},
        {keys_.get(), sorted_.get(), positions_.get(), velocities_.get()}, kGroups);
}

void SPHOp::SPHFunction::SortByBitonicNetwork(DrawContext& draw) {
    // Without all six bitonic programs it returns before any dispatch, leaving the earlier sort
    // results in place.
    for (BuiltInProgram* p : {&hash_, &sort_, &transpose_, &postPass_, &voxelClear_, &voxelFill_})
        if (!p->Get()) return;
    ScopedDebugGroup group(draw, "SORT VOXELS");
    Run(draw, *hash_.Get(), {}, {particles_.get(), keys_.get()}, kGroups);
    ShaderProgram& sort = *sort_.Get();
    ShaderProgram& transpose = *transpose_.Get();
    BitonicPasses passes;
    // Before each round of the schedule, both programs get the same level, mask and grid size.
    passes.constants = [&](uint32_t level, uint32_t mask, uint32_t width, uint32_t height) {
        for (ShaderProgram* program : {&sort, &transpose}) {
            ConstantBuffer* cb = program->GetConstantBuffer(0);
            if (!cb) continue;
            cb->Begin();
            cb->Set("gLevel", level);
            cb->Set("gLevelMask", mask);
            cb->Set("gWidth", width);
            cb->Set("gHeight", height);
            cb->End();
        }
    };
    // The sort pass runs in place on whichever of keys_ or scratch_ the schedule names.
    passes.sort = [&](bool onScratch) { Run(draw, sort, {}, {onScratch ? scratch_.get() : keys_.get()}, kGroups); };
    passes.transpose = [&](bool toScratch, uint32_t groupsX, uint32_t groupsY) {
        // Transposes move data between keys_ and scratch_ in either direction; the flag picks
        // source and destination.
        GpuResource* from = toScratch ? keys_.get() : scratch_.get();
        GpuResource* to = toScratch ? scratch_.get() : keys_.get();
        transpose.SetShaderResource(kComputeStage, 0, from);
        transpose.SetUnorderedAccess(0, to);
        // Dispatched on a two-dimensional grid, unlike Run's single row of groups.
        draw.Dispatch(transpose, groupsX, groupsY);
        transpose.SetUnorderedAccess(0, nullptr);
        transpose.SetShaderResource(kComputeStage, 0, nullptr);
    };
    RunBitonicSchedule(kFluidCount, passes);
    // The sorted keys drive a post pass that writes the same sorted copies the counting path's
    // Order writes.
    Run(draw, *postPass_.Get(), {keys_.get(), particles_.get()}, {sorted_.get(), positions_.get(), velocities_.get()},
        kGroups);
    // Voxel ranges are cleared before they are filled from the sorted keys.
    Run(draw, *voxelClear_.Get(), {}, {voxelStart_.get(), voxelEnd_.get()}, kVoxelGroups);
    Run(draw, *voxelFill_.Get(), {keys_.get()}, {voxelStart_.get(), voxelEnd_.get()}, kVoxelGroups);
}

void SPHOp::SPHFunction::Density(DrawContext& draw) {
    // Neighbours are found through positions_ and the voxel start and end ranges.
    Run(draw, *density_Program_.Get(), {positions_.get(), voxelStart_.get(), voxelEnd_.get()}, {density_.get()},
        kGroups);
}

void SPHOp::SPHFunction::Acceleration(DrawContext& draw) {
    Run(draw, *acceleration_.Get(),
        {positions_.get(), voxelStart_.get(), voxelEnd_.get(), density_.get(), velocities_.get()},
        {acceleration.get()}, kGroups);
}

void SPHOp::SPHFunction::Integrate(DrawContext& draw) {
    // Reads the sorted copy with the accelerations and writes back into particles_, which the next
    // Count reads.
    Run(draw, *integrate_.Get(), {sorted_.get(), acceleration.get()}, {particles_.get()}, kGroups);
}

void SPHOp::SPHFunction::Step(DrawContext& draw) {
    // Sort must come first: density and acceleration read the ranges and sorted copies it writes.
    Sort(draw);
    Density(draw);
    Acceleration(draw);
    Integrate(draw);
    ++steps_;
}

uint32_t SPHOp::SPHFunction::StepsDue(float time) {
    // Going back in time, a non-finite time or the first evaluation advances nothing.
    double dt = hasLastTime_ ? double(time) - double(lastTime_) : 0.0;
    // Clamping to kFluidMaxFrameTime bounds how many steps a single stall can request.
    dt = std::isfinite(dt) ? std::clamp(dt, 0.0, double(kFluidMaxFrameTime)) : 0.0;
    if (std::isfinite(time)) {
        lastTime_ = time;
        hasLastTime_ = true;
    }
    carried_ += dt;
    // Frame times in float seconds do not add up to exact multiples of a step: a thousandth of a
    // step of slack keeps 60 frames of 1/60 s from giving 59 steps.
    const double due = std::floor(carried_ * kFluidStepsPerSecond + 1e-3);
    // Example: carried_ × kFluidStepsPerSecond = 2.9995 gives floor(3.0005) = 3 steps; subtracting
    // them leaves a tiny negative time, which the max clamps to 0.
    carried_ = std::max(carried_ - due / kFluidStepsPerSecond, 0.0);
    return uint32_t(due);
}

void SPHOp::SPHFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    if (!Ready()) return;
    ShaderProgram* sprites = sprites_.Get();
    if (!sprites || !sprites->HasStage(kVertexStage) || !sprites->HasStage(kPixelStage)) return;
    const float size = FiniteOr(EvaluateFloat(*sources[kParticleSize], time, ctx), 0.0f);
    const float color[4] = {FiniteOr(EvaluateFloat(*sources[kEmissiveR], time, ctx), 0.0f),
                            FiniteOr(EvaluateFloat(*sources[kEmissiveG], time, ctx), 0.0f),
                            FiniteOr(EvaluateFloat(*sources[kEmissiveB], time, ctx), 0.0f), 1.0f};
    const bool reset = EvaluateFloat(*sources[kResetInput], time, ctx) > 0.5f;
    // Inputs are read even during loading, but nothing is stepped or drawn then and lastTime_ is
    // left as it was.
    if (ctx.loading) return;
    DrawContext& draw = CurrentAdapter()->GetDrawContext();
    {
        ScopedDebugGroup group(draw, "SPH step");
        ProfilePass profilePass("Simulation: SPH step");
        // Steps are computed before the reset test, so lastTime_ advances even while reset is
        // held; a reset throws the due steps and the carried time away.
        const uint32_t due = StepsDue(time);
        if (reset) {
            Reset(draw);
            carried_ = 0.0;
        } else {
            for (uint32_t i = 0; i < due; ++i) Step(draw);
        }
    }

    // With an active fluid capture the particles go to it, with the world transform and camera,
    // and no sprites are drawn.
    if (FluidCapture* capture = FluidCapture::Current()) {
        capture->Add({particles_.get(), kFluidCount, ctx.worldTransform, ctx.camera});
        return;
    }
    DeferredResources* deferred = GetDeferredResources(ctx);
    if (!deferred || !ctx.gbuffer) return;
    // The render state is built once, from the first drawing context's state with culling turned
    // off; later changes to ctx.renderState do not reach it.
    if (!sprites->renderState) {
        RenderStateDesc desc = SpriteSceneCopy::BlendedState(ctx.renderState);
        desc.flags &= ~RenderStateDesc::kCullMask;
        sprites->renderState = deferred->adapter.GetRenderState(desc);
    }
    deferred->pass.SetPerDrawParameters(*sprites, ctx);
    if (ConstantBuffer* cb = sprites->GetConstantBuffer(1)) {
        cb->Begin();
        cb->Set("gColor", color);
        cb->Set("gSize", size);
        cb->End();
    }
    // No vertex buffer is used: the point list has kFluidCount vertices, and the vertex stage
    // reads particles_ from slot 1.
    sprites->SetShaderResource(kVertexStage, 1, particles_.get());
    MeshBuffers points;
    points.flags = MeshBuffers::kPointList << MeshBuffers::kTopologyShift;
    points.vertexCount = kFluidCount;
    DrawItem item;
    item.program = sprites;
    item.mesh = &points;
    ScopedDebugGroup group(draw, "SPH draw");
    ProfilePass profilePass("Simulation: SPH draw");
    // The scene copy is made and bound before the G-buffer targets are bound for the draw.
    sceneCopy_->CopyAndBind(ctx, *sprites);
    draw.BindTargets(ctx.targets);
    draw.Draw(item);
    draw.UnbindTargets();
    // Unbinds particles_ from the sprite program so the buffer is not left bound for the next
    // step's writes.
    sprites->SetShaderResource(kVertexStage, 1, nullptr);
    SpriteSceneCopy::Unbind(*sprites);
    ++ctx.lists.gbufferDraws;
}

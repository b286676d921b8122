/*
 * Registers three operators whose geometry comes from their own shader files, and on each
 * evaluation writes their inputs into shader constants and issues a generated-vertex draw whose
 * count comes from the inputs, capped at 2^24. Each function builds its program once, on the first
 * evaluation that finds deferred resources; tried_ records that attempt, so a failed build is
 * never retried. PointGrid and Corruption draw point lists that their geometry stage expands, with
 * back-face culling removed. ProcMesh dispatches a compute program that fills a structured vertex
 * buffer and then draws that buffer as a triangle list. Constants are filled even while loading;
 * only dispatches and draws are skipped.
 */
#include "scene/ProceduralOperators.h"

#include <algorithm>

#include "base/Diagnostics.h"
#include "deferred/DeferredResources.h"
#include "deferred/GeneratedGeometry.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/MeshBuffers.h"
#include "device/SamplerDesc.h"
#include "device/ShaderBlobCache.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "graph/FrameLists.h"

namespace {

// One registration per operator type, keyed by the quoted name.
const OperatorRegistration<PointGridOp> kPointGrid("PointGrid");
const OperatorRegistration<CorruptionOp> kCorruption("Corruption");
const OperatorRegistration<ProcMeshOp> kProcMesh("ProcMesh");

// Input positions, in the order the constructor declares them.
struct PointGridInput { enum : size_t { kShader, kSize, kOffset = kSize + 2, kHeightMap = kOffset + 2, kParam1 }; };
// The shader, then eighteen floats from Point1.X to EndPointOffset.
struct CorruptionInput { enum : size_t { kShader, kPoint1, kFloatCount = 18 }; };
// Six text inputs, then CastShadows, Attractors, Points and Tris Per Point, then the eight params
// at kParam0 through kParam0 + 7.
struct ProcMeshInput {
    enum : size_t { kVsGsPsFilepath, kCsFilepath, kVsEntryPoint, kPsEntryPoint, kGsEntryPoint, kCsEntryPoint,
                    kCastShadows, kAttractors, kPoints, kTrisPerPoint, kParam0, kParamCount = 8 };
};

// Positional entry points: as ProcMesh fills them, the first is vertex, the fourth geometry, the
// fifth pixel and the sixth compute.
const ShaderEntryPoints kExpandEntries{"VS", nullptr, nullptr, "GS", "PS", nullptr};
const ShaderEntryPoints kComputeEntries{nullptr, nullptr, nullptr, nullptr, nullptr, "CS"};
// Each registrar pairs an example shader file with the entry-point set it is built with.
const ShaderProgramRegistrar kGrassManifest("data/shaders/pointgrid_grass.hlsl", kExpandEntries);
const ShaderProgramRegistrar kTubeManifest("data/shaders/corruption_tube.hlsl", kExpandEntries);
const ShaderProgramRegistrar kProcRenderManifest("data/shaders/procmesh_example.hlsl", kExpandEntries);
const ShaderProgramRegistrar kProcComputeManifest("data/shaders/procmesh_example_cs.hlsl", kComputeEntries);

// 16,777,216 vertices: the upper bound for every draw or buffer these operators size from their
// inputs.
constexpr int32_t kMaxGeneratedVertices = 1 << 24;

// The G-buffer pass's render state without back-face culling: blades and ribbons have two sides.
void UseStateWithoutCulling(ShaderProgram& program, RenderContext& ctx) {
    // The pass's current state is copied and only the cull-back flag is cleared. With no current
    // adapter, the program's render state is left as it was.
    if (Adapter* adapter = CurrentAdapter()) {
        RenderStateDesc desc = ctx.renderState;
        desc.flags &= ~RenderStateDesc::kCullBack;
        program.renderState = adapter->GetRenderState(desc);
    }
}

}  // namespace

// ---- PointGrid --------------------------------------------------------------------------------

PointGridOp::PointGridOp() {
    category = OperatorCategory::Geometry;
    AddTextInput("Shader", "", PropertyFlags::ShaderPath);
    AddFloatInput("Size.X", 10.0f);
    AddFloatInput("Size.Y", 10.0f);
    AddFloatInput("Offset.X", 1.0f);
    AddFloatInput("Offset.Y", 1.0f);
    AddImageInput("HeightMap");
    AddFloatInput("Param1.X", 1.0f);
    AddFloatInput("Param1.Y", 1.0f);
    AddFloatInput("Param1.Z", 1.0f);
    AddFloatInput("Param1.W", 1.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<PointGridFunction>());
    FinishDeclaration();
}

PointGridOp::PointGridFunction::PointGridFunction() = default;
PointGridOp::PointGridFunction::~PointGridFunction() = default;

void PointGridOp::PointGridFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    DeferredResources* deferred = GetDeferredResources(ctx);
    if (!deferred) return;
    // tried_ is set before building, so the shader path is read once: editing it later, or fixing
    // a broken file, has no effect on this instance.
    if (!tried_) {
        tried_ = true;
        const std::string path = EvaluateText(*sources[PointGridInput::kShader], time, ctx);
        if (BuildOperatorProgram("PointGrid", path, kExpandEntries, program_))
            UseStateWithoutCulling(*program_, ctx);
    }
    // The program must have pixel, vertex and geometry stages; otherwise nothing is bound or
    // drawn.
    if (!program_ || !program_->HasStage(kPixelStage) ||
        !(program_->HasStage(kVertexStage) && program_->HasStage(kGeometryStage)))
        return;
    float v[8];
    // v[0..3] hold Size.X, Size.Y, Offset.X, Offset.Y, since kOffset follows the two size slots.
    for (int i = 0; i < 4; ++i) v[i] = EvaluateFloat(*sources[PointGridInput::kSize + size_t(i)], time, ctx);
    float param[4];
    for (int i = 0; i < 4; ++i) param[i] = EvaluateFloat(*sources[PointGridInput::kParam1 + size_t(i)], time, ctx);
    // The product is taken in double and then truncated: 10 x 10 gives 100 points, 10.5 x 10 gives
    // 105, 0.5 x 1 gives 0, and 5000 x 5000 is capped at 16,777,216. Two negative sizes give a
    // positive product, so -10 x -10 also draws 100.
    const double product = double(v[0]) * double(v[1]);
    const uint32_t count = product >= 1.0 ? uint32_t(std::min(product, double(kMaxGeneratedVertices))) : 0;
    GpuResource* heightMap = nullptr;
    // The height map is evaluated only when something is connected. Its evaluation leaves the
    // image in ctx.currentImage, which is read and then put back.
    if (!sources[PointGridInput::kHeightMap]->sources.empty()) {
        GpuResource* saved = ctx.currentImage;
        sources[PointGridInput::kHeightMap]->Evaluate(time, ctx);
        heightMap = ctx.currentImage;
        ctx.currentImage = saved;
    }
    deferred->pass.SetPerDrawParameters(*program_, ctx);
    // Constant buffer slot 1; if the program has none, the constants are skipped but the texture
    // is still bound and the draw still happens.
    if (ConstantBuffer* cb = program_->GetConstantBuffer(1)) {
        const float size[2] = {v[0], v[1]}, offset[2] = {v[2], v[3]};
        cb->Begin();
        cb->Set("gSize", size);
        cb->Set("gOffset", offset);
        cb->Set("gTime", time);
        cb->Set("gParam1", param);
        cb->Set("gHasHeightMap", heightMap ? 1.0f : 0.0f);
        cb->End();
    }
    // With no height map, the pass's white texture fills slot 5 so the vertex stage always has a
    // resource there; gHasHeightMap 0 marks that case.
    program_->SetShaderResource(kVertexStage, 5, heightMap ? heightMap : &deferred->pass.WhiteTexture(),
                                DefaultSamplerDesc(SamplerFilter::Linear));
    // While loading, all state is set up but nothing is drawn.
    if (ctx.loading) return;
    DrawGeneratedVertices(ctx, *program_, count, MeshBuffers::kPointList);
}

// ---- Corruption -------------------------------------------------------------------------------

CorruptionOp::CorruptionOp() {
    category = OperatorCategory::Geometry;
    AddTextInput("Shader", "", PropertyFlags::ShaderPath);
    // The order must match CorruptionInput and the indices used in Evaluate: entry 12 is
    // PointCout, 13 to 16 the radii and power, 17 EndPointOffset.
    const struct {
        const char* name;
        float value;
    } inputs[] = {{"Point1.X", -2}, {"Point1.Y", 0}, {"Point1.Z", 0}, {"ControlPoint1.X", 1}, {"ControlPoint1.Y", 0},
                  {"ControlPoint1.Z", 0}, {"Point2.X", 2}, {"Point2.Y", 0}, {"Point2.Z", 0}, {"ControlPoint2.X", -1},
                  {"ControlPoint2.Y", 0}, {"ControlPoint2.Z", 0}, {"PointCout", 1024}, {"StartRadius", 4},
                  {"EndRadius", 4}, {"MiddleRadius", 1}, {"RadiusPower", 2}, {"EndPointOffset", 1}};
    for (const auto& input : inputs) AddFloatInput(input.name, input.value);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<CorruptionFunction>());
    FinishDeclaration();
}

CorruptionOp::CorruptionFunction::CorruptionFunction() = default;
CorruptionOp::CorruptionFunction::~CorruptionFunction() = default;

void CorruptionOp::CorruptionFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    DeferredResources* deferred = GetDeferredResources(ctx);
    if (!deferred) return;
    if (!tried_) {
        tried_ = true;
        const std::string path = EvaluateText(*sources[CorruptionInput::kShader], time, ctx);
        if (BuildOperatorProgram("Corruption", path, kExpandEntries, program_))
            UseStateWithoutCulling(*program_, ctx);
    }
    if (!program_ || !program_->HasStage(kPixelStage) ||
        !(program_->HasStage(kVertexStage) && program_->HasStage(kGeometryStage)))
        return;
    float v[CorruptionInput::kFloatCount];
    for (size_t i = 0; i < CorruptionInput::kFloatCount; ++i)
        v[i] = EvaluateFloat(*sources[CorruptionInput::kPoint1 + i], time, ctx);
    // std::clamp returns a NaN unchanged, because every comparison with it is false, so the
    // following line maps a NaN to 0.
    v[17] = std::clamp(v[17], 0.0f, 1.0f);
    if (!(v[17] >= 0.0f)) v[17] = 0.0f;  // NaN
    // Truncated and capped: 1024 gives 1024 points, 0.5 or NaN gives 0, and 3e7 gives 16,777,216.
    const uint32_t count = v[12] >= 1.0f ? uint32_t(std::min(v[12], float(kMaxGeneratedVertices))) : 0;
    deferred->pass.SetPerDrawParameters(*program_, ctx);
    if (ConstantBuffer* cb = program_->GetConstantBuffer(1)) {
        cb->Begin();
        // Each point takes 12 bytes, three consecutive floats: Point1 from v[0..2], ControlPoint1
        // from v[3..5], Point2 from v[6..8], ControlPoint2 from v[9..11].
        cb->Set("gPoint1", &v[0], 12);
        cb->Set("gControlPoint1", &v[3], 12);
        cb->Set("gPoint2", &v[6], 12);
        cb->Set("gControlPoint2", &v[9], 12);
        // The shader receives the raw float, not the truncated draw count: an input of 0.5 sends
        // 0.5 while drawing 0 points.
        cb->Set("gPointCount", v[12]);
        cb->Set("gStartRadius", v[13]);
        cb->Set("gEndRadius", v[14]);
        cb->Set("gMiddleRadius", v[15]);
        cb->Set("gRadiusPower", v[16]);
        cb->Set("gEndPointOffset", v[17]);
        cb->Set("gTime", time);
        cb->End();
    }
    // While loading, constants are set but nothing is drawn.
    if (ctx.loading) return;
    DrawGeneratedVertices(ctx, *program_, count, MeshBuffers::kPointList);
}

// ---- ProcMesh ---------------------------------------------------------------------------------

void ProcMeshThreadGroups(int32_t n, uint32_t& gx, uint32_t& gy) {
    // Doubling alternates from gx: n = 1000 gives 1x1 (256), then 2x1 (512), then 2x2 (1024),
    // which covers it. n of 256 or less, zero or negative gives 1x1. Both reaching 64 covers
    // 1,048,576 points, the Points maximum.
    gx = gy = 1;
    bool x = true;
    while (uint64_t(gx) * gy * 256 < uint64_t(std::max(n, 0)) && (gx < 64 || gy < 64)) {
        (x ? gx : gy) *= 2;
        x = !x;
    }
    gx = std::min(gx, 64u);
    gy = std::min(gy, 64u);
}

ProcMeshOp::ProcMeshOp() {
    category = OperatorCategory::Geometry;
    AddTextInput("VSGSPS Filepath", "", PropertyFlags::ShaderPath);
    AddTextInput("CS Filepath", "", PropertyFlags::ShaderPath);
    AddTextInput("VS Entry Point", "VS", PropertyFlags::EntryPoint);
    AddTextInput("PS Entry Point", "PS", PropertyFlags::EntryPoint);
    AddTextInput("GS Entry Point", "GS", PropertyFlags::EntryPoint);
    AddTextInput("CS Entry Point", "CS", PropertyFlags::EntryPoint);
    AddFloatInput("CastShadows", 1.0f, PropertyFlags::Toggle);
    AddSceneInput("Attractors", PropertyFlags::MultipleConnections);
    AddFloatInput("Points", 256.0f);
    AddFloatInput("Tris Per Point", 12.0f);
    for (const char* name : {"Param 0", "Param 1", "Param 2", "Param 3", "Param 4", "Param 5", "Param 6", "Param 7"})
        AddFloatInput(name, 0.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<ProcMeshFunction>());
    FinishDeclaration();
}

ProcMeshOp::ProcMeshFunction::ProcMeshFunction() = default;
ProcMeshOp::ProcMeshFunction::~ProcMeshFunction() = default;

void ProcMeshOp::ProcMeshFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    DeferredResources* deferred = GetDeferredResources(ctx);
    if (!deferred) return;
    // Both programs are built once from the entry names and paths read here. The render program
    // takes the pass's current render state unchanged, so culling stays on.
    if (!tried_) {
        tried_ = true;
        const std::string gs = EvaluateText(*sources[ProcMeshInput::kGsEntryPoint], time, ctx);
        const std::string ps = EvaluateText(*sources[ProcMeshInput::kPsEntryPoint], time, ctx);
        const std::string vs = EvaluateText(*sources[ProcMeshInput::kVsEntryPoint], time, ctx);
        const std::string renderPath = EvaluateText(*sources[ProcMeshInput::kVsGsPsFilepath], time, ctx);
        // Empty entry names become null so that stage is not requested; the strings are locals
        // that outlive the build calls using their pointers.
        const ShaderEntryPoints renderEntries{vs.empty() ? nullptr : vs.c_str(), nullptr, nullptr,
                                              gs.empty() ? nullptr : gs.c_str(), ps.empty() ? nullptr : ps.c_str(),
                                              nullptr};
        if (BuildOperatorProgram("ProcMesh", renderPath, renderEntries, render_))
            render_->renderState = deferred->adapter.GetRenderState(ctx.renderState);
        const std::string cs = EvaluateText(*sources[ProcMeshInput::kCsEntryPoint], time, ctx);
        const std::string computePath = EvaluateText(*sources[ProcMeshInput::kCsFilepath], time, ctx);
        const ShaderEntryPoints computeEntries{nullptr, nullptr, nullptr, nullptr, nullptr, cs.c_str()};
        BuildOperatorProgram("ProcMesh", computePath, computeEntries, compute_);
    }
    // Points and Tris Per Point are truncated and kept between 1 and 1,048,576.
    auto countOf = [](float value) { return std::clamp(AsInt(value), 1, 1 << 20); };
    const int32_t points = countOf(EvaluateFloat(*sources[ProcMeshInput::kPoints], time, ctx));
    const int32_t tris = countOf(EvaluateFloat(*sources[ProcMeshInput::kTrisPerPoint], time, ctx));
    // Three vertices per triangle: 256 points x 12 triangles gives 9216 vertices. The 64-bit
    // product cannot overflow, even at the 1,048,576 limits.
    const uint64_t vertexCount = uint64_t(points) * uint64_t(tris) * 3;
    // 1,000,000 points x 12 triangles x 3 is 36,000,000, over the cap. The pair is remembered, so
    // the message appears once per new pair, and the buffer is released so nothing draws.
    if (vertexCount > uint64_t(kMaxGeneratedVertices)) {
        if (points != points_ || tris != tris_)
            LogLine("ProcMesh: %d points x %d triangles is too many vertices; drawing nothing", points, tris);
        points_ = points;
        tris_ = tris;
        vertices_.reset();
        return;
    }
    // The buffer is reallocated when either count changes or it is missing, with 60 bytes per
    // vertex; a failed creation leaves it null and is retried next evaluation.
    if (points != points_ || tris != tris_ || !vertices_) {
        vertices_ = GpuResource::CreateStructuredBuffer(&deferred->adapter, uint32_t(vertexCount), 60, nullptr);
        points_ = points;
        tris_ = tris;
    }
    // The compute and render programs and the vertex buffer must all exist; otherwise nothing is
    // dispatched or drawn.
    if (!render_ || !compute_ || !vertices_) return;
    EvaluateFloat(*sources[ProcMeshInput::kCastShadows], time, ctx);
    // Transforms are saved before evaluating the attractors and restored at the end, so later
    // operators see the caller's matrices.
    const Matrix4 world = ctx.worldTransform, previous = ctx.previousWorldTransform;
    // Connected attractor operators are evaluated first; the records they leave in
    // ctx.lists.attractors are read just below.
    sources[ProcMeshInput::kAttractors]->Evaluate(time, ctx);
    float params[ProcMeshInput::kParamCount];
    for (size_t i = 0; i < ProcMeshInput::kParamCount; ++i)
        params[i] = EvaluateFloat(*sources[ProcMeshInput::kParam0 + i], time, ctx);

    // Attractors in the mesh's own space.
    const Matrix4 inverse = ctx.worldTransform.Inverse();
    // Fixed arrays of 32 float4 for the shader: only the first 32 attractors are used, and unused
    // slots stay zero. radiusStrength holds radius in x and power in y.
    float positions[32][4] = {}, radiusStrength[32][4] = {};
    const std::vector<AttractorRecord>& attractors = ctx.lists.attractors;
    const size_t attractorCount = std::min<size_t>(attractors.size(), 32);
    for (size_t i = 0; i < attractorCount; ++i) {
        const Vector3 p = inverse.TransformPoint(attractors[i].position);
        positions[i][0] = p.x, positions[i][1] = p.y, positions[i][2] = p.z, positions[i][3] = 1.0f;
        radiusStrength[i][0] = attractors[i].radius;
        radiusStrength[i][1] = attractors[i].power;
    }
    // Emptying the list keeps these attractors from reaching any later reader of it.
    ctx.lists.attractors.clear();

    uint32_t gx, gy;
    // Groups are sized from points, not vertices: 256 points gives a single 1x1 group.
    ProcMeshThreadGroups(points, gx, gy);
    compute_->SetUnorderedAccess(0, vertices_.get());
    if (ConstantBuffer* cb = compute_->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("threadCountX", gx);
        cb->Set("threadCountY", gy);
        // Counts are passed as floats.
        cb->Set("vertexCount", float(points));
        cb->Set("triCount", float(tris));
        cb->Set("time", time);
        cb->Set("params", params);
        cb->Set("attractorCount", float(attractorCount));
        cb->Set("attractorPosition", positions);
        cb->Set("attractorRadiusStrength", radiusStrength);
        cb->End();
    }
    DrawContext& draw = deferred->adapter.GetDrawContext();
    // While loading, the buffer and constants are prepared but nothing is dispatched or drawn. The
    // dispatch comes first so the buffer bound at vertex slot 6 holds this frame's vertices when
    // the draw reads it.
    if (!ctx.loading) {
        draw.Dispatch(*compute_, gx, gy);
        deferred->pass.SetPerDrawParameters(*render_, ctx);
        render_->SetShaderResource(kVertexStage, 6, vertices_.get());
        DrawGeneratedVertices(ctx, *render_, uint32_t(vertexCount), MeshBuffers::kTriangleList);
    }
    ctx.lists.attractors.clear();
    // Restores the transforms saved before the attractors were evaluated.
    ctx.worldTransform = world;
    ctx.previousWorldTransform = previous;
}

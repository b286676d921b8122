/*
 * Registers the Cloth operator, which simulates either a generated rectangular grid or, with Mesh
 * Type set to Mesh, an inner ClothMeshOp fed with this operator's inputs of the same names.
 * BuildPlane creates the grid's double-buffered positions and states, its rest copies and a 16-bit
 * index buffer, and rebuilds only when the division counts change. Evaluate loads the programs
 * once and tries mesh mode first, falling back to the grid. It then restores the rest state after
 * a rebuild or reset and turns elapsed time, or a requested pre-roll while Reset is held, into
 * fixed steps run by RunSteps. Drawing reads the buffer that parity_ selects.
 */
#include "simulation/ClothOp.h"

#include <algorithm>
#include <cstring>

#include "deferred/DeferredResources.h"
#include "deferred/GBufferPass.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/RenderState.h"
#include "device/ResourceDesc.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "graph/OperatorRegistry.h"
#include "base/Diagnostics.h"
#include "graph/FrameLists.h"
#include "graph/FrameLists.h"
#include "simulation/ClothEnvironment.h"
#include "graph/Profiler.h"

namespace {
// Its step shader entry is CS, unlike the mesh cloth's ApplyCS.
const OperatorRegistration<ClothOp> kRegistration("Cloth");
const ShaderEntryPoints kStepEntries{nullptr, nullptr, nullptr, nullptr, nullptr, "CS"};
const ShaderEntryPoints kNormals1Entries{nullptr, nullptr, nullptr, nullptr, nullptr, "NT1CS"};
const ShaderEntryPoints kNormals2Entries{nullptr, nullptr, nullptr, nullptr, nullptr, "NT2CS"};
const ShaderEntryPoints kRenderEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kStepManifest("data//shaders//clothCS.hlsl", kStepEntries);
const ShaderProgramRegistrar kNormals1Manifest("data//shaders//clothCS.hlsl", kNormals1Entries);
const ShaderProgramRegistrar kNormals2Manifest("data//shaders//clothCS.hlsl", kNormals2Entries);
const ShaderProgramRegistrar kRenderManifest("data//shaders//clothVSPS.hlsl", kRenderEntries);

// Indices into the SourceList, in the order of the constructor's Add*Input calls.
enum Input {
    kSdrSim, kSdrRender, kUpdate, kReset, kStepsAfterReset, kMeshType, kMeshPath,
    kPlaneX, kPlaneY, kPlaneZ, kPlaneNX, kPlaneNY, kPlaneNZ, kPlaneW, kPlaneH, kDivisionsW, kDivisionsH,
    kStretch, kShear, kBend, kDamping, kFriction, kStepsPerSecond, kGravityX, kGravityY, kGravityZ,
    kCollideWithGround, kGroundX, kGroundY, kGroundZ, kGroundNX, kGroundNY, kGroundNZ,
    kBackFaceCull, kCastShadows, kAttractors, kColliders, kCollisionThreshold
};

// Example: 255 divisions give 256 by 256 = 65536 vertices, whose highest index is 65535.
constexpr int32_t kMaxDivisions = 255;  // (255 + 1)^2 vertices still fit 16-bit indices

// Eleven floats, matching the 44-byte stride BuildPlane passes to CreateStructuredBuffer.
struct ClothVertexRecord {
    float position[3];
    float normal[3];
    float tangent[3];
    float uv[2];
};
static_assert(sizeof(ClothVertexRecord) == 44);

bool IsTrue(float value) { return value > 0.01f; }

// A near-zero or non-finite length returns the fallback, so a zero plane or ground normal becomes
// the default.
Vector3 Normalized(const Vector3& v, const Vector3& fallback) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 1e-12f && std::isfinite(l) ? v * (1.0f / l) : fallback;
}

Vector3 ReadVector(const SourceList& sources, size_t first, float time, RenderContext& ctx, const Vector3& fallback) {
    return FiniteOr(Vector3{EvaluateFloat(*sources[first], time, ctx), EvaluateFloat(*sources[first + 1], time, ctx),
                            EvaluateFloat(*sources[first + 2], time, ctx)},
                    fallback);
}

}  // namespace

// Input order defines the Input enum. EvaluateMesh forwards the names shared with ClothMeshOp,
// with Stretch standing in for its Stretch Force.
ClothOp::ClothOp() {
    category = OperatorCategory::Geometry;
    AddTextInput("Sdr Sim", "data//shaders//clothCS.hlsl", PropertyFlags::ShaderPath);
    AddTextInput("Sdr Render", "data//shaders//clothVSPS.hlsl", PropertyFlags::ShaderPath);
    AddFloatInput("Update", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("Reset", 0.0f, PropertyFlags::Toggle);
    AddFloatInput("Sim Step After Reset", 0.0f, PropertyFlags::Integer);
    AddFloatInput("Mesh Type", 0.0f, PropertyFlags::Choice);
    AddChoices({"Plane", "Mesh"});
    AddTextInput("Mesh path", "", PropertyFlags::MeshPath | PropertyFlags::FilePath);
    AddFloatInput("Plane.X", 0.0f);
    AddFloatInput("Plane.Y", 0.0f);
    AddFloatInput("Plane.Z", 0.0f);
    AddFloatInput("PlaneN.X", 0.0f);
    AddFloatInput("PlaneN.Y", 1.0f);
    AddFloatInput("PlaneN.Z", 0.0f);
    AddFloatInput("Plane W", 10.0f);
    AddFloatInput("Plane H", 10.0f);
    AddFloatInput("Plane W Divisions", 62.0f, PropertyFlags::Integer);
    AddFloatInput("Plane H Divisions", 62.0f, PropertyFlags::Integer);
    AddFloatInput("Stretch", 15000.0f);
    AddFloatInput("Shear", 10000.0f);
    AddFloatInput("Bend", 10000.0f);
    AddFloatInput("Damping", 20.0f);
    AddFloatInput("Friction", 0.5f);
    AddFloatInput("Steps Per Second", 600.0f);
    AddFloatInput("Gravity.X", 0.0f);
    AddFloatInput("Gravity.Y", -100.0f);
    AddFloatInput("Gravity.Z", 0.0f);
    AddFloatInput("Collide With Ground", 0.0f, PropertyFlags::Toggle);
    AddFloatInput("Ground.X", 0.0f);
    AddFloatInput("Ground.Y", -5.0f);
    AddFloatInput("Ground.Z", 0.0f);
    AddFloatInput("GroundN.X", 0.0f);
    AddFloatInput("GroundN.Y", 1.0f);
    AddFloatInput("GroundN.Z", 0.0f);
    AddFloatInput("BackFace Cull", 0.0f, PropertyFlags::Toggle);
    AddFloatInput("Cast Shadows", 1.0f, PropertyFlags::Toggle);
    AddSceneInput("Attractors", PropertyFlags::MultipleConnections);
    AddSceneInput("Colliders", PropertyFlags::MultipleConnections);
    AddFloatInput("CollisionThreshold", 0.0001f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<ClothFunction>());
    FinishDeclaration();
}

ClothOp::ClothFunction::ClothFunction() = default;
ClothOp::ClothFunction::~ClothFunction() = default;

// x and y group counts for 16 by 16 thread groups.
std::array<uint32_t, 2> ClothOp::ClothFunction::ThreadGroups(uint32_t v) {
    std::array<uint32_t, 2> groups{};
    ClothThreadGroups(v, groups[0], groups[1]);
    return groups;
}

// Returns false only without an adapter. Position, normal and size are read only while rebuilding,
// so changing them alone keeps the existing grid.
bool ClothOp::ClothFunction::BuildPlane(const SourceList& sources, float time, RenderContext& ctx) {
    // At least one cell each way; more than 255 would overflow the 16-bit indices.
    auto divisions = [&](size_t input) {
        const int32_t d = AsInt(EvaluateFloat(*sources[input], time, ctx));
        // An INT32_MIN result from AsInt is taken as 1 before the clamp to 1..255.
        return std::clamp(d == INT32_MIN ? 1 : d, 1, kMaxDivisions);
    };
    const int32_t cellsW = divisions(kDivisionsW), cellsH = divisions(kDivisionsH);
    if (built_ && cellsW == builtDivisions_[0] && cellsH == builtDivisions_[1]) return true;
    Adapter* adapter = CurrentAdapter();
    if (!adapter) return false;

    const Vector3 point = ReadVector(sources, kPlaneX, time, ctx, {});
    const Vector3 normal = Normalized(ReadVector(sources, kPlaneNX, time, ctx, {0, 1, 0}), {0, 1, 0});
    const float width = std::abs(FiniteOr(EvaluateFloat(*sources[kPlaneW], time, ctx), 10.0f));
    const float height = std::abs(FiniteOr(EvaluateFloat(*sources[kPlaneH], time, ctx), 10.0f));
    // X is the helper unless the normal's x component exceeds 0.9 in size, so the helper is never
    // close to parallel with the normal.
    const Vector3 helper = std::abs(normal.x) > 0.9f ? Vector3{0, 0, 1} : Vector3{1, 0, 0};
    // Projects the helper onto the plane. Normal (0,1,0) with helper (1,0,0) gives cross (0,0,-1),
    // then tangent (1,0,0) and bitangent (0,0,1).
    const Vector3 tangent = Normalized(Cross(Cross(normal, helper), normal), {1, 0, 0});
    const Vector3 bitangent = Cross(tangent, normal);  // rows run along it; cross(row, column) = normal

    ClothPart part;
    // One more vertex than cells each way: the default 62 divisions give 63 by 63 = 3969 vertices.
    part.columns = uint32_t(cellsW) + 1;
    part.rows = uint32_t(cellsH) + 1;
    part.vertexCount = part.columns * part.rows;
    std::vector<ClothVertexRecord> vertices(part.vertexCount);
    std::vector<float> states(size_t(part.vertexCount) * 4, 0.0f);
    for (uint32_t r = 0; r < part.rows; ++r) {
        for (uint32_t c = 0; c < part.columns; ++c) {
            // u and v run from 0 to 1 and are shifted by a half, centring the grid on point; the
            // first column sits at -width/2 along the tangent.
            const float u = float(c) / float(cellsW), v = float(r) / float(cellsH);
            const Vector3 p = point + tangent * ((u - 0.5f) * width) + bitangent * ((v - 0.5f) * height);
            // Row-major layout: vertex (r, c) is at r * columns + c, which the index loop and the
            // pinned corners rely on.
            ClothVertexRecord& record = vertices[size_t(r) * part.columns + c];
            record = {{p.x, p.y, p.z}, {normal.x, normal.y, normal.z}, {tangent.x, tangent.y, tangent.z}, {u, v}};
        }
    }
    // The cloth hangs from the two corners of its first row.
    states[3] = 1.0f;
    // columns - 1 is the last vertex of row 0; with a single division that is vertex 1.
    states[size_t(part.columns - 1) * 4 + 3] = 1.0f;

    std::vector<uint16_t> indices;
    indices.reserve(size_t(cellsW) * cellsH * 6);
    for (uint32_t r = 0; r + 1 < part.rows; ++r) {
        for (uint32_t c = 0; c + 1 < part.columns; ++c) {
            // Two triangles per cell, from a in row r and b in row r + 1. Example: with 3 columns,
            // cell (0,0) has a = 0 and b = 3, giving (0, 4, 1) and (0, 3, 4).
            const uint16_t a = uint16_t(r * part.columns + c), b = uint16_t(a + part.columns);
            indices.insert(indices.end(), {a, uint16_t(b + 1), uint16_t(a + 1), a, b, uint16_t(b + 1)});
        }
    }
    // Both ping-pong copies start at the grid; rest and restState hold the same data for later
    // resets.
    for (int i = 0; i < 2; ++i) {
        part.positions[i] = GpuResource::CreateStructuredBuffer(adapter, part.vertexCount, 44, vertices.data());
        part.states[i] = GpuResource::CreateStructuredBuffer(adapter, part.vertexCount, 16, states.data());
    }
    part.rest = GpuResource::CreateStructuredBuffer(adapter, part.vertexCount, 44, vertices.data());
    part.restState = GpuResource::CreateStructuredBuffer(adapter, part.vertexCount, 16, states.data());
    ResourceDesc indexDesc = MakeResourceDesc(ResourceDesc::kIndexBuffer | ResourceDesc::kUsageImmutable, 0,
                                              uint32_t(indices.size()));
    indexDesc.elementBits = 16;
    part.indices = std::make_unique<GpuResource>(adapter, indexDesc, indices.data());
    // The draw uses the grid's own indices as a 16-bit triangle list.
    part.mesh.indexBuffer = part.indices.get();
    part.mesh.flags = MeshBuffers::kIndex16 | (MeshBuffers::kTriangleList << MeshBuffers::kTopologyShift);
    part.mesh.indexCount = uint32_t(indices.size());
    part.mesh.vertexCount = part.vertexCount;

    // Any previous grid is replaced only after the new buffers exist; Evaluate is then asked for a
    // rest copy.
    parts_.clear();
    parts_.push_back(std::move(part));
    builtDivisions_[0] = cellsW;
    builtDivisions_[1] = cellsH;
    built_ = true;
    needsRestCopy_ = true;
    return true;
}

// The cast holds because ClothMeshOp's constructor gives its first output a ClothMeshFunction; the
// result is null until mesh mode is first used.
const ClothMeshOp::ClothMeshFunction* ClothOp::ClothFunction::MeshCloth() const {
    return meshCloth_ ? static_cast<const ClothMeshOp::ClothMeshFunction*>(meshCloth_->outputs[0].function.get())
                      : nullptr;
}

// True when the mesh cloth handled this frame; false makes the caller fall back to the grid.
bool ClothOp::ClothFunction::EvaluateMesh(float time, const SourceList& sources, RenderContext& ctx) {
    // meshSources_ is built once, in the mesh cloth's own input order, so its Input indices work
    // on it. Inputs with no same-named property here, such as the aux settings, keep the mesh
    // cloth's own properties, as do both shader paths.
    if (!meshCloth_) {
        // The shaders and the auxiliary springs (none) stay the mesh cloth's own.
        meshCloth_ = std::make_unique<ClothMeshOp>();
        for (Property& own : meshCloth_->inputs) {
            const std::string name = own.name == "Stretch Force" ? "Stretch" : own.name;
            Property* use = &own;
            if (name != "Sdr Sim" && name != "Sdr Render")
                for (Property* mine : sources)
                    if (mine->name == name) use = mine;
            meshSources_.push_back(use);
        }
    }
    auto& mesh = *static_cast<ClothMeshOp::ClothMeshFunction*>(meshCloth_->outputs[0].function.get());
    // Evaluate calls Prepare again, which rebuilds nothing since the inputs are the same. A
    // success clears the log flag, so a later failure logs again.
    if (mesh.Prepare(meshSources_, time, ctx)) {
        fallbackLogged_ = false;
        mesh.Evaluate(time, meshSources_, ctx);
        return true;
    }
    const std::string path = EvaluateText(*sources[kMeshPath], time, ctx);
    // Logs once per failing path rather than every frame, and only when an adapter exists.
    if (CurrentAdapter() && (!fallbackLogged_ || path != fallbackPath_)) {
        LogLine("Cloth: no mesh to simulate in \"%s\"; simulating the plane instead", path.c_str());
        fallbackLogged_ = true;
        fallbackPath_ = path;
    }
    return false;
}

// The inner mesh cloth is rewound as well, so its timing and rest copy reset along with the
// grid's.
void ClothOp::ClothFunction::Rewind() {
    needsRestCopy_ = true;
    carry_ = 0.0f;
    hasLastTime_ = false;
    if (meshCloth_ && meshCloth_->outputs[0].function) meshCloth_->outputs[0].function->Rewind();
}

void ClothOp::ClothFunction::CopyRestState() {
    for (ClothPart& part : parts_) part.Reset();
    parity_ = 0;
}

// Returns the parity of the buffer holding the latest positions. With no steps it dispatches
// nothing and returns 0, which the caller replaces with parity_.
uint32_t ClothOp::ClothFunction::RunSteps(ClothPart& part, uint32_t steps) {
    if (!steps) return 0;
    DrawContext& draw = CurrentAdapter()->GetDrawContext();
    const std::array<uint32_t, 2> groups = ThreadGroups(part.vertexCount);
    const uint32_t k = DispatchClothSteps(draw, *programs_.step, part, parity_, steps, groups[0], groups[1]);
    // Both normal passes get the new positions at slot 0, the other copy at slot 1 and the rest
    // data at slot 2.
    for (ShaderProgram* normals : {programs_.normals1.get(), programs_.normals2.get()}) {
        normals->SetUnorderedAccess(0, part.positions[k].get());
        normals->SetUnorderedAccess(1, part.positions[1 - k].get());
        normals->SetUnorderedAccess(2, part.rest.get());
        draw.Dispatch(*normals, groups[0], groups[1]);
    }
    return k;
}

// The programs load once, on the first call that has an adapter.
void ClothOp::ClothFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    if (firstEvaluation_ && CurrentAdapter()) {
        firstEvaluation_ = false;
        const std::string sim = EvaluateText(*sources[kSdrSim], time, ctx);
        const std::string render = EvaluateText(*sources[kSdrRender], time, ctx);
        programs_.Load(sim, kStepEntries.compute, render, IsTrue(EvaluateFloat(*sources[kBackFaceCull], time, ctx)),
                       ctx.renderState);
    }
    // When the mesh cloth handled the frame, the grid is neither stepped nor drawn.
    if (AsInt(EvaluateFloat(*sources[kMeshType], time, ctx)) == 1 && EvaluateMesh(time, sources, ctx)) return;
    if (!BuildPlane(sources, time, ctx)) return;

    const bool update = IsTrue(EvaluateFloat(*sources[kUpdate], time, ctx));
    const bool reset = IsTrue(EvaluateFloat(*sources[kReset], time, ctx));
    const bool simulate = programs_.CanSimulate() && !ctx.loading;
    lastSteps_ = 0;
    // Unlike the mesh cloth, a held Reset does not stop stepping: the rest state is restored every
    // frame and the pre-roll then runs from it.
    if ((needsRestCopy_ || reset) && !ctx.loading) {
        CopyRestState();
        needsRestCopy_ = false;
        carry_ = 0.0f;
        hasLastTime_ = false;
    }

    if (simulate && update) {
        sources[kAttractors]->Evaluate(time, ctx);
        sources[kColliders]->Evaluate(time, ctx);
        // Time since the last frame plus last frame's remainder, or 0 on the first frame; the
        // result is clamped to 0..0.1 s, and NaN gives 0.
        float dt = hasLastTime_ ? time - lastTime_ + carry_ : 0.0f;
        dt = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.1f) : 0.0f;

        const float stretch = FiniteOr(EvaluateFloat(*sources[kStretch], time, ctx), 0.0f);
        const float shear = FiniteOr(EvaluateFloat(*sources[kShear], time, ctx), 0.0f);
        const float bend = FiniteOr(EvaluateFloat(*sources[kBend], time, ctx), 0.0f);
        ClothEnvironment environment;
        environment.damping = FiniteOr(EvaluateFloat(*sources[kDamping], time, ctx), 0.0f);
        environment.friction =
            std::clamp(FiniteOr(EvaluateFloat(*sources[kFriction], time, ctx), 0.0f), 0.0f, 1.0f);
        const float stepsPerSecond = std::max(FiniteOr(EvaluateFloat(*sources[kStepsPerSecond], time, ctx), 1.0f), 1.0f);
        const float h = 1.0f / stepsPerSecond;
        environment.gravity = ReadVector(sources, kGravityX, time, ctx, {});
        environment.collideWithGround = IsTrue(EvaluateFloat(*sources[kCollideWithGround], time, ctx));
        environment.groundPoint = ReadVector(sources, kGroundX, time, ctx, {0, -5, 0});
        environment.groundNormal = Normalized(ReadVector(sources, kGroundNX, time, ctx, {0, 1, 0}), {0, 1, 0});
        environment.threshold =
            std::max(FiniteOr(EvaluateFloat(*sources[kCollisionThreshold], time, ctx), 0.0f), 0.0f);
        // The pre-roll count is read only while Reset is held.
        const int32_t afterReset = reset ? AsInt(EvaluateFloat(*sources[kStepsAfterReset], time, ctx)) : 0;
        // The simulation runs in the cloth's own space.
        environment.GatherFrameLists(ctx.lists, ctx.worldTransform);

        uint32_t steps = 0;
        // Example: at 600 steps per second the pre-roll is at most 6000 steps; a negative or
        // INT32_MIN count gives none.
        if (reset) {
            // Optional pre-roll from the rest state, bounded to ten seconds of simulation.
            steps = uint32_t(std::clamp<int64_t>(afterReset == INT32_MIN ? 0 : afterReset, 0,
                                                 int64_t(10.0f * stepsPerSecond)));
            // No remainder carries out of a reset frame.
            dt = 0.0f;
        } else {
            // Example: 0.0175 s at 600 per second gives 10 steps and leaves half a step in dt.
            steps = TakeClothSteps(dt, h, stepsPerSecond);
        }
        DrawContext& draw = CurrentAdapter()->GetDrawContext();
        ScopedDebugGroup group(draw, "Cloth");
        ProfilePass profilePass("Simulation: cloth");
        uint32_t parity = parity_;
        for (ClothPart& part : parts_) {
            const std::array<uint32_t, 2> groups = ThreadGroups(part.vertexCount);
            // Skipped when the step program has no first constant buffer; the grid's columns and
            // rows go in alongside forces and environment.
            if (ConstantBuffer* cb = programs_.step->GetConstantBuffer(0)) {
                cb->Begin();
                cb->Set("threadCountX", groups[0]);
                cb->Set("threadCountY", groups[1]);
                cb->Set("vertexCount", part.vertexCount);
                cb->Set("dt", h);
                cb->Set("stretchForce", stretch);
                cb->Set("bendForce", bend);
                cb->Set("shearForce", shear);
                environment.Write(*cb);
                cb->Set("iteration", 0u);
                cb->Set("gridColumns", part.columns);
                cb->Set("gridRows", part.rows);
                cb->End();
            }
            // The normal passes only get the counts and the grid shape.
            for (ShaderProgram* normals : {programs_.normals1.get(), programs_.normals2.get()}) {
                if (ConstantBuffer* cb = normals->GetConstantBuffer(0)) {
                    cb->Begin();
                    cb->Set("threadCountX", groups[0]);
                    cb->Set("threadCountY", groups[1]);
                    cb->Set("vertexCount", part.vertexCount);
                    cb->Set("gridColumns", part.columns);
                    cb->Set("gridRows", part.rows);
                    cb->End();
                }
            }
            // With zero steps parity_ is kept; otherwise the last part's parity becomes parity_.
            parity = RunSteps(part, steps);
            if (!steps) parity = parity_;
        }
        parity_ = parity;
        lastSteps_ = steps;
        // carry_ holds the part of dt that did not make a whole step.
        carry_ = dt;
        if (std::isfinite(time)) {
            lastTime_ = time;
            hasLastTime_ = true;
        }
    }

    const bool castShadows = IsTrue(EvaluateFloat(*sources[kCastShadows], time, ctx));
    if (!programs_.render || !programs_.render->Linked() || ctx.loading) return;
    // Drawing uses parity_, so the current state shows even with Update off.
    for (ClothPart& part : parts_) DrawClothPart(ctx, *programs_.render, part, parity_, castShadows);
}

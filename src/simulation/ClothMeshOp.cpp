/*
 * Registers the ClothMesh operator and turns a loaded mesh into GPU cloth that its compute
 * programs step each frame. Prepare loads the programs once. It also calls Build whenever mesh
 * path, aux mode or freeze change. Build reads the mesh buffers back to the CPU, bakes in the node
 * matrix, merges copies of one position into shared spring lists, sets anchors and pinned
 * vertices, and uploads the buffers. Evaluate copies the rest state in when pending, turns elapsed
 * time into fixed steps, runs the step and two normal passes per part, and draws from the buffer
 * parity_ selects. Time carry, last time and parity persist between frames, and Rewind clears
 * them.
 */
#include "simulation/ClothMeshOp.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "base/Diagnostics.h"
#include "deferred/GBufferPass.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/assets/MeshVertex.h"
#include "device/RenderState.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "graph/OperatorRegistry.h"
#include "graph/FrameLists.h"
#include "simulation/ClothEnvironment.h"
#include "graph/Profiler.h"

namespace {
// ClothOp also constructs this operator directly for its mesh mode.
const OperatorRegistration<ClothMeshOp> kRegistration("ClothMesh");
// Only the compute entry is set; Prepare hands kStepEntries.compute to programs_.Load.
const ShaderEntryPoints kStepEntries{nullptr, nullptr, nullptr, nullptr, nullptr, "ApplyCS"};
const ShaderEntryPoints kNormals1Entries{nullptr, nullptr, nullptr, nullptr, nullptr, "NT1CS"};
const ShaderEntryPoints kNormals2Entries{nullptr, nullptr, nullptr, nullptr, nullptr, "NT2CS"};
const ShaderEntryPoints kRenderEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kStepManifest("data//shaders//clothMeshCS.hlsl", kStepEntries);
const ShaderProgramRegistrar kNormals1Manifest("data//shaders//clothMeshCS.hlsl", kNormals1Entries);
const ShaderProgramRegistrar kNormals2Manifest("data//shaders//clothMeshCS.hlsl", kNormals2Entries);
const ShaderProgramRegistrar kRenderManifest("data//shaders//clothMeshVSPS.hlsl", kRenderEntries);

// Indices into the SourceList. They must follow the order of the constructor's Add*Input calls,
// and ClothOp relies on this order when it assembles its delegated sources by name.
enum Input {
    kSdrSim, kSdrRender, kUpdate, kReset, kMeshPath, kStretch, kAuxForce, kAuxConnections, kFreezeAux, kDamping,
    kFriction, kStepsPerSecond, kGravityX, kGravityY, kGravityZ, kCollideWithGround, kGroundX, kGroundY, kGroundZ,
    kGroundNX, kGroundNY, kGroundNZ, kBackFaceCull, kCastShadows, kAttractors, kColliders, kCollisionThreshold
};
// Values of the Aux Connections choice, in the order of its AddChoices labels; Prepare clamps the
// input into this range.
enum Aux { kNone = 0, kCenter, kBox, kCenterBox, kBoxBottom };
// Build keeps at most this many springs per vertex, the lowest-numbered neighbours first, since
// they come from an ordered set.
constexpr uint32_t kMaxNeighbours = 32;  // as the shader reads them

// Toggles count as on only above 0.01, so small values near zero read as off.
bool IsTrue(float value) { return value > 0.01f; }

// Reads three consecutive inputs starting at first as x, y, z and passes them with the fallback
// through FiniteOr.
Vector3 ReadVector(const SourceList& sources, size_t first, float time, RenderContext& ctx, const Vector3& fallback) {
    return FiniteOr(Vector3{EvaluateFloat(*sources[first], time, ctx), EvaluateFloat(*sources[first + 1], time, ctx),
                            EvaluateFloat(*sources[first + 2], time, ctx)},
                    fallback);
}

// The bytes of a device buffer, through a staging copy.
std::vector<uint8_t> ReadBuffer(Adapter& adapter, GpuResource& buffer) {
    // Same size as the source, but a staging resource with the second flag word cleared, so the
    // CPU can map it for reading.
    ResourceDesc desc = buffer.Desc();
    desc.flags = ResourceDesc::kUsageStaging;
    desc.flags2 = 0;
    GpuResource staging(&adapter, desc);
    // The copy must be issued before Map so that the mapped bytes hold the buffer's current
    // contents.
    adapter.GetDrawContext().CopyResource(staging, buffer);
    MappedSubresource mapped = staging.Map(MapMode::Read);
    // Sized by the source's ByteSize; staging is unmapped before it goes out of scope.
    std::vector<uint8_t> bytes(buffer.ByteSize());
    std::memcpy(bytes.data(), mapped.data, bytes.size());
    staging.Unmap();
    return bytes;
}

// Only compared, so the square root is never taken.
float Distance2(const float* a, const Vector3& b) {
    const float dx = a[0] - b.x, dy = a[1] - b.y, dz = a[2] - b.z;
    return dx * dx + dy * dy + dz * dz;
}
}  // namespace

// Each Add call appends one input, and their order defines the Input enum values, so adding or
// moving an input means updating the enum.
ClothMeshOp::ClothMeshOp() {
    category = OperatorCategory::Geometry;
    AddTextInput("Sdr Sim", "data//shaders//clothMeshCS.hlsl", PropertyFlags::ShaderPath);
    AddTextInput("Sdr Render", "data//shaders//clothMeshVSPS.hlsl", PropertyFlags::ShaderPath);
    AddFloatInput("Update", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("Reset", 0.0f, PropertyFlags::Toggle);
    AddTextInput("Mesh path", "", PropertyFlags::MeshPath | PropertyFlags::FilePath);
    AddFloatInput("Stretch Force", 150000.0f);
    AddFloatInput("Aux Force", 100000.0f);
    AddFloatInput("Aux Connections", 0.0f, PropertyFlags::Choice);
    AddChoices({"None", "Center", "Box", "Center+Box", "Box Bottom"});
    AddFloatInput("Freeze Aux Vertices", 0.0f, PropertyFlags::Toggle);
    AddFloatInput("Damping", 20.0f);
    AddFloatInput("Friction", 0.5f);
    AddFloatInput("Steps Per Second", 1800.0f);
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
    // The single output owns the ClothMeshFunction that holds all simulation state.
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<ClothMeshFunction>());
    FinishDeclaration();
}

ClothMeshOp::ClothMeshFunction::ClothMeshFunction() = default;
ClothMeshOp::ClothMeshFunction::~ClothMeshFunction() = default;

// Rebuilds every part from the mesh file. Parts are skipped when they lack a mesh, an index buffer
// or a first vertex buffer, or when they end with no vertices or no whole triangle.
void ClothMeshOp::ClothMeshFunction::Build(const std::string& path, int32_t aux, bool freeze) {
    parts_.clear();
    // The build key is stored before the early return, so Prepare does not retry an empty path
    // every frame until path, aux or freeze change.
    builtPath_ = path;
    builtAux_ = aux;
    builtFreeze_ = freeze;
    built_ = true;
    // The new buffers take effect only when Evaluate sees this flag and copies the rest state in.
    needsRestCopy_ = true;
    Adapter* adapter = CurrentAdapter();
    if (path.empty() || !adapter) return;
    for (const MeshPart& loaded : LoadMeshFile(path, MeshLoadOptions{}, true)) {
        if (!loaded.mesh) continue;
        MeshBuffers& buffers = loaded.mesh->Buffers();
        if (!buffers.indexBuffer || !buffers.vertexBuffers[0]) continue;
        const std::vector<uint8_t> vertexBytes = ReadBuffer(*adapter, *buffers.vertexBuffers[0]);
        const std::vector<uint8_t> indexBytes = ReadBuffer(*adapter, *buffers.indexBuffer);
        // Whole vertices only; a trailing partial record is dropped.
        const uint32_t count = uint32_t(vertexBytes.size() / sizeof(MeshVertex));
        if (count == 0) continue;
        std::vector<MeshVertex> vertices(count);
        std::memcpy(vertices.data(), vertexBytes.data(), size_t(count) * sizeof(MeshVertex));
        const bool wide = (buffers.flags & MeshBuffers::kIndex32) != 0;
        std::vector<uint32_t> indices;
        for (uint32_t i = 0; i < buffers.indexCount; ++i) {
            // Reading starts at the part's startIndex, so only its own range of the index buffer
            // is used; a range running past the read bytes ends the loop early.
            const size_t at = size_t(buffers.startIndex + i) * (wide ? 4 : 2);
            if (at + (wide ? 4 : 2) > indexBytes.size()) break;
            uint32_t index = 0;
            if (wide) {
                std::memcpy(&index, &indexBytes[at], 4);
            } else {
                uint16_t narrow;
                std::memcpy(&narrow, &indexBytes[at], 2);
                index = narrow;
            }
            // baseVertex is added in 64 bits and then wrapped to 32. Any result outside this
            // part's vertices becomes vertex 0, so every stored index is below count.
            index = uint32_t(int64_t(index) + buffers.baseVertex);
            indices.push_back(index < count ? index : 0);
        }
        // Drops a trailing partial triangle: 7 indices become 6, and 2 become 0, which skips the
        // part.
        indices.resize(indices.size() / 3 * 3);
        if (indices.empty()) continue;

        // Simulate in the cloth's space: the node's matrix is applied once here.
        Matrix4 node;
        std::memcpy(node.m, loaded.matrix, sizeof node.m);
        Vector3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
        for (MeshVertex& v : vertices) {
            const Vector3 p = node.TransformPoint({v.position[0], v.position[1], v.position[2]});
            const Vector3 n = node.TransformVector({v.normal[0], v.normal[1], v.normal[2]});
            v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z;
            // Normals are renormalized because the matrix may scale them; a near-zero result keeps
            // the untransformed normal.
            const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            if (l > 1e-12f) v.normal[0] = n.x / l, v.normal[1] = n.y / l, v.normal[2] = n.z / l;
            // This cloth-space bounding box feeds the centre, the box corners and the bottom band
            // below.
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }

        // Springs along the edges between positions: the copies of one position (split for
        // normals or texture seams) all get the springs of every copy, to one copy of each
        // neighbouring position, so they feel the same forces and move as one vertex.
        std::vector<uint32_t> shared(count);
        // Positions merge only when all three coordinates compare exactly equal. try_emplace keeps
        // the first index, so shared[i] is the lowest index at that position.
        std::map<std::array<float, 3>, uint32_t> firstAt;
        for (uint32_t i = 0; i < count; ++i)
            shared[i] = firstAt.try_emplace({vertices[i].position[0], vertices[i].position[1], vertices[i].position[2]}, i)
                            .first->second;
        std::vector<std::set<uint32_t>> links(count);
        // Edges are stored between representatives in both directions. An edge whose ends share
        // one position is dropped, and the sets discard edges that neighbouring triangles repeat.
        auto link = [&](uint32_t a, uint32_t b) {
            a = shared[a], b = shared[b];
            if (a == b) return;
            links[a].insert(b);
            links[b].insert(a);
        };
        for (size_t t = 0; t < indices.size(); t += 3) {
            link(indices[t], indices[t + 1]);
            link(indices[t + 1], indices[t + 2]);
            link(indices[t + 2], indices[t]);
        }
        // Per vertex, ranges holds the start offset into neighbours and the count. Each copy of a
        // position gets its own copy of the representative's list, so the shader needs no lookup
        // through shared.
        std::vector<uint32_t> ranges(size_t(count) * 2), neighbours;
        for (uint32_t i = 0; i < count; ++i) {
            const std::set<uint32_t>& mine = links[shared[i]];
            ranges[size_t(i) * 2] = uint32_t(neighbours.size());
            uint32_t taken = 0;
            for (uint32_t j : mine) {
                // The comparison happens before the increment, so exactly the first 32 entries are
                // pushed.
                if (taken++ == kMaxNeighbours) break;
                neighbours.push_back(j);
            }
            // The count matches what was pushed: 40 links give 32, and 5 give 5.
            ranges[size_t(i) * 2 + 1] = std::min<uint32_t>(uint32_t(mine.size()), kMaxNeighbours);
        }
        // Keeps the buffer at least one element long when every edge collapsed; all counts are
        // then zero.
        if (neighbours.empty()) neighbours.push_back(0);

        // Anchors of the auxiliary springs; frozen anchors pin the vertices nearest to them.
        const Vector3 centre = (low + high) * 0.5f;
        // Each vertex has two float4 anchor slots, where w = 1 marks a used slot. It also has one
        // float4 state, whose w = 1 pins the vertex.
        std::vector<float> anchors(size_t(count) * 8, 0.0f), states(size_t(count) * 4, 0.0f);
        // Picks the box's low or high side on each axis by which half the point lies in. Example:
        // for box (0,0,0)-(2,2,2), point (0.5,1.5,1) gives (0,2,2). A coordinate exactly at the
        // centre goes high.
        auto corner = [&](const float* p) {
            return Vector3{p[0] < centre.x ? low.x : high.x, p[1] < centre.y ? low.y : high.y,
                           p[2] < centre.z ? low.z : high.z};
        };
        auto setAnchor = [&](uint32_t i, int slot, const Vector3& a) {
            float* at = &anchors[size_t(i) * 8 + size_t(slot) * 4];
            at[0] = a.x, at[1] = a.y, at[2] = a.z, at[3] = 1.0f;
        };
        // Keyed by exact anchor coordinates, so the centre and each distinct corner keep one
        // closest vertex. On equal distance the earlier vertex stays, since only a strictly
        // smaller distance replaces it.
        std::map<std::array<float, 3>, std::pair<float, uint32_t>> nearest;  // anchor -> closest vertex
        auto consider = [&](uint32_t i, const Vector3& a) {
            const float d = Distance2(vertices[i].position, a);
            auto [it, inserted] = nearest.try_emplace({a.x, a.y, a.z}, d, i);
            if (!inserted && d < it->second.first) it->second = {d, i};
        };
        // The lowest tenth of the box height: with y from -1 to 9, vertices at y <= 0 count as
        // bottom.
        const float bottom = low.y + 0.1f * (high.y - low.y);
        for (uint32_t i = 0; i < count; ++i) {
            const float* p = vertices[i].position;
            // Center+Box fills both slots, with the centre in slot 0 and the corner in slot 1;
            // plain Box uses slot 0.
            if (aux == kCenter || aux == kCenterBox) {
                setAnchor(i, 0, centre);
                consider(i, centre);
            }
            if (aux == kBox || aux == kCenterBox) {
                setAnchor(i, aux == kBox ? 0 : 1, corner(p));
                consider(i, corner(p));
            }
            // Box Bottom anchors each bottom vertex at its own starting position and, with freeze,
            // pins it directly. It adds nothing to nearest.
            if (aux == kBoxBottom && p[1] <= bottom) {
                setAnchor(i, 0, {p[0], p[1], p[2]});
                if (freeze) states[size_t(i) * 4 + 3] = 1.0f;
            }
        }
        // Every copy of each nearest vertex's position is pinned, so the copies stay together.
        // Center pins one position, and Box pins up to eight.
        if (freeze)
            for (const auto& [anchor, closest] : nearest)
                for (uint32_t i = 0; i < count; ++i)
                    if (shared[i] == shared[closest.second]) states[size_t(i) * 4 + 3] = 1.0f;

        MeshClothPart part;
        part.vertexCount = count;
        part.triangleCount = uint32_t(indices.size() / 3);
        // Two copies each of positions and states for ping-pong stepping, both starting from the
        // same data; the parity returned by DispatchClothSteps picks which copy holds the latest
        // state.
        for (int i = 0; i < 2; ++i) {
            part.positions[i] = GpuResource::CreateStructuredBuffer(adapter, count, 44, vertices.data());
            part.states[i] = GpuResource::CreateStructuredBuffer(adapter, count, 16, states.data());
        }
        part.rest = GpuResource::CreateStructuredBuffer(adapter, count, 44, vertices.data());
        part.restState = GpuResource::CreateStructuredBuffer(adapter, count, 16, states.data());
        const std::vector<int32_t> zeros(size_t(count) * 3, 0);
        // Three 32-bit integers per vertex, starting at zero, bound to the normal passes at
        // unordered-access slot 5.
        part.normalSums = GpuResource::CreateStructuredBuffer(adapter, count * 3, 4, zeros.data());
        part.neighbourRanges = GpuResource::CreateStructuredBuffer(adapter, count * 2, 4, ranges.data());
        part.neighbours = GpuResource::CreateStructuredBuffer(adapter, uint32_t(neighbours.size()), 4, neighbours.data());
        part.anchors = GpuResource::CreateStructuredBuffer(adapter, count * 2, 16, anchors.data());
        // The remapped and range-checked indices, not the mesh's own index buffer.
        part.triangles = GpuResource::CreateStructuredBuffer(adapter, uint32_t(indices.size()), 4, indices.data());
        part.source = loaded.mesh;
        // The copy keeps the loaded index buffer, counts and flags for drawing; its layout and
        // vertex buffers are cleared next.
        part.mesh = buffers;
        part.mesh.layout = nullptr;  // positions come from the simulation's buffer
        for (GpuResource*& vb : part.mesh.vertexBuffers) vb = nullptr;
        parts_.push_back(std::move(part));
    }
    // Logged once per build, since Build only reruns when its key changes.
    if (parts_.empty()) LogLine("ClothMesh: no mesh to simulate in \"%s\"", path.c_str());
}

// Only sets flags; the GPU copy of the rest state waits for the next Evaluate that is not loading.
// Without a last time, that frame uses zero elapsed time.
void ClothMeshOp::ClothMeshFunction::Rewind() {
    needsRestCopy_ = true;
    carry_ = 0.0f;
    hasLastTime_ = false;
}

// Parity returns to 0, so the next step and draw start from the first buffer pair.
void ClothMeshOp::ClothMeshFunction::CopyRestState() {
    for (MeshClothPart& part : parts_) part.Reset();
    parity_ = 0;
}

bool ClothMeshOp::ClothMeshFunction::Prepare(const SourceList& sources, float time, RenderContext& ctx) {
    // Loaded once, on the first call that has an adapter; later changes to the shader paths or
    // BackFace Cull do not reload the programs.
    if (firstEvaluation_ && CurrentAdapter()) {
        firstEvaluation_ = false;
        const std::string sim = EvaluateText(*sources[kSdrSim], time, ctx);
        const std::string render = EvaluateText(*sources[kSdrRender], time, ctx);
        programs_.Load(sim, kStepEntries.compute, render, IsTrue(EvaluateFloat(*sources[kBackFaceCull], time, ctx)),
                       ctx.renderState);
    }
    const std::string path = EvaluateText(*sources[kMeshPath], time, ctx);
    const int32_t aux = std::clamp(AsInt(EvaluateFloat(*sources[kAuxConnections], time, ctx)), 0, int32_t(kBoxBottom));
    const bool freeze = IsTrue(EvaluateFloat(*sources[kFreezeAux], time, ctx));
    // Rebuilds only with an adapter, and only when nothing was built yet or any part of the key
    // changed.
    if (CurrentAdapter() && (!built_ || path != builtPath_ || aux != builtAux_ || freeze != builtFreeze_))
        Build(path, aux, freeze);
    return !parts_.empty();
}

// aux and freeze come from the build key rather than the inputs, so the constants describe the
// buffers that actually exist.
void ClothMeshOp::ClothMeshFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    Prepare(sources, time, ctx);
    const int32_t aux = builtAux_;
    const bool freeze = builtFreeze_;

    const bool update = IsTrue(EvaluateFloat(*sources[kUpdate], time, ctx));
    const bool reset = IsTrue(EvaluateFloat(*sources[kReset], time, ctx));
    lastSteps_ = 0;
    // A held Reset copies the rest state every frame. While loading, a pending copy waits, because
    // needsRestCopy_ stays set.
    if ((needsRestCopy_ || reset) && !ctx.loading && !parts_.empty()) {
        CopyRestState();
        needsRestCopy_ = false;
        carry_ = 0.0f;
        hasLastTime_ = false;
    }
    const bool simulate = programs_.CanSimulate() && !ctx.loading && !parts_.empty();
    // No stepping while Reset is held, so the cloth stays at rest.
    if (simulate && update && !reset) {
        // These inputs are evaluated before GatherFrameLists, which reads ctx.lists and then
        // empties it.
        sources[kAttractors]->Evaluate(time, ctx);
        sources[kColliders]->Evaluate(time, ctx);
        // Elapsed time plus last frame's remainder, or 0 right after a rewind or reset. A backward
        // jump or NaN becomes 0, and long stalls are cut to 0.1 s.
        float dt = hasLastTime_ ? time - lastTime_ + carry_ : 0.0f;
        dt = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.1f) : 0.0f;
        const float stretch = FiniteOr(EvaluateFloat(*sources[kStretch], time, ctx), 0.0f);
        const float auxForce = FiniteOr(EvaluateFloat(*sources[kAuxForce], time, ctx), 0.0f);
        ClothEnvironment environment;
        environment.damping = FiniteOr(EvaluateFloat(*sources[kDamping], time, ctx), 0.0f);
        environment.friction = std::clamp(FiniteOr(EvaluateFloat(*sources[kFriction], time, ctx), 0.0f), 0.0f, 1.0f);
        const float stepsPerSecond =
            std::max(FiniteOr(EvaluateFloat(*sources[kStepsPerSecond], time, ctx), 1.0f), 1.0f);
        // Example: 1800 steps per second gives h of about 0.000556 s.
        const float h = 1.0f / stepsPerSecond;
        environment.gravity = ReadVector(sources, kGravityX, time, ctx, {});
        environment.collideWithGround = IsTrue(EvaluateFloat(*sources[kCollideWithGround], time, ctx));
        environment.groundPoint = ReadVector(sources, kGroundX, time, ctx, {0, -5, 0});
        environment.groundNormal = ReadVector(sources, kGroundNX, time, ctx, {0, 1, 0});
        environment.threshold =
            std::max(FiniteOr(EvaluateFloat(*sources[kCollisionThreshold], time, ctx), 0.0f), 0.0f);
        environment.GatherFrameLists(ctx.lists, ctx.worldTransform);
        // Example: dt 0.0125 at 1800 per second gives 22 steps and leaves about 0.00028 s in dt,
        // which becomes carry_.
        const uint32_t steps = TakeClothSteps(dt, h, stepsPerSecond);

        DrawContext& draw = CurrentAdapter()->GetDrawContext();
        ScopedDebugGroup group(draw, "ClothMesh");
        ProfilePass profilePass("Simulation: cloth mesh");
        uint32_t k = parity_;
        for (MeshClothPart& part : parts_) {
            uint32_t gx = 0, gy = 0;
            // One group count per part, sized for the larger of its vertex and triangle counts,
            // serves the step and both normal passes.
            ClothThreadGroups(std::max(part.vertexCount, part.triangleCount), gx, gy);
            // All three compute programs get the same constants; a program without a first
            // constant buffer is skipped.
            for (ShaderProgram* program : {programs_.step.get(), programs_.normals1.get(), programs_.normals2.get()}) {
                ConstantBuffer* cb = program->GetConstantBuffer(0);
                if (!cb) continue;
                cb->Begin();
                cb->Set("threadCountX", gx);
                cb->Set("threadCountY", gy);
                cb->Set("vertexCount", part.vertexCount);
                cb->Set("triangleCount", part.triangleCount);
                cb->Set("dt", h);
                cb->Set("stretchForce", stretch);
                cb->Set("auxForce", auxForce);
                cb->Set("auxConnections", uint32_t(aux));
                cb->Set("freezeAux", uint32_t(freeze ? 1 : 0));
                cb->Set("iteration", 0u);
                environment.Write(*cb);
                cb->End();
            }
            // Spring ranges, neighbour lists, anchors and triangles go to compute slots 0 to 3
            // before stepping.
            programs_.step->SetShaderResource(kComputeStage, 0, part.neighbourRanges.get());
            programs_.step->SetShaderResource(kComputeStage, 1, part.neighbours.get());
            programs_.step->SetShaderResource(kComputeStage, 2, part.anchors.get());
            programs_.step->SetShaderResource(kComputeStage, 3, part.triangles.get());
            // Every part is stepped from the stored parity_, not from the previous part's k, and
            // the last part's k is what gets stored.
            k = DispatchClothSteps(draw, *programs_.step, part, parity_, steps, gx, gy);
            // Normals are recomputed only when positions moved, from positions[k], the rest data
            // and the integer sums.
            if (steps) {
                for (ShaderProgram* normals : {programs_.normals1.get(), programs_.normals2.get()}) {
                    normals->SetShaderResource(kComputeStage, 3, part.triangles.get());
                    normals->SetUnorderedAccess(0, part.positions[k].get());
                    normals->SetUnorderedAccess(2, part.rest.get());
                    normals->SetUnorderedAccess(5, part.normalSums.get());
                    draw.Dispatch(*normals, gx, gy);
                }
            }
        }
        parity_ = k;
        lastSteps_ = steps;
        // carry_ keeps the fraction of a step left in dt. lastTime_ changes only for a finite
        // time, so a NaN frame does not spoil the next dt.
        carry_ = dt;
        if (std::isfinite(time)) {
            lastTime_ = time;
            hasLastTime_ = true;
        }
    } else if (reset && std::isfinite(time)) {
        lastTime_ = time;
        hasLastTime_ = true;
    }

    const bool castShadows = IsTrue(EvaluateFloat(*sources[kCastShadows], time, ctx));
    if (!programs_.render || !programs_.render->Linked() || ctx.loading) return;
    // Drawing uses parity_, so the latest state shows even on frames with Update off or no steps.
    for (MeshClothPart& part : parts_) DrawClothPart(ctx, *programs_.render, part, parity_, castShadows);
}

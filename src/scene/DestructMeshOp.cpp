/*
 * Cuts a mesh file into pieces and draws them pushed apart. The first evaluation that has a
 * non-empty path and an adapter loads the file and shatters each volume. It moves every piece into
 * its node's space and keeps it as device buffers in pieces_. Every evaluation then draws one or
 * all pieces with back-face culling cleared on the active program. Each piece's world and previous
 * world transforms are shifted along a fixed per-piece direction. The transforms and the program's
 * render state are restored afterwards.
 */
#include "scene/DestructMeshOp.h"

#include <cstring>

#include "base/Diagnostics.h"
#include "deferred/DeferredResources.h"
#include "device/Adapter.h"
#include "device/assets/BreakableMeshLoader.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "scene/GeometryDraw.h"
#include "deferred/MeshBuilder.h"
#include "scene/MeshShatter.h"

namespace {

const OperatorRegistration<DestructMeshOp> kRegistration("DestructMesh");

// Input positions, in the order the constructor declares them.
enum DestructMeshInput { kFilepath, kMeshId, kCastShadows, kTechnique, kStrength, kRandomness };

// Passed as the loader's resolution on every load; only Technique and Randomness come from the
// graph.
constexpr uint32_t kResolution = 14;

// The piece in the node's space, as device buffers.
std::unique_ptr<LoadedMeshBuffers> PackPiece(Adapter& adapter, ShatterPiece& piece, const float node[16]) {
    Matrix4 m;
    std::memcpy(m.m, node, sizeof m.m);
    // Normals go through the inverse transpose so they stay perpendicular to the surface under
    // non-uniform scale; tangents lie in the surface, so they take the plain matrix.
    const Matrix4 normalMatrix = m.Inverse().Transposed();
    for (MeshVertex& v : piece) {
        const Vector3 p = m.TransformPoint({v.position[0], v.position[1], v.position[2]});
        const Vector3 n = Normalize(normalMatrix.TransformVector({v.normal[0], v.normal[1], v.normal[2]}));
        const Vector3 t = Normalize(m.TransformVector({v.tangent[0], v.tangent[1], v.tangent[2]}));
        // Copies three floats starting at x back into the vertex's arrays.
        std::memcpy(v.position, &p.x, 12);
        std::memcpy(v.normal, &n.x, 12);
        std::memcpy(v.tangent, &t.x, 12);
    }
    // The piece is a plain vertex list, so index i simply names vertex i.
    std::vector<uint32_t> indices(piece.size());
    for (uint32_t i = 0; i < indices.size(); ++i) indices[i] = i;
    return PackMeshVertices(adapter, piece, indices);
}

// Text inputs deliver their result through ctx.textRegister, so the returned reference is only
// good until the next evaluation writes it; the caller copies it.
const std::string& EvaluateText(Property& input, float time, RenderContext& ctx) {
    input.Evaluate(time, ctx);
    return ctx.textRegister;
}

}  // namespace

// Classic linear congruential steps seeded with the piece index; each value is at most 0x7FFF and
// non-negative, so every component lies in -5 ... 4. Example, piece 0: the three values are 38,
// 7719 and 21238, giving (21238 % 10 - 5, 7719 % 10 - 5, 38 % 10 - 5) = (3, 4, 3).
Vector3 DestructPieceDirection(uint32_t piece) {
    uint32_t state = piece;
    int r[3];
    for (int& value : r) {
        state = state * 214013u + 2531011u;
        value = int((state >> 16) & 0x7FFF);
    }
    return {float(r[2] % 10 - 5), float(r[1] % 10 - 5), float(r[0] % 10 - 5)};
}

// The declaration order fixes the input positions that DestructMeshInput indexes; inserting or
// moving an input must update that enum.
DestructMeshOp::DestructMeshOp() {
    category = OperatorCategory::Geometry;
    AddTextInput("Filepath", "");
    AddFloatInput("MeshID", 0.0f, PropertyFlags::Integer);
    AddFloatInput("CastShadows", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("Technique", 0.0f, PropertyFlags::Choice);
    AddChoices({"Planes", "Spheres"});
    AddFloatInput("Strength", 0.0f);
    AddFloatInput("Randomness", 0.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<DestructMeshFunction>());
    FinishDeclaration();
}

void DestructMeshOp::DestructMeshFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const std::string path = EvaluateText(*sources[kFilepath], time, ctx);
    // tried_ is set only once an adapter exists, so a missing adapter retries on the next
    // evaluation. After that, neither a failed load nor a later change of path is tried again.
    if (!tried_ && !path.empty()) {
        Adapter* adapter = GeometryAdapter(ctx);
        if (!adapter) return;
        tried_ = true;
        BreakableMeshOptions options;
        options.resolution = kResolution;
        // A negative choice is clamped to 0 before the unsigned conversion.
        options.technique = uint32_t(std::max(0, AsInt(EvaluateFloat(*sources[kTechnique], time, ctx))));
        options.randomness = EvaluateFloat(*sources[kRandomness], time, ctx);
        std::vector<BreakableMeshVolume> volumes;
        std::string error;
        if (!LoadBreakableMesh(path, options, volumes, error)) {
            LogLine("DestructMesh: \"%s\": %s; drawing nothing", path.c_str(), error.c_str());
        } else {
            // Pieces whose packing returns null are skipped, so pieces_ can hold fewer entries
            // than the shatter produced.
            for (const BreakableMeshVolume& volume : volumes)
                for (ShatterPiece& piece : ShatterVolume(volume, options.technique, options.randomness))
                    if (auto mesh = PackPiece(*adapter, piece, volume.matrix)) pieces_.push_back(std::move(mesh));
            if (pieces_.empty()) LogLine("DestructMesh: \"%s\" has no triangles; drawing nothing", path.c_str());
        }
    }
    // MeshID below 0 draws every piece moved. An index draws that one piece at the unchanged world
    // transform. An index at or past the count draws nothing; with 5 pieces, MeshID 5 returns at
    // once.
    const int32_t meshId = AsInt(EvaluateFloat(*sources[kMeshId], time, ctx));
    const float strength = EvaluateFloat(*sources[kStrength], time, ctx);
    if (pieces_.empty() || (meshId >= 0 && size_t(meshId) >= pieces_.size())) return;
    DeferredResources* deferred = GetDeferredResources(ctx);
    if (!deferred) return;

    // Cut faces and thin shells are seen from both sides while pieces tumble apart.
    ShaderProgram* program = ctx.currentProgram ? ctx.currentProgram : deferred->pass.Program();
    if (!program) return;
    const RenderState* savedState = program->renderState;
    // Starts from the context's state so only the back-culling flag differs.
    RenderStateDesc noCull = ctx.renderState;
    noCull.flags &= ~RenderStateDesc::kCullBack;
    program->renderState = deferred->adapter.GetRenderState(noCull);

    // Copies kept so the context can be restored after the per-piece overrides.
    const Matrix4 world = ctx.worldTransform, previous = ctx.previousWorldTransform;
    // Adds d, expressed in the base's first three rows (its own axes), to the translation row.
    // With an identity base and d = (3, 4, 3) x Strength 2, the translation grows by (6, 8, 6).
    auto place = [&](const Matrix4& base, const Vector3& d) {
        Matrix4 m = base;
        for (int c = 0; c < 3; ++c) m.m[3][c] += d.x * base.m[0][c] + d.y * base.m[1][c] + d.z * base.m[2][c];
        return m;
    };
    for (size_t i = 0; i < pieces_.size(); ++i) {
        if (meshId >= 0 && size_t(meshId) != i) continue;
        if (meshId < 0) {
            // Strength 0 leaves every piece at the world transform.
            const Vector3 d = DestructPieceDirection(uint32_t(i)) * strength;
            ctx.worldTransform = place(world, d);
            // Both transforms take the current Strength, so a changing Strength adds no motion
            // between them; only the node's own motion shows.
            ctx.previousWorldTransform = place(previous, d);
        }
        // CastShadows is evaluated again for each piece drawn.
        DrawGeometry(ctx, pieces_[i]->Buffers(), AsBool(EvaluateFloat(*sources[kCastShadows], time, ctx)));
    }
    ctx.worldTransform = world;
    ctx.previousWorldTransform = previous;
    // Restores the state that the program had before the culling change.
    program->renderState = savedState;
}

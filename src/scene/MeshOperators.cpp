/*
 * Defines and registers the file-driven operators: a texture leaf and four geometry leaves. Each
 * geometry leaf reads a mesh file once, keeps its parts, and on every evaluation draws through the
 * context's G-buffer and shadow-caster lists. Each function reads its inputs by fixed positions
 * from the Input enums, and these must match the order of the Add*Input calls in the constructors.
 * "Mesh" draws part by part, overwriting and then restoring the context's world transforms.
 * "RepeatInst" and "ReplicateInst" fill an InstancedPart's matrix stream and draw once.
 */
#include "scene/MeshOperators.h"

#include <cmath>
#include <random>
#include <set>

#include "base/Diagnostics.h"
#include "device/assets/LightWaveReader.h"
#include "device/assets/MeshVertex.h"
#include "device/TextureLoader.h"
#include "graph/OperatorRegistry.h"
#include "graph/FrameLists.h"
#include "scene/GeometryDraw.h"
#include "deferred/MeshBuilder.h"
#include "scene/TransformOperators.h"

namespace {

// One registration per operator class, under the name given in quotes.
const OperatorRegistration<TextureOp> kTexture("Texture");
const OperatorRegistration<LWOOp> kLWO("LWO");
const OperatorRegistration<MeshOp> kMesh("Mesh");
const OperatorRegistration<RepeatInstOp> kRepeatInst("RepeatInst");
const OperatorRegistration<ReplicateInstOp> kReplicateInst("ReplicateInst");

// Input positions, in the order the constructors declare them.
struct TextureInput { enum : size_t { kFilepath }; };
struct LWOInput { enum : size_t { kFilepath }; };
struct MeshInput {
    // Each vector takes three positions: Position is 4-6, Rotation 7-9, Scale 10-12 and
    // WritesVelocity 13. These match the 14 inputs that MeshOp's constructor declares.
    enum : size_t { kFilepath, kMeshId, kCastShadows, kAttractors, kPosition, kRotation = kPosition + 3,
                    kScale = kRotation + 3, kWritesVelocity = kScale + 3 };
};
struct RepeatInstInput {
    // Position is 3-5, Rotation 6-8 and Scale 9-11, matching RepeatInstOp's 12 declared inputs.
    enum : size_t { kFilepath, kMeshId, kCount, kPosition, kRotation = kPosition + 3, kScale = kRotation + 3 };
};
struct ReplicateInstInput {
    // Count is 2, Radius 3, Mode 4, Seed 5, OffsetRandom 6-8, SizeRandom 9, Orientation 10, Offset
    // 11-13, Wrap 14 and RotateRandom 15-17, for 18 inputs in all.
    enum : size_t { kFilepath, kMeshId, kCount, kRadius, kMode, kSeed, kOffsetRandom, kSizeRandom = kOffsetRandom + 3,
                    kOrientation, kOffset, kWrap = kOffset + 3, kRotateRandom };
};

// Time step back at which the transform inputs are sampled again to give the previous frame's
// placement.
constexpr float kPreviousDelta = 0.001f;

// The value comes back through ctx.textRegister, so the returned reference shows whatever a later
// text evaluation writes there.
const std::string& EvaluateText(Property& input, float time, RenderContext& ctx) {
    input.Evaluate(time, ctx);
    return ctx.textRegister;
}

// Reads three consecutive float inputs starting at first. For example, first =
// MeshInput::kPosition gives X, Y and Z at positions 4, 5 and 6.
Vector3 EvaluateVector(const SourceList& sources, size_t first, float time, RenderContext& ctx) {
    return {EvaluateFloat(*sources[first], time, ctx), EvaluateFloat(*sources[first + 1], time, ctx),
            EvaluateFloat(*sources[first + 2], time, ctx)};
}

// Uniform in [0, 1): the top 24 bits of one MT19937 draw.
class UnitDraws {
public:
    explicit UnitDraws(uint32_t seed) : generator_(seed) {}
    // Keeping 24 bits means the value converts to float exactly. Scaling by 2^-24 gives at most
    // 16777215/16777216, so 1.0 is never returned.
    float Next() { return float(uint32_t(generator_()) >> 8) * (1.0f / 16777216.0f); }

private:
    std::mt19937 generator_;
};

// Mesh parts of a file, read once; the loader logs why a file gives none.
void LoadPartsOnce(const std::string& path, bool& tried, std::vector<MeshPart>& parts, const char* type) {
    // An empty path leaves tried unset, so loading waits for a non-empty path. Once tried is set,
    // even after a failed load, later paths are never read.
    if (tried || path.empty()) return;
    tried = true;
    parts = LoadMeshFile(path, MeshLoadOptions{}, true);
    if (parts.empty()) LogLine("%s: \"%s\" gives no mesh; drawing nothing", type, path.c_str());
}

}  // namespace

// ---- Texture ----------------------------------------------------------------------------------

TextureOp::TextureOp() {
    category = OperatorCategory::Image;
    AddTextInput("Filepath", "", PropertyFlags::TexturePath);
    AddOutput(PropertyType::Image, "TexOut", std::make_unique<TextureFunction>());
    FinishDeclaration();
}

void TextureOp::TextureFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const std::string& path = EvaluateText(*sources[TextureInput::kFilepath], time, ctx);
    // The new path is stored before loading, so a failing path is attempted once rather than every
    // evaluation.
    if (!path.empty() && path != path_) {
        path_ = path;
        if (GpuResource* loaded = LoadTexture(path_, true)) texture_ = loaded;
    }
    // Set on every evaluation; it stays null until a load has succeeded.
    ctx.currentImage = texture_;
}

// ---- LWO --------------------------------------------------------------------------------------

void LightWaveLayerTriangles(const LightWaveLayer& layer, std::vector<MeshVertex>& vertices,
                             std::vector<uint32_t>& indices) {
    // Outputs are cleared so callers can reuse the vectors. Every polygon corner gets its own
    // vertex, so no vertex is shared between polygons.
    vertices.clear();
    indices.clear();
    // The reader's polygon normals, (p[last] - p0) x (p1 - p0), point out of the back of a polygon
    // listed clockwise from its front, as LightWave lists them; the computed normals are turned
    // round so that faces are shaded from the side they are drawn from. Normals given by the file
    // already point out of the front.
    std::set<std::pair<uint32_t, uint32_t>> given;
    // (polygon, point) pairs that carry a normal from the file; only these corners keep their
    // normal's sign.
    for (const LightWaveVertexNormal& entry : layer.explicitNormals) given.emplace(entry.polygon, entry.point);
    for (uint32_t p = 0; p < layer.polygons.size(); ++p) {
        const LightWavePolygon& polygon = layer.polygons[p];
        // Polygons with fewer than three corners, such as lines and points, form no triangle and
        // are skipped.
        if (polygon.vertexCount < 3) continue;
        const LightWavePolygonVertex* corners = layer.VerticesOf(polygon);
        // Index of this polygon's first vertex. The fan below counts from it, so a quad starting
        // at 8 gives triangles (8, 9, 10) and (8, 10, 11).
        const uint32_t first = static_cast<uint32_t>(vertices.size());
        for (uint32_t k = 0; k < polygon.vertexCount; ++k) {
            const LightWavePoint& point = layer.points[corners[k].point];
            MeshVertex v{};
            std::memcpy(v.position, point.position, sizeof v.position);
            Vector3 n = Normalize({corners[k].normal[0], corners[k].normal[1], corners[k].normal[2]});
            // A corner normal that is zero after normalising falls back to the polygon's flat
            // normal.
            if (n == Vector3{}) n = Normalize({polygon.normal[0], polygon.normal[1], polygon.normal[2]});
            if (!given.count({p, corners[k].point})) n = -n;
            v.normal[0] = n.x;
            v.normal[1] = n.y;
            v.normal[2] = n.z;
            float uv[2] = {point.uv[0], point.uv[1]};
            // A discontinuous UV for this exact (point, polygon) pair replaces the point's shared
            // UV. If several match, the last one wins.
            for (const LightWaveVertexUV& d : layer.discontinuousUVs)
                if (d.point == corners[k].point && d.polygon == p) {
                    uv[0] = d.uv[0];
                    uv[1] = d.uv[1];
                }
            v.texCoord[0] = uv[0];
            // With v flipped, a file v of 0.25 becomes 0.75.
            v.texCoord[1] = 1.0f - uv[1];
            vertices.push_back(v);
        }
        // LightWave's front faces are clockwise seen from the front, as ours.
        for (uint32_t k = 1; k + 1 < polygon.vertexCount; ++k) indices.insert(indices.end(), {first, first + k, first + k + 1});
    }
}

LWOOp::LWOOp() {
    category = OperatorCategory::Geometry;
    AddTextInput("Filepath", "");
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<LWOFunction>());
    FinishDeclaration();
}

void LWOOp::LWOFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const std::string& path = EvaluateText(*sources[LWOInput::kFilepath], time, ctx);
    // Loading waits until a device exists. Returning before tried_ is set lets a later evaluation
    // retry instead of giving up.
    if (!tried_ && !path.empty()) {
        Adapter* adapter = GeometryAdapter(ctx);
        if (!adapter) return;
        tried_ = true;
        LightWaveObject object;
        LightWaveReadError error;
        if (!ReadLightWaveObject(path, object, error)) {
            LogLine("LWO: \"%s\": %s (%s); drawing nothing", path.c_str(), error.message.c_str(),
                    error.detail.c_str());
        } else if (object.layers.empty()) {
            LogLine("LWO: \"%s\" has no layer; drawing nothing", path.c_str());
        } else {
            std::vector<MeshVertex> vertices;
            std::vector<uint32_t> indices;
            // Only the first layer is converted; any further layers are not drawn.
            LightWaveLayerTriangles(object.layers[0], vertices, indices);
            mesh_ = PackMeshVertices(*adapter, vertices, indices);
            // Because tried_ stays set, a null mesh here leaves the operator drawing nothing on
            // every later evaluation.
            if (!mesh_) LogLine("LWO: \"%s\" has no polygons in its first layer; drawing nothing", path.c_str());
        }
    }
    // Drawn on every evaluation once built, and always as a shadow caster.
    if (mesh_) DrawGeometry(ctx, mesh_->Buffers(), true);
}

// ---- Mesh -------------------------------------------------------------------------------------

MeshOp::MeshOp() {
    category = OperatorCategory::Geometry;
    AddTextInput("Filepath", "");
    // The default of -1 selects every part (see the MeshID test in Evaluate).
    AddFloatInput("MeshID", -1.0f, PropertyFlags::Integer);
    AddFloatInput("CastShadows", 1.0f, PropertyFlags::Toggle);
    AddSceneInput("Attractors", PropertyFlags::MultipleConnections);
    AddFloatInput("Position.X", 0.0f);
    AddFloatInput("Position.Y", 0.0f);
    AddFloatInput("Position.Z", 0.0f);
    AddFloatInput("Rotation.X", 0.0f);
    AddFloatInput("Rotation.Y", 0.0f);
    AddFloatInput("Rotation.Z", 0.0f);
    AddFloatInput("Scale.X", 1.0f);
    AddFloatInput("Scale.Y", 1.0f);
    AddFloatInput("Scale.Z", 1.0f);
    AddFloatInput("WritesVelocity", 1.0f, PropertyFlags::Toggle);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<MeshFunction>());
    FinishDeclaration();
}

namespace {

// Moves and turns a part's matrix by one attractor record (one half of it).
void ApplyAttractor(Matrix4& m, uint32_t part, const Vector3& position, const Vector3& offset,
                    const Vector3& rotation, float radius, float power) {
    // Row 3 holds the part's position, so distance to the attractor is measured from the part's
    // origin.
    const Vector3 at{m.m[3][0], m.m[3][1], m.m[3][2]};
    const float d = Length(at - position);
    // Written as a negated less-than, so a NaN distance or radius also returns early. A radius of
    // 0 never moves anything.
    if (!(d < radius)) return;
    // Falloff is linear. With radius 4 and power 2, a part 1 away gets f = (1 - 0.25) * 2 = 1.5,
    // and one at distance 4 or more is left alone.
    const float f = (1.0f - d / radius) * power;
    // Seeded by the part index, so a part gets the same draws every frame and in both halves.
    // Current and previous then move alike when their records match.
    UnitDraws draw(part);
    // A non-negative component gives a random amount in [-o, o). A negative one is a fixed shift
    // of -o, so -2 always moves by +2.
    auto offsetDraw = [&](float o) { return o >= 0.0f ? (2.0f * draw.Next() - 1.0f) * o : -o; };
    const Vector3 o{offsetDraw(offset.x), offsetDraw(offset.y), offsetDraw(offset.z)};
    // Angles are random in [0, a) for a >= 0; a negative a gives no turn on that axis.
    auto angleDraw = [&](float a) { return a >= 0.0f ? draw.Next() * a : 0.0f; };
    const Vector3 a{angleDraw(rotation.x), angleDraw(rotation.y), angleDraw(rotation.z)};
    // The turn is about the part's own origin: its axes turn, its position stays.
    m = LocalTransform({}, a * f, {1, 1, 1}) * m;
    // The offset is added to the translation after the turn, scaled by the same falloff.
    m.m[3][0] += f * o.x;
    m.m[3][1] += f * o.y;
    m.m[3][2] += f * o.z;
}

}  // namespace

void MeshOp::MeshFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    LoadPartsOnce(EvaluateText(*sources[MeshInput::kFilepath], time, ctx), tried_, parts_, "Mesh");
    const int32_t meshId = AsInt(EvaluateFloat(*sources[MeshInput::kMeshId], time, ctx));
    const bool castShadows = AsBool(EvaluateFloat(*sources[MeshInput::kCastShadows], time, ctx));
    const bool writesVelocity = AsBool(EvaluateFloat(*sources[MeshInput::kWritesVelocity], time, ctx));
    // Evaluated ahead of the part loop, which then reads ctx.lists.attractors.
    sources[MeshInput::kAttractors]->Evaluate(time, ctx);
    const Matrix4 local = LocalTransform(EvaluateVector(sources, MeshInput::kPosition, time, ctx),
                                         EvaluateVector(sources, MeshInput::kRotation, time, ctx),
                                         EvaluateVector(sources, MeshInput::kScale, time, ctx));
    // The same transform inputs sampled 0.001 earlier give the previous local placement.
    const float before = time - kPreviousDelta;
    const Matrix4 previousLocal = LocalTransform(EvaluateVector(sources, MeshInput::kPosition, before, ctx),
                                                 EvaluateVector(sources, MeshInput::kRotation, before, ctx),
                                                 EvaluateVector(sources, MeshInput::kScale, before, ctx));
    // Saved because each part overwrites the context's transforms. They are restored after the
    // loop, so whatever draws after this operator sees the parent's transforms again.
    const Matrix4 savedWorld = ctx.worldTransform, savedPrevious = ctx.previousWorldTransform;
    // Row-vector order: the local placement applies first, then the parent's world.
    const Matrix4 world = local * savedWorld;
    // With WritesVelocity off, the previous transform equals the current one, so nothing moves
    // between them.
    const Matrix4 previousWorld = writesVelocity ? previousLocal * savedPrevious : world;
    for (uint32_t i = 0; i < parts_.size(); ++i) {
        // A negative MeshID draws every part, and a non-negative one draws only that index. An
        // index past the last part draws nothing.
        if (meshId >= 0 && uint32_t(meshId) != i) continue;
        const MeshPart& part = parts_[i];
        Matrix4 partMatrix;
        std::memcpy(partMatrix.m, part.matrix, sizeof partMatrix.m);
        // The part's own matrix from the file applies before the operator's placement.
        Matrix4 current = partMatrix * world, previous = partMatrix * previousWorld;
        for (const AttractorRecord& a : ctx.lists.attractors) {
            // Attractors apply in list order, each to the matrix already moved by earlier ones.
            // Current uses each record's current fields, and previous uses its previous fields.
            ApplyAttractor(current, i, a.position, a.offset, a.rotation, a.radius, a.power);
            ApplyAttractor(previous, i, a.previousPosition, a.previousOffset, a.previousRotation, a.previousRadius,
                           a.previousPower);
        }
        // Needed again because the attractor loop moved previous separately from current.
        if (!writesVelocity) previous = current;
        ctx.worldTransform = current;
        ctx.previousWorldTransform = previous;
        DrawGeometry(ctx, part.mesh->Buffers(), castShadows);
    }
    ctx.worldTransform = savedWorld;
    ctx.previousWorldTransform = savedPrevious;
}

// ---- RepeatInst -------------------------------------------------------------------------------

RepeatInstOp::RepeatInstOp() {
    category = OperatorCategory::Geometry;
    AddTextInput("Filepath", "");
    AddFloatInput("MeshID", 0.0f, PropertyFlags::Integer);
    AddFloatInput("Count", 1.0f);
    AddFloatInput("Position.X", 0.0f);
    AddFloatInput("Position.Y", 0.0f);
    AddFloatInput("Position.Z", 0.0f);
    AddFloatInput("Rotation.X", 0.0f);
    AddFloatInput("Rotation.Y", 0.0f);
    AddFloatInput("Rotation.Z", 0.0f);
    AddFloatInput("Scale.X", 1.0f);
    AddFloatInput("Scale.Y", 1.0f);
    AddFloatInput("Scale.Z", 1.0f);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<RepeatInstFunction>());
    FinishDeclaration();
}

namespace {

// The copy count of "RepeatInst": at least 1, at most kMaxSceneCopies.
uint32_t CopyCount(float count) {
    const int32_t n = AsInt(count);
    // Anything below 2, including zero and negative counts, gives one copy. A count of 3 gives 3,
    // and counts above kMaxSceneCopies are clamped to it.
    return n < 2 ? 1u : uint32_t(std::min(n, kMaxSceneCopies));
}

}  // namespace

void RepeatInstOp::RepeatInstFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    LoadPartsOnce(EvaluateText(*sources[RepeatInstInput::kFilepath], time, ctx), tried_, parts_, "RepeatInst");
    const int32_t meshId = AsInt(EvaluateFloat(*sources[RepeatInstInput::kMeshId], time, ctx));
    const uint32_t n = CopyCount(EvaluateFloat(*sources[RepeatInstInput::kCount], time, ctx));
    const Vector3 p = EvaluateVector(sources, RepeatInstInput::kPosition, time, ctx);
    const Vector3 a = EvaluateVector(sources, RepeatInstInput::kRotation, time, ctx);
    const Vector3 s = EvaluateVector(sources, RepeatInstInput::kScale, time, ctx);
    // An out-of-range MeshID, or a file that gave no parts, draws nothing.
    if (meshId < 0 || size_t(meshId) >= parts_.size()) return;
    Adapter* adapter = GeometryAdapter(ctx);
    // Without a device, or when Prepare fails, this evaluation draws nothing.
    if (!adapter || !instanced_.Prepare(*adapter, *parts_[meshId].mesh, n)) return;
    matrices_.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const float k = float(i);
        // Copy k sits at k * Position and is turned by k * Rotation, with scale 1 + k * (Scale -
        // 1). With Scale 2, copies 0, 1 and 2 are sized 1, 2 and 3. The matrices are rebuilt on
        // every evaluation.
        matrices_[i] = LocalTransform(p * k, a * k, Vector3{1, 1, 1} + (s - Vector3{1, 1, 1}) * k);
    }
    instanced_.Write(matrices_);
    // These copies never record a shadow caster.
    instanced_.Draw(ctx, false);
}

// ---- ReplicateInst ----------------------------------------------------------------------------

ReplicateInstOp::ReplicateInstOp() {
    category = OperatorCategory::Geometry;
    AddTextInput("Filepath", "");
    AddFloatInput("MeshID", 0.0f, PropertyFlags::Integer);
    AddFloatInput("Count", 1.0f);
    AddFloatInput("Radius", 1.0f);
    AddFloatInput("Mode", 0.0f, PropertyFlags::Choice);
    AddChoices({"Ring", "Point", "Disc", "Spherical"});
    AddFloatInput("Seed", 0.0f);
    AddFloatInput("OffsetRandom.X", 0.0f);
    AddFloatInput("OffsetRandom.Y", 0.0f);
    AddFloatInput("OffsetRandom.Z", 0.0f);
    AddFloatInput("SizeRandom", 0.0f);
    AddFloatInput("Orientation", 0.0f, PropertyFlags::Choice);
    AddChoices({"Surface", "Fixed"});
    AddFloatInput("Offset.X", 0.0f);
    AddFloatInput("Offset.Y", 0.0f);
    AddFloatInput("Offset.Z", 0.0f);
    AddFloatInput("Wrap", 0.0f);
    AddFloatInput("RotateRandom.X", 0.0f);
    AddFloatInput("RotateRandom.Y", 0.0f);
    AddFloatInput("RotateRandom.Z", 0.0f);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<ReplicateInstFunction>());
    FinishDeclaration();
}

void ReplicateInstOp::ReplicateInstFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // Copied because the text register it comes from can change during the evaluations below,
    // before the comparison with lastPath_.
    const std::string path = EvaluateText(*sources[ReplicateInstInput::kFilepath], time, ctx);
    LoadPartsOnce(path, tried_, parts_, "ReplicateInst");
    const int32_t meshId = AsInt(EvaluateFloat(*sources[ReplicateInstInput::kMeshId], time, ctx));
    // Count through RotateRandom.Z, in declaration order.
    float inputs[16];
    // kCount + i walks 16 consecutive positions, 2 through 17, which ends at RotateRandom.Z.
    for (size_t i = 0; i < 16; ++i) inputs[i] = EvaluateFloat(*sources[ReplicateInstInput::kCount + i], time, ctx);
    if (meshId < 0 || size_t(meshId) >= parts_.size()) return;
    // Unlike "RepeatInst", a count below 1 places no copy at all (and casts no shadow).
    const int32_t count = AsInt(inputs[0]);
    if (count < 1) return;
    // The clamped n sizes both the instance buffer and the layout, so they agree.
    const uint32_t n = uint32_t(std::min(count, kMaxSceneCopies));
    Adapter* adapter = GeometryAdapter(ctx);
    if (!adapter || !instanced_.Prepare(*adapter, *parts_[meshId].mesh, n)) return;
    // The comparison key holds 17 values: the 16 inputs plus MeshID as a float. A part switch
    // therefore rewrites the stream even when the count stays the same.
    std::vector<float> current(inputs, inputs + 16);
    current.push_back(float(meshId));
    // NaN inputs never compare equal, so they rewrite every frame rather than never.
    if (!written_ || current != lastInputs_ || path != lastPath_) {
        ReplicateLayout layout;
        // After Count, the inputs are taken by position: 1 Radius, 2 Mode, 3 Seed, 4-6
        // OffsetRandom, 7 SizeRandom, 8 Orientation, 9-11 Offset, 12 Wrap and 13-15 RotateRandom.
        layout.count = int32_t(n);
        layout.radius = inputs[1];
        layout.mode = AsInt(inputs[2]);
        layout.seed = AsInt(inputs[3]);
        layout.offsetRandom = {inputs[4], inputs[5], inputs[6]};
        layout.sizeRandom = inputs[7];
        layout.orientation = AsInt(inputs[8]);
        layout.offset = {inputs[9], inputs[10], inputs[11]};
        layout.wrap = inputs[12];
        layout.rotateRandom = {inputs[13], inputs[14], inputs[15]};
        ReplicateTransforms(layout, matrices_, ReplicateVariant::Instanced);
        // The stream is written only here, so an unchanged evaluation draws the matrices left from
        // the last rewrite.
        instanced_.Write(matrices_);
        lastInputs_ = current;
        lastPath_ = path;
        written_ = true;
    }
    // Drawn on every evaluation as one casting instanced record, whether or not the stream was
    // rewritten.
    instanced_.Draw(ctx, true);
}

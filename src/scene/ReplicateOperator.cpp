/*
 * Builds the "Replicate" scene operator, which evaluates its input scene once per copy, each copy
 * under its own local transform. ReplicateTransforms turns a ReplicateLayout into one matrix per
 * copy. It draws from a seeded Mersenne Twister in a fixed order, so the same layout gives the
 * same matrices. ReplicateFunction::Evaluate reads the twenty inputs into a layout and fills a
 * reused matrix list. For each copy it then premultiplies the context's current and previous world
 * transforms, evaluates InScene, and restores both transforms. A busy flag gives a re-entrant call
 * its own list, so it does not overwrite the one the outer loop is walking.
 */
#include "scene/ReplicateOperator.h"

#include <cmath>
#include <random>

#include "base/Diagnostics.h"
#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "scene/TransformOperators.h"

namespace {

// A namespace-scope object, constructed before main, that ties ReplicateOp to the name
// "Replicate".
const OperatorRegistration<ReplicateOp> kReplicateRegistration("Replicate");

// Input positions, in the order the constructor declares them.
enum ReplicateInput {
    // Vector inputs take three consecutive slots, hence the +3 skips: InScene 0, Count 1, Radius
    // 2, Mode 3, Seed 4, OffsetRandom 5-7, SizeRandom 8, Orientation 9, Offset 10-12, Wrap 13,
    // RotateRandom 14-16, ScaleRandom 17-19. These must match the order of the Add calls in the
    // constructor.
    kInScene, kCount, kRadius, kMode, kSeed, kOffsetRandom, kSizeRandom = kOffsetRandom + 3, kOrientation, kOffset,
    kWrap = kOffset + 3, kRotateRandom, kScaleRandom = kRotateRandom + 3
};

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

// Uniform in [0, 1): the top 24 bits of one draw, exactly representable, never 1.
class UnitDraws {
public:
    explicit UnitDraws(int32_t seed) : generator_(uint32_t(seed)) {}
    // Example: a draw of 0xFFFFFFFF keeps 16777215 and gives 16777215/16777216, just under 1.
    float Next() { return float(uint32_t(generator_()) >> 8) * (1.0f / 16777216.0f); }

private:
    std::mt19937 generator_;
};

}  // namespace

// Per copy the draws are taken in this order: the position draws (three for mode 1, two for mode
// 2, three for instanced mode 3, none for the ring), three offset draws, one size draw only when
// sizeRandom >= 0, three rotate draws, and in the scene variant three scale draws. Changing the
// mode or the sign of sizeRandom therefore shifts every later copy's draws.
void ReplicateTransforms(const ReplicateLayout& layout, std::vector<Matrix4>& out, ReplicateVariant variant) {
    // Cleared first, so a reused vector keeps no copies from an earlier call, even when count is
    // below 1.
    out.clear();
    // Counts above kMaxSceneCopies are clamped here; zero or negative counts return with an empty
    // list.
    const int32_t count = layout.count < kMaxSceneCopies ? layout.count : kMaxSceneCopies;
    if (count < 1) return;
    const bool instanced = variant == ReplicateVariant::Instanced;
    UnitDraws draw(layout.seed);
    const float r = layout.radius;
    for (int32_t i = 0; i < count; ++i) {
        Vector3 base;
        if (layout.mode == 1) {
            const float u1 = draw.Next(), u2 = draw.Next(), u3 = draw.Next();
            // Each coordinate lies in [-r, r); e.g. u3 = 0.75 gives x = 0.5r. The draws fill the
            // axes in reverse order: u1 goes to z.
            base = Vector3{2 * u3 - 1, 2 * u2 - 1, 2 * u1 - 1} * r;
        } else if (layout.mode == 2) {
            const float u1 = draw.Next(), u2 = draw.Next();
            // A square of half-width r on the XZ plane with y = 0.
            base = Vector3{2 * u2 - 1, 0, 2 * u1 - 1} * r;
        } else if (layout.mode == 3 && instanced) {
            const float u1 = draw.Next(), u2 = draw.Next(), u3 = draw.Next();
            // The distance is uniform in [0, r), the polar angle in [0, pi) and the azimuth in [0,
            // 2pi). y is cos(polar), so a polar angle of 0 points along +Y.
            const float distance = u1 * r, polar = u2 * kPi, azimuth = u3 * kTwoPi;
            base = Vector3{std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)} *
                   distance;
        } else {
            // Ring, also for modes the choice does not list.
            const float angle = float(i) * kTwoPi / float(count);
            base = {r * std::cos(angle), 0, r * std::sin(angle)};
        }
        // A copy at the centre has no outward direction; LookToBasis then faces it along +Z.
        const Vector3 facing = layout.orientation == 0 ? Normalize(base) : Vector3{0, 0, 1};
        // When the facing lies within about 0.08 degrees of +Y (dot above 0.999999), LookToBasis
        // is given +X as its second direction; otherwise the one-argument form is used.
        const Basis basis = Dot(facing, {0, 1, 0}) > 0.999999f ? LookToBasis(facing, {1, 0, 0}) : LookToBasis(facing);

        Vector3 position = base;
        // Each draw is centred to [-0.5, 0.5), so the full spread on an axis equals its
        // OffsetRandom; e.g. OffsetRandom.X = 2 shifts x by an amount in [-1, 1).
        const float ox = draw.Next() - 0.5f, oy = draw.Next() - 0.5f, oz = draw.Next() - 0.5f;
        position += Vector3{ox * layout.offsetRandom.x, oy * layout.offsetRandom.y, oz * layout.offsetRandom.z};
        position += layout.offset;
        float size = 1.0f;
        // Size is in [1, 1 + SizeRandom); e.g. 0.5 with a draw of 0.4 gives 1.2. A negative
        // SizeRandom keeps size 1 and takes no draw.
        if (layout.sizeRandom >= 0.0f) size = 1.0f + draw.Next() * layout.sizeRandom;
        // Only x wraps, and only for Wrap above 0.5. fmod keeps the sign of x: with Wrap 4, x =
        // 9.5 becomes 1.5 and x = -5 becomes -1.
        if (layout.wrap > 0.5f) position.x = std::fmod(position.x, layout.wrap);

        Vector3 angles, scale{size, size, size};
        const float rx = draw.Next(), ry = draw.Next(), rz = draw.Next();
        if (instanced) {
            // Turns of up to RotateRandom degrees one way, the draws taken z, y, x; no growth.
            angles = {layout.rotateRandom.x * rz, layout.rotateRandom.y * ry, layout.rotateRandom.z * rx};
        } else {
            // Random turns of up to +-RotateRandom degrees about the copy's own axes, and a growth
            // of up to ScaleRandom per axis on top of the size factor. Always drawn, so that
            // changing them does not move the other copies.
            angles = {(2 * rx - 1) * layout.rotateRandom.x, (2 * ry - 1) * layout.rotateRandom.y,
                      (2 * rz - 1) * layout.rotateRandom.z};
            const float sx = draw.Next(), sy = draw.Next(), sz = draw.Next();
            // Example: size 1.2, ScaleRandom.X 0.5 and sx 0.5 give 1.2 * 1.25 = 1.5 on x.
            scale = {size * (1 + sx * layout.scaleRandom.x), size * (1 + sy * layout.scaleRandom.y),
                     size * (1 + sz * layout.scaleRandom.z)};
        }
        // Scaled and turned in the copy's own frame, then given its basis and position.
        const Matrix4 turn = LocalTransform({}, angles, scale);
        // In the row-vector order used here, the turn applies first, then the basis and position;
        // LocalTransform gets a zero position so the translation comes only from FromBasis.
        out.push_back(turn * Matrix4::FromBasis(basis.right, basis.up, basis.forward, position));
    }
}

// The order of the Add calls fixes the input indices that the ReplicateInput enum names. Mode
// defaults to 0, the ring, and ReplicateTransforms tests Mode 1 as the cube and Mode 2 as the XZ
// square.
ReplicateOp::ReplicateOp() {
    category = OperatorCategory::Render;
    AddSceneInput("InScene");
    AddFloatInput("Count", 1.0f, PropertyFlags::Integer);
    AddFloatInput("Radius", 1.0f);
    AddFloatInput("Mode", 0.0f, PropertyFlags::Choice);
    AddChoices({"Ring", "Point", "Disc"});
    AddFloatInput("Seed", 0.0f, PropertyFlags::Integer);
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
    AddFloatInput("ScaleRandom.X", 0.0f);
    AddFloatInput("ScaleRandom.Y", 0.0f);
    AddFloatInput("ScaleRandom.Z", 0.0f);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<ReplicateFunction>());
    FinishDeclaration();
}

// Every input is read at the same time value, and the copies inherit the context's transforms,
// which are restored after the loop.
void ReplicateOp::ReplicateFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    auto value = [&](size_t index) { return EvaluateFloat(*sources[index], time, ctx); };
    ReplicateLayout layout;
    layout.count = AsInt(value(kCount));
    // Returns before any work, so InScene is not evaluated at all.
    if (layout.count < 1) return;
    // reported_ is never reset, so the message appears once in the life of this function object;
    // ReplicateTransforms does the actual clamping.
    if (layout.count > kMaxSceneCopies && !reported_) {
        LogLine("Replicate: Count %d exceeds %d copies; evaluating %d", layout.count, kMaxSceneCopies, kMaxSceneCopies);
        reported_ = true;
    }
    layout.radius = value(kRadius);
    layout.mode = AsInt(value(kMode));
    layout.seed = AsInt(value(kSeed));
    layout.offsetRandom = {value(kOffsetRandom), value(kOffsetRandom + 1), value(kOffsetRandom + 2)};
    layout.sizeRandom = value(kSizeRandom);
    layout.orientation = AsInt(value(kOrientation));
    layout.offset = {value(kOffset), value(kOffset + 1), value(kOffset + 2)};
    layout.wrap = value(kWrap);
    layout.rotateRandom = {value(kRotateRandom), value(kRotateRandom + 1), value(kRotateRandom + 2)};
    layout.scaleRandom = {value(kScaleRandom), value(kScaleRandom + 1), value(kScaleRandom + 2)};
    // A scene that reaches this operator again gets its own list instead of refilling ours.
    std::vector<Matrix4> nested;
    // ReplicateTransforms clears and refills its output. If InScene reaches this function again
    // while the loop below walks transforms_, a refill of transforms_ would invalidate that walk;
    // the nested call fills a local list instead.
    std::vector<Matrix4>& transforms = busy_ ? nested : transforms_;
    ReplicateTransforms(layout, transforms);

    // The earlier value is restored at the end rather than false, so an inner call leaves the
    // outer one still marked busy.
    const bool wasBusy = busy_;
    busy_ = true;
    // The previous world uses the same local matrix as the current one, so a copy's own placement
    // adds no motion between the two.
    const Matrix4 world = ctx.worldTransform, previous = ctx.previousWorldTransform;
    for (const Matrix4& local : transforms) {
        ctx.worldTransform = local * world;
        ctx.previousWorldTransform = local * previous;
        sources[kInScene]->Evaluate(time, ctx);
    }
    ctx.worldTransform = world;
    ctx.previousWorldTransform = previous;
    busy_ = wasBusy;
}

/*
 * Builds two CPU-generated point sets and hands each to a renderer input as the context's particle
 * buffer. One is a seeded random octree whose leaves give centre or corner points. The other is a
 * cloud of normally distributed points that an optional user compute shader animates in place.
 * Both regenerate only when the seed changes, or for the generator when the requested count
 * changes. They upload through Upload into a structured buffer of 32-byte PointRecord entries and
 * draw through RenderPoints, which swaps that buffer into the render context around the renderer's
 * evaluation.
 */
#include "simulation/PointSetOperators.h"

#include <algorithm>
#include <cmath>

#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "base/Diagnostics.h"
#include "graph/OperatorInputs.h"
#include "deferred/GeneratedGeometry.h"
#include "simulation/SimulationSupport.h"
#include "graph/Profiler.h"

namespace {
const OperatorRegistration<OctreeOp> kOctreeRegistration("Octree");
const OperatorRegistration<GeneratorOp> kGeneratorRegistration("Generator");

// Input positions, in the order the constructors declare them.
struct OctreeInput { enum : size_t { kLevel, kSeed, kRenderer, kGenType }; };
// Each enum must follow the Add*Input order of its operator's constructor.
struct GeneratorInput { enum : size_t { kRenderer, kSeed, kMedian, kSigma, kNumParticles, kShaderPath }; };

const ShaderEntryPoints kComputeEntries{nullptr, nullptr, nullptr, nullptr, nullptr, "main"};

// Depth passed to Subdivide for the root; with the rule in Subdivide, the root and its eight
// children always split.
constexpr int kOctreeLevels = 5;
// Damaged counts must not ask for gigabytes.
constexpr uint32_t kMaxGeneratedPoints = 1u << 20;

// The generator is taken by value: each recursive call works on a copy, so the draws a child's
// subtree consumes do not shift the draws for its later siblings, and the tree depends only on the
// seed.
void Subdivide(OctreeNode& node, int levels, SeededGenerator generator) {
    // Stops at depth zero and never splits a node that already has children.
    if (levels <= 0 || !node.children.empty()) return;
    float centre[3];
    for (int a = 0; a < 3; ++a) centre[a] = 0.5f * (node.minCorner[a] + node.maxCorner[a]);
    for (int i = 0; i < 8; ++i) {
        auto child = std::make_unique<OctreeNode>();
        for (int a = 0; a < 3; ++a) {
            // Bit a of the child index picks the upper half along axis a: child 0 is the lowest
            // octant, child 7 the highest.
            const bool upper = (i >> a) & 1;
            child->minCorner[a] = upper ? centre[a] : node.minCorner[a];
            child->maxCorner[a] = upper ? node.maxCorner[a] : centre[a];
        }
        // The fourth component is 1 on both corners, as on the root.
        child->minCorner[3] = child->maxCorner[3] = 1.0f;
        node.children.push_back(std::move(child));
    }
    for (auto& child : node.children) {
        const float draw = generator.Normal(0.5f, 0.5f);
        // Example: a draw of 0.7 at levels 3 leaves that child a leaf; at levels 5 or 4 the test
        // never skips. With mean and deviation 0.5, about half the draws reach 0.5.
        if (draw >= 0.5f && levels < 4) continue;
        Subdivide(*child, levels - 1, generator);
    }
}

// Only leaves emit points; inner nodes just recurse in child order.
void CollectPoints(const OctreeNode& node, bool corners, std::vector<PointRecord>& out) {
    if (!node.children.empty()) {
        for (const auto& child : node.children) CollectPoints(*child, corners, out);
        return;
    }
    const float* lo = node.minCorner;
    const float* hi = node.maxCorner;
    if (!corners) {
        const float d[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
        // Example: a leaf of edge 5 has a diagonal of about 8.66, so its radius is about 2.17; the
        // radius fills the fourth float and the last four floats stay zero.
        const float radius = 0.25f * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        out.push_back({{0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2]), radius, 0, 0, 0, 0}});
        return;
    }
    // Corner points carry 1 in the fourth float; neighbouring leaves share corners, so one
    // position can appear more than once.
    for (int i = 0; i < 8; ++i)
        out.push_back({{(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2], 1.0f, 0, 0, 0, 0}});
}

// Publishes a point buffer as the particle buffer for the renderer input, then restores the
// context's previous one.
void RenderPoints(GpuResource* buffer, uint32_t count, Property& renderer, float time, RenderContext& ctx) {
    GpuResource* const previousBuffer = ctx.particleBuffer;
    const uint32_t previousCount = ctx.particleCount;
    const bool previousReset = ctx.particleReset;
    const Matrix4 previousWorld = ctx.particleWorld, previousPreviousWorld = ctx.particlePreviousWorld;
    // These points take the operator's current and previous world transforms, where the particle
    // system uses identity.
    ctx.particleWorld = ctx.worldTransform;
    ctx.particlePreviousWorld = ctx.previousWorldTransform;
    ctx.particleBuffer = buffer;
    // A missing buffer publishes a zero count, so the renderer sees no points.
    ctx.particleCount = buffer ? count : 0;
    ctx.particleReset = false;
    renderer.Evaluate(time, ctx);
    ctx.particleBuffer = previousBuffer;
    ctx.particleCount = previousCount;
    ctx.particleReset = previousReset;
    ctx.particleWorld = previousWorld;
    ctx.particlePreviousWorld = previousPreviousWorld;
}

std::unique_ptr<GpuResource> Upload(const std::vector<PointRecord>& points) {
    Adapter* adapter = CurrentAdapter();
    // Returns null with no adapter or no points; callers turn that into a zero count.
    if (!adapter || points.empty()) return nullptr;
    return GpuResource::CreateStructuredBuffer(adapter, uint32_t(points.size()), sizeof(PointRecord), points.data());
}
}  // namespace

std::unique_ptr<OctreeNode> BuildOctree(uint32_t seed) {
    auto root = std::make_unique<OctreeNode>();
    for (int a = 0; a < 3; ++a) {
        root->minCorner[a] = -40.0f;
        root->maxCorner[a] = 40.0f;
    }
    root->minCorner[3] = root->maxCorner[3] = 1.0f;
    Subdivide(*root, kOctreeLevels, SeededGenerator(seed));
    return root;
}

std::vector<PointRecord> OctreePoints(const OctreeNode& root, bool corners) {
    std::vector<PointRecord> points;
    CollectPoints(root, corners, points);
    return points;
}

std::vector<PointRecord> GeneratePoints(uint32_t seed, float median, float sigma, uint32_t count) {
    // The distribution needs a positive finite deviation; anything else places every point at
    // the median (or the origin when that is not finite either).
    median = FiniteOr(median, 0.0f);
    const bool spread = std::isfinite(sigma) && sigma > 0.0f;
    SeededGenerator generator(seed);
    std::vector<PointRecord> points(count);
    for (PointRecord& p : points) {
        float u, v, s2;
        // Polar method: a point is drawn in the unit disc, rejecting the centre and the rim, and
        // turned into a standard normal g. The number of draws varies per point but is fixed for a
        // given seed.
        do {
            u = 2.0f * generator.Canonical() - 1.0f;
            v = 2.0f * generator.Canonical() - 1.0f;
            s2 = u * u + v * v;
        } while (s2 >= 1.0f || s2 == 0.0f);
        const float g = u * std::sqrt(-2.0f * std::log(s2) / s2);
        // Example: g = 0 gives scale 0.3, g = 1 gives 0.9, and g = -1 gives -0.3, raised to the
        // 0.2 floor.
        const float scale = std::max(0.3f + 0.6f * g, 0.2f);
        // Without spread no normal draws are taken, so the same seed gives different direction and
        // phase values than with a positive sigma.
        const float a = spread ? generator.Normal(median, sigma) : median;
        const float b = spread ? generator.Normal(median, sigma) : median;
        const float c = spread ? generator.Normal(median, sigma) : median;
        // The first normal draw goes to the third float and the third draw to the first.
        p.v[0] = c;
        p.v[1] = b;
        p.v[2] = a;
        p.v[3] = scale;
        // A direction in [-1, 1)^3 and a phase in [0, 1) for the animation shader.
        for (int i = 0; i < 3; ++i) p.v[4 + i] = 2.0f * generator.Canonical() - 1.0f;
        p.v[7] = generator.Canonical();
    }
    return points;
}

// ---- Octree -------------------------------------------------------------------------------------

OctreeOp::OctreeOp() {
    category = OperatorCategory::Render;
    AddFloatInput("Level", 0.0f);
    AddFloatInput("Seed", 0.0f, PropertyFlags::Integer);
    AddSceneInput("Renderer");
    AddFloatInput("GenType", 0.0f, PropertyFlags::Choice);
    AddChoices({"Center", "Random"});
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<OctreeFunction>());
    FinishDeclaration();
}

OctreeOp::OctreeFunction::OctreeFunction() = default;
OctreeOp::OctreeFunction::~OctreeFunction() = default;

void OctreeOp::OctreeFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // lastSeed_ starts at INT64_MIN, which no int32 seed can equal, so the first evaluation always
    // builds.
    const int32_t seed = AsInt(EvaluateFloat(*sources[OctreeInput::kSeed], time, ctx));
    if (seed != lastSeed_ || !root_) {
        root_ = BuildOctree(uint32_t(seed));
        // GenType above 0 ("Random") selects leaf corners; 0 ("Center") selects leaf centres.
        const bool corners = EvaluateFloat(*sources[OctreeInput::kGenType], time, ctx) > 0.0f;
        const std::vector<PointRecord> points = OctreePoints(*root_, corners);
        buffer_ = Upload(points);
        // The count stays 0 when the upload produced no buffer.
        count_ = buffer_ ? uint32_t(points.size()) : 0;
        lastSeed_ = seed;
    }
    RenderPoints(buffer_.get(), count_, *sources[OctreeInput::kRenderer], time, ctx);
}

// ---- Generator ----------------------------------------------------------------------------------

GeneratorOp::GeneratorOp() {
    category = OperatorCategory::Render;
    AddSceneInput("Renderer");
    AddFloatInput("Seed", 0.0f, PropertyFlags::Integer);
    AddFloatInput("Median", 0.0f);
    AddFloatInput("Sigma", 1.0f);
    AddFloatInput("NumParticles", 256.0f, PropertyFlags::Integer);
    AddTextInput("ShaderPath", "", PropertyFlags::ShaderPath);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<GeneratorFunction>());
    FinishDeclaration();
}

GeneratorOp::GeneratorFunction::GeneratorFunction() = default;
GeneratorOp::GeneratorFunction::~GeneratorFunction() = default;

void GeneratorOp::GeneratorFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // The program build is attempted once, and only after an adapter exists; tried_ stays false
    // until then.
    if (!tried_ && CurrentAdapter()) {
        tried_ = true;
        const std::string path = EvaluateText(*sources[GeneratorInput::kShaderPath], time, ctx);
        // Without a program the points stay where they were generated, and the renderer still draws them.
        BuildOperatorProgram("Generator", path, kComputeEntries, program_,
                             "the points stay still and are drawn by the renderer input");
    }
    const int32_t seed = AsInt(EvaluateFloat(*sources[GeneratorInput::kSeed], time, ctx));
    const float median = EvaluateFloat(*sources[GeneratorInput::kMedian], time, ctx);
    const float sigma = EvaluateFloat(*sources[GeneratorInput::kSigma], time, ctx);
    const int32_t requested = AsInt(EvaluateFloat(*sources[GeneratorInput::kNumParticles], time, ctx));
    // lastCount_ keeps the request before clamping, so a request that stays above the limit or
    // stays negative does not regenerate on every evaluation.
    if (seed != lastSeed_ || requested != lastCount_) {
        // Non-positive requests give zero points, for which Upload returns null.
        uint32_t count = requested > 0 ? uint32_t(requested) : 0;
        if (count > kMaxGeneratedPoints) {
            // Example: 2,000,000 requested is logged and cut to 1,048,576.
            LogLine("Generator: %u particles requested, limited to %u", count, kMaxGeneratedPoints);
            count = kMaxGeneratedPoints;
        }
        buffer_ = Upload(GeneratePoints(uint32_t(seed), median, sigma, count));
        count_ = buffer_ ? count : 0;
        lastSeed_ = seed;
        lastCount_ = requested;
        // Counts rebuilds, readable through Regenerations().
        ++regenerations_;
    }

    float dt = hasLastTime_ ? time - lastTime_ : 0.0f;
    dt = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.1f) : 0.0f;
    // One group per 256 points, rounding down: 1,024 points give 4 groups, and fewer than 256 give
    // 0, which skips the dispatch.
    lastGroups_ = count_ / 256;
    if (program_ && buffer_ && lastGroups_ > 0 && !ctx.loading) {
        if (ConstantBuffer* cb = program_->GetConstantBuffer(0)) {
            cb->Begin();
            cb->Set("gDeltaTime", dt);
            // gTime falls back to 0 when time is not finite.
            cb->Set("gTime", FiniteOr(time, 0.0f));
            cb->End();
        }
        DrawContext& draw = CurrentAdapter()->GetDrawContext();
        ScopedDebugGroup group(draw, "Generator");
        ProfilePass profilePass("Simulation: generator");
        program_->SetUnorderedAccess(0, buffer_.get());
        draw.Dispatch(*program_, lastGroups_, 1);
        program_->SetUnorderedAccess(0, nullptr);
    }
    // Warm-up evaluations are not production time.
    if (std::isfinite(time) && !ctx.loading) {
        lastTime_ = time;
        hasLastTime_ = true;
    }
    // The points are drawn even when there is no program or loading skipped the dispatch.
    RenderPoints(buffer_.get(), count_, *sources[GeneratorInput::kRenderer], time, ctx);
}

void GeneratorOp::GeneratorFunction::Rewind() {
    // The next evaluation scatters the points afresh.
    lastSeed_ = INT64_MIN;
    lastCount_ = -1;
    // The first step after a rewind is zero.
    hasLastTime_ = false;
}

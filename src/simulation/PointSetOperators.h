#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graph/Operator.h"

class GpuResource;
class ShaderProgram;

// Mersenne Twister with its normal distribution; copied by value where a sequence must repeat.
struct SeededGenerator {
    explicit SeededGenerator(uint32_t seed) : engine(seed) {}
    float Canonical() {
        // generate_canonical may round up to 1; keep it in [0, 1).
        const float u = std::generate_canonical<float, 24>(engine);
        return u < 1.0f ? u : 0.99999994f;
    }
    float Normal(float mean, float sigma) {
        return normal(engine, std::normal_distribution<float>::param_type(mean, sigma));
    }
    std::mt19937 engine;
    std::normal_distribution<float> normal;
};

// One 32-byte point as the particle renderers read it.
struct PointRecord {
    float v[8];
};

struct OctreeNode {
    float minCorner[4] = {};
    float maxCorner[4] = {};
    std::vector<std::unique_ptr<OctreeNode>> children;
};

// Builds the random octree for a seed: the root box (-40..40) split over 5 levels; the top two
// levels always split, deeper children stay leaves when their draw is at least 0.5.
std::unique_ptr<OctreeNode> BuildOctree(uint32_t seed);
// Points from the leaves, depth first: centres with a quarter-diagonal radius, or (random) the
// eight corners of each leaf, minimum corner first, then along x, y and z.
std::vector<PointRecord> OctreePoints(const OctreeNode& root, bool corners);
// The generator's particle set for seed, median, sigma and count.
std::vector<PointRecord> GeneratePoints(uint32_t seed, float median, float sigma, uint32_t count);

// Subdivides a cube at random and hands its leaf points to the renderer input.
class OctreeOp : public Operator {
public:
    OctreeOp();
    class OctreeFunction : public Function {
    public:
        OctreeFunction();
        ~OctreeFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        GpuResource* Buffer() const { return buffer_.get(); }
        uint32_t Count() const { return count_; }

    private:
        std::unique_ptr<OctreeNode> root_;
        std::unique_ptr<GpuResource> buffer_;
        uint32_t count_ = 0;
        int64_t lastSeed_ = INT64_MIN;
    };
};

// Scatters normally distributed particles, animates them with a user compute shader and hands
// them to the renderer input.
class GeneratorOp : public Operator {
public:
    GeneratorOp();
    class GeneratorFunction : public Function {
    public:
        GeneratorFunction();
        ~GeneratorFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        bool HasHistory() const override { return true; }
        void Rewind() override;
        GpuResource* Buffer() const { return buffer_.get(); }
        uint32_t Count() const { return count_; }
        uint32_t Regenerations() const { return regenerations_; }
        uint32_t LastGroups() const { return lastGroups_; }

    private:
        std::unique_ptr<ShaderProgram> program_;
        bool tried_ = false;
        std::unique_ptr<GpuResource> buffer_;
        uint32_t count_ = 0;
        int64_t lastSeed_ = INT64_MIN;
        int64_t lastCount_ = -1;
        float lastTime_ = 0.0f;
        bool hasLastTime_ = false;
        uint32_t regenerations_ = 0;
        uint32_t lastGroups_ = 0;
    };
};

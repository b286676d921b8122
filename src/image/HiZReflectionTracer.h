#pragma once
#include <array>
#include <memory>
#include <string>

#include "graph/RenderContext.h"
#include "image/SsrSettings.h"

class GpuResource;
class ShaderProgram;
struct CameraBlock;

// The reflection traced at half resolution: a pyramid of the view depth's nearest and farthest
// values over 2 x 2 cells, a hierarchical trace of one pixel in each 2 x 2 block, and an upsample
// guided by depth and normals into the full-resolution reflection target, which then holds what
// the full-resolution march would have written. The programs are further entry points of the
// reflection shader's file; a file without them leaves the tracer unusable.
class HiZReflectionTracer {
public:
    static constexpr int kMaxLevels = 6;

    HiZReflectionTracer();
    ~HiZReflectionTracer();
    HiZReflectionTracer(const HiZReflectionTracer&) = delete;
    HiZReflectionTracer& operator=(const HiZReflectionTracer&) = delete;

    // Builds the programs from the reflection shader's path; false if any is missing.
    bool Load(const std::string& path);
    bool Usable() const;
    // Writes the reflection (colour, weight in alpha) over region of reflection, a target the
    // image's size; image and the G-buffer targets are read over region too.
    void Trace(GpuResource& image, GpuResource& normal, GpuResource& material, GpuResource& albedo,
               const CameraBlock& camera, const SsrSettings& settings, GpuResource& reflection,
               const Region& region);

    // The pyramid and its levels (corner x, y and size w, h of level k + 1), for inspection.
    const GpuResource* Pyramid() const { return pyramid_.get(); }
    GpuResource* HalfTrace() const { return half_.get(); }
    int LevelCount() const { return levelCount_; }
    const std::array<float, 4>& Level(int k) const { return levels_[size_t(k)]; }

private:
    void EnsureTargets(GpuResource& like, const Region& region);

    std::unique_ptr<ShaderProgram> reduce_, trace_, upsample_;
    std::unique_ptr<GpuResource> pyramid_, scratch_[2], half_;
    std::array<std::array<float, 4>, kMaxLevels> levels_{};
    int levelCount_ = 0, width_ = 0, height_ = 0;
};

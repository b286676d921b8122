#pragma once
#include <array>
#include <memory>
#include <string>

#include "graph/RenderContext.h"
#include "image/SsrSettings.h"

class ConstantBuffer;
class GpuResource;
class ShaderProgram;
struct CameraBlock;

// The reflection march's constants (camera, region, stride, thickness, steps), the same for the
// full-resolution march and the hierarchical trace; set between the buffer's Begin and End.
void SetReflectionMarchConstants(ConstantBuffer& cb, const CameraBlock& camera, const SsrSettings& s,
                                 const Region& region, uint32_t imageWidth, uint32_t imageHeight);

// The reflection traced at half resolution: a pyramid of the view depth's nearest and farthest
// values over 2 x 2 cells, a hierarchical trace of one pixel in each 2 x 2 block (which keeps that
// pixel's G-buffer texels as half-resolution guides), the reflection blur run on the half
// targets, and an upsample guided by depth and normals that blends the reflection over the image.
// The programs are further entry points of the default reflection shader (data/shaders/ssr.hlsl);
// any other reflection shader leaves the tracer unusable.
class HiZReflectionTracer {
public:
    static constexpr int kMaxLevels = 6;  // kMaxHiZLevels in ssr.hlsl

    HiZReflectionTracer();
    ~HiZReflectionTracer();
    HiZReflectionTracer(const HiZReflectionTracer&) = delete;
    HiZReflectionTracer& operator=(const HiZReflectionTracer&) = delete;

    // Builds the programs from the reflection shader's path; false for another path than the
    // default one or if any program fails.
    bool Load(const std::string& path);
    bool Usable() const;
    // destination receives the image over region with the reflection blended over it, as the
    // full-resolution passes composite it; blur is the reflection blur's program, run on the half
    // targets. image and the G-buffer targets are read over region; all are the same size.
    void Run(ShaderProgram& blur, GpuResource& image, GpuResource& normal, GpuResource& material,
             GpuResource& albedo, const CameraBlock& camera, const SsrSettings& settings, GpuResource& destination,
             const Region& region);

    // The pyramid and its levels (corner x, y and size w, h of level k + 1), for inspection.
    const GpuResource* Pyramid() const { return pyramid_.get(); }
    int LevelCount() const { return levelCount_; }
    const std::array<float, 4>& Level(int k) const { return levels_[size_t(k)]; }

private:
    void EnsureTargets(GpuResource& like, const Region& region);

    std::unique_ptr<ShaderProgram> reduce_, trace_, upsample_;
    std::unique_ptr<GpuResource> pyramid_, scratch_[2];
    // The trace (colour, confidence), a blur's intermediate, and the traced pixels' G-buffer texels.
    std::unique_ptr<GpuResource> traced_, blurTemp_, halfNormal_, halfAlbedo_, halfMaterial_;
    std::array<std::array<float, 4>, kMaxLevels> levels_{};
    int levelCount_ = 0, width_ = 0, height_ = 0;
};

#pragma once
#include <cstdint>
#include <memory>

#include "device/RenderStateDesc.h"
#include "device/FormatTable.h"

class Adapter;
class GpuResource;
class LightScattering;
class LoadedMeshBuffers;
class RenderState;
class ShaderProgram;
class CascadedShadowMap;
class ShadowCasterDrawer;
class SpotShadowMap;
struct RenderContext;

// Turns a filled G-buffer and the frame's light lists into a lit image: every light is added
// into an accumulation image (shadow maps rendered just before the light that needs them), the
// sum plus the emissive target is written into the destination, image-based lighting from an
// environment cube is added on top, and the scattering lights' medium is laid over the result. One per process, created at start-up.
class LightManager {
public:
    static constexpr uint32_t kLookupSize = 512;
    static constexpr uint32_t kLookupFormat = FormatCode::RG16F;
    static constexpr uint32_t kImageFormat = FormatCode::RGBA16F;

    explicit LightManager(Adapter& adapter);
    ~LightManager();
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;

    // The lighting composite over the context's region: lights into accumulation, then light +
    // emission into destination, then the environment's light added to it, then the scattering. environment replaces
    // "OutputCube.dds" when it is a cube texture.
    void Composite(RenderContext& ctx, GpuResource& accumulation, GpuResource& destination,
                   GpuResource* environment);

    // An accumulation image of the given size (RGBA16F), kept and reused while the size holds.
    GpuResource& AccumulationImage(uint32_t width, uint32_t height);

    GpuResource* LookupTexture() const { return lookup_.get(); }
    GpuResource* EnvironmentCube() const { return environment_; }
    // The cube the last composite of the current chain lit with, for forward passes drawn over
    // its image; null before one (forgotten when a chain begins, as an "EnvMap" image may go).
    GpuResource* EnvironmentLitWith() const { return litWith_; }
    void ForgetEnvironmentLitWith() { litWith_ = nullptr; }
    CascadedShadowMap& Cascades() { return *cascades_; }
    SpotShadowMap& SpotShadows() { return *spotShadows_; }

    // Draw counts since creation, per light kind (tests and benchmarks).
    struct Counters {
        int directional = 0, point = 0, spot = 0, imageLighting = 0;
    };
    const Counters& Drawn() const { return counters_; }

    // The parts of the composite on their own, for measuring each (the benchmark); Composite runs
    // them in this order between binding and unbinding the accumulation image.
    void BeginAccumulation(RenderContext& ctx, GpuResource& accumulation);
    void DrawDirectionalLights(RenderContext& ctx, GpuResource& accumulation);
    void DrawPointLights(RenderContext& ctx, GpuResource& accumulation);
    void DrawSpotLights(RenderContext& ctx, GpuResource& accumulation);
    void CopyLightMap(RenderContext& ctx, GpuResource& accumulation, GpuResource& destination);
    void ImageLighting(RenderContext& ctx, GpuResource& destination, GpuResource* environment);
    void CompositeScattering(RenderContext& ctx, GpuResource& destination);

    static RenderStateDesc VolumeStateDesc(uint32_t cullFlags);

private:
    void SetSharedParameters(ShaderProgram& program, const RenderContext& ctx, bool open);
    void BindAccumulation(RenderContext& ctx, GpuResource& accumulation, bool clear);

    Adapter& adapter_;
    std::unique_ptr<ShaderProgram> pointLight_, dirLight_, spotLight_, copyLightMap_, imageLighting_;
    std::unique_ptr<ShaderProgram> pointScatter_, spotScatter_;
    std::unique_ptr<LightScattering> scattering_;
    const RenderState* pointState_ = nullptr;
    std::unique_ptr<LoadedMeshBuffers> sphere_, cone_;
    std::unique_ptr<ShadowCasterDrawer> casterDrawer_;
    std::unique_ptr<CascadedShadowMap> cascades_;
    std::unique_ptr<SpotShadowMap> spotShadows_;
    std::unique_ptr<GpuResource> lookup_;
    GpuResource* environment_ = nullptr;
    GpuResource* litWith_ = nullptr;
    std::unique_ptr<GpuResource> accumulation_;
    Counters counters_;
};

// The process-wide light manager: null before start-up and after shutdown.
LightManager* CurrentLightManager();
// Writes "CascadeShadowMap", "ShadowMap" and "IBL" to the log and builds the manager.
void CreateLightManager(Adapter& adapter);
void DestroyLightManager();

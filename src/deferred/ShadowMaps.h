#pragma once
#include <memory>
#include <vector>

#include "device/RenderStateDesc.h"
#include "device/SamplerDesc.h"
#include "base/Matrix4.h"
#include "graph/FrameLists.h"

class Adapter;
class GpuResource;
class ShadowCasterDrawer;
struct RenderContext;
struct ShadowCaster;

// Shadow maps are 32-bit depth textures readable as R32F, cleared to 1 and drawn from the frame's
// shadow-caster list. The comparison sampler of the light programs (less-or-equal, linear, border
// 1 so that everything outside a map is lit) belongs here too.
RenderStateDesc ShadowRenderStateDesc();
SamplerDesc ShadowComparisonSamplerDesc();
std::unique_ptr<GpuResource> CreateShadowMapTexture(Adapter& adapter, uint32_t size);

// The two cascades of a directional light: cascade 0 covers camera view depths -5 to 20, cascade
// 1 depths 20 to 60, each with an orthographic projection fitted around its slice of the view.
class CascadedShadowMap {
public:
    static constexpr uint32_t kSize = 1024;
    static constexpr float kSplits[3] = {-5.0f, 20.0f, 60.0f};

    CascadedShadowMap(Adapter& adapter, ShadowCasterDrawer& casters);
    ~CascadedShadowMap();

    // Fits both cascades to the context's camera and region for a light travelling along
    // direction and draws the context's casters into them.
    void Render(RenderContext& ctx, const Vector3& direction);

    GpuResource* Map(int cascade) const { return maps_[cascade].get(); }
    // World to cascade clip space (light view x light projection).
    const Matrix4& LightViewProjection(int cascade) const { return lightViewProjection_[cascade]; }
    // The camera projection's depth (z / w) at view depths 20 and 60.
    const float* ClipZ() const { return clipZ_; }
    int RenderCount() const { return renders_; }

    // The light's view for a direction, and the off-centre orthographic projection around the
    // given points (in world space) as seen by that view.
    static Matrix4 LightView(const Vector3& direction);
    static Matrix4 FitProjection(const Matrix4& lightView, const Vector3* worldCorners, int count);

private:
    Adapter& adapter_;
    ShadowCasterDrawer& casters_;
    std::unique_ptr<GpuResource> maps_[2];
    Matrix4 lightViewProjection_[2];
    float clipZ_[2] = {0.0f, 0.0f};
    int renders_ = 0;
};

// The spot lights' shared map: a perspective camera at the light looking along it.
class SpotShadowMap {
public:
    static constexpr uint32_t kSize = 2048;

    SpotShadowMap(Adapter& adapter, ShadowCasterDrawer& casters);
    ~SpotShadowMap();

    void Render(const std::vector<ShadowCaster>& casters, const Matrix4& lightViewProjection);

    GpuResource* Map() const { return map_.get(); }
    int RenderCount() const { return renders_; }

    // The shadow camera of a spot light: view along direction (up chosen as for the cone) times a
    // perspective of vertical field of view angle, aspect 1, near 1, far farPlane.
    static Matrix4 LightViewProjection(const Vector3& position, const Vector3& direction, float angleDegrees,
                                       float farPlane);

private:
    Adapter& adapter_;
    ShadowCasterDrawer& casters_;
    std::unique_ptr<GpuResource> map_;
    int renders_ = 0;
};

// The basis a spot light's cone and shadow camera share: forward = direction, up from (0, 1, 0),
// or (1, 0, 0) when the direction is within 0.998 of straight up or the first choice degenerates.
Basis SpotLightBasis(const Vector3& direction);

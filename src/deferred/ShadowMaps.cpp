/*
 * Creates and fills the directional cascades and the spot lights' shared map, along with the
 * render state and comparison sampler used to draw and read them. Each Render binds its map as the
 * sole depth target cleared to 1, passes the casters to the shared ShadowCasterDrawer with that
 * map's world-to-clip matrix, then unbinds. CascadedShadowMap::Render rebuilds both cascade
 * matrices and split depths from the current camera first, so its getters hold current values only
 * after it runs. SpotShadowMap takes its matrix from the caller, for example from
 * LightViewProjection.
 */
#include "deferred/ShadowMaps.h"
#include "deferred/ShadowCasterDrawer.h"
#include "device/FormatTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "graph/RenderContext.h"
#include "graph/FrameLists.h"

namespace {

// D32F gives the 32-bit float depth that the lighting shaders sample.
constexpr uint32_t kDepthFormat = FormatCode::D32F;  // readable as R32F

// Binds the map as the only (depth) target over its whole size, cleared to 1.
void BindShadowTarget(DrawContext& draw, GpuResource& map) {
    TargetSet set;
    set.depthTarget = &map;
    set.clearFlags = TargetSet::kClearDepthStencil;
    set.depthClear = 1.0f;
    // The viewport spans the whole square map.
    set.right = int32_t(map.Width());
    set.bottom = int32_t(map.Height());
    draw.BindTargets(set);
}

}  // namespace

RenderStateDesc ShadowRenderStateDesc() {
    RenderStateDesc desc{};
    // Back faces only: the lit side's own depth never competes with itself.
    desc.flags = RenderStateDesc::kDepthTest | RenderStateDesc::kDepthWrite | RenderStateDesc::kCullFront;
    // LessEqual lets coplanar triangles of the same caster overwrite each other.
    desc.depthFunc = Compare::LessEqual;
    return desc;
}

SamplerDesc ShadowComparisonSamplerDesc() {
    // Border addressing applies to all three axes, so lookups outside the map read the border
    // value.
    SamplerDesc desc = DefaultSamplerDesc(SamplerFilter::Comparison | SamplerFilter::Linear |
                                          SamplerAddress::Pack(SamplerAddress::Border, SamplerAddress::Border,
                                                               SamplerAddress::Border));
    desc.comparison = Compare::LessEqual;
    desc.maxAnisotropy = 8;
    // Only the first border channel carries depth; the others are 0.
    desc.border[0] = 1.0f;
    desc.border[1] = desc.border[2] = desc.border[3] = 0.0f;
    return desc;
}

std::unique_ptr<GpuResource> CreateShadowMapTexture(Adapter& adapter, uint32_t size) {
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                             ResourceDesc::kDepthStencil,
                                         kDepthFormat, size, size);
    // One mip only: the map is rendered as depth and sampled at full size.
    desc.mipCount = 1;
    return std::make_unique<GpuResource>(&adapter, desc);
}

Basis SpotLightBasis(const Vector3& direction) {
    const Vector3 forward = Normalize(direction);
    Vector3 up{0.0f, 1.0f, 0.0f};
    // The cross-product test also catches a direction straight down, where Dot is -1 and the first
    // test fails.
    if (Dot(forward, up) > 0.998f || Length(Cross(up, forward)) < 1e-6f) up = {1.0f, 0.0f, 0.0f};
    return LookToBasis(direction, up);
}

// ---- Cascades ------------------------------------------------------------------------------------

constexpr float CascadedShadowMap::kSplits[3];

CascadedShadowMap::CascadedShadowMap(Adapter& adapter, ShadowCasterDrawer& casters)
    : adapter_(adapter), casters_(casters) {
    for (auto& map : maps_) map = CreateShadowMapTexture(adapter, kSize);
}

CascadedShadowMap::~CascadedShadowMap() = default;

Matrix4 CascadedShadowMap::LightView(const Vector3& direction) {
    const Basis b = LookToBasis(direction);
    // The view sits at the origin: only its orientation matters, since FitProjection bounds depth
    // from the corners themselves.
    return Matrix4::ViewFromCamera(Matrix4::FromBasis(b.right, b.up, b.forward, Vector3{}));
}

Matrix4 CascadedShadowMap::FitProjection(const Matrix4& lightView, const Vector3* worldCorners, int count) {
    // The bounds start inverted, so the first point sets both lo and hi.
    Vector3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int i = 0; i < count; ++i) {
        const Vector3 p = lightView.TransformPoint(worldCorners[i]);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return Matrix4::OrthoOffCenter(lo.x, hi.x, lo.y, hi.y, lo.z, hi.z);
}

void CascadedShadowMap::Render(RenderContext& ctx, const Vector3& direction) {
    const CameraBlock& camera = ctx.camera;
    // Takes camera view space back to world, so slice corners computed in view space can be placed
    // in the world.
    const Matrix4 inverseView = Matrix4::ViewFromCamera(camera.camera).Inverse();
    const Matrix4 lightView = LightView(direction);
    // tan of half the vertical field of view in degrees; a 90-degree field gives t = 1.
    const float t = std::tan(SafeFieldOfView(camera.fieldOfView) * 3.14159265f / 360.0f);
    const float r = RegionAspect(ctx);
    for (int cascade = 0; cascade < 2; ++cascade) {
        Vector3 corners[8];
        int n = 0;
        for (float z : {kSplits[cascade], kSplits[cascade + 1]})
            for (float sy : {-1.0f, 1.0f})
                for (float sx : {-1.0f, 1.0f}) corners[n++] = inverseView.TransformPoint({sx * t * r * z, sy * t * z, z});
        // The fitted orthographic box encloses exactly this cascade's eight corners as the light
        // sees them.
        lightViewProjection_[cascade] = lightView * FitProjection(lightView, corners, 8);
    }
    const Matrix4& p = camera.projection;
    for (int i = 0; i < 2; ++i) {
        const float z = kSplits[i + 1];
        // Projects the row vector (0, 0, z, 1) through the camera projection; clipZ is z over w,
        // or 0 when w is near 0.
        const float w = z * p.m[2][3] + p.m[3][3];
        clipZ_[i] = std::fabs(w) > 1e-12f ? (z * p.m[2][2] + p.m[3][2]) / w : 0.0f;
    }

    // Counts Render calls, not the cascades drawn.
    ++renders_;
    DrawContext& draw = adapter_.GetDrawContext();
    for (int cascade = 0; cascade < 2; ++cascade) {
        BindShadowTarget(draw, *maps_[cascade]);
        // Both cascades draw the whole caster list; the drawer leaves culling to the projection.
        casters_.Draw(ctx.lists.shadowCasters, lightViewProjection_[cascade]);
        draw.UnbindTargets();
    }
}

// ---- Spot ----------------------------------------------------------------------------------------

SpotShadowMap::SpotShadowMap(Adapter& adapter, ShadowCasterDrawer& casters) : adapter_(adapter), casters_(casters) {
    // The spot map is 2048 square against 1024 for each cascade.
    map_ = CreateShadowMapTexture(adapter, kSize);
}

SpotShadowMap::~SpotShadowMap() = default;

Matrix4 SpotShadowMap::LightViewProjection(const Vector3& position, const Vector3& direction, float angleDegrees,
                                           float farPlane) {
    const Basis b = SpotLightBasis(direction);
    const Matrix4 view = Matrix4::ViewFromCamera(Matrix4::FromBasis(b.right, b.up, b.forward, position));
    // Aspect 1 matches the square map; near 1 puts the clip plane one unit from the light.
    return view * Matrix4::Perspective(angleDegrees, 1.0f, 1.0f, farPlane);
}

void SpotShadowMap::Render(const std::vector<ShadowCaster>& casters, const Matrix4& lightViewProjection) {
    // The count rises even when the caster list is empty.
    ++renders_;
    DrawContext& draw = adapter_.GetDrawContext();
    BindShadowTarget(draw, *map_);
    casters_.Draw(casters, lightViewProjection);
    draw.UnbindTargets();
}

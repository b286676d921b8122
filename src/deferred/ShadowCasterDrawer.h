#pragma once
#include <memory>
#include <vector>

#include "base/Matrix4.h"

class Adapter;
class ShaderProgram;
struct ShadowCaster;

// Draws the frame's shadow-caster records into the bound depth map as the G-buffer drew them:
// plain meshes under their world matrix, cloth from its position buffer, instanced parts with
// every copy's matrix under the record's world matrix. The directional cascades and the spot map
// share one.
class ShadowCasterDrawer {
public:
    explicit ShadowCasterDrawer(Adapter& adapter);
    ~ShadowCasterDrawer();
    ShadowCasterDrawer(const ShadowCasterDrawer&) = delete;
    ShadowCasterDrawer& operator=(const ShadowCasterDrawer&) = delete;

    // lightViewProjection takes world space to the map's clip space.
    void Draw(const std::vector<ShadowCaster>& casters, const Matrix4& lightViewProjection);

private:
    void DrawCaster(const ShadowCaster& caster, const Matrix4& lightViewProjection);

    Adapter& adapter_;
    std::unique_ptr<ShaderProgram> programs_[3];  // plain, cloth, instanced
};

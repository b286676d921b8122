#pragma once
#include <cstdint>
#include <memory>

#include "device/RenderStateDesc.h"

class Adapter;
class GpuResource;
class ShaderProgram;
struct RenderContext;

// The participating medium of the point and spot lights. The lights march their volumes into a
// half-resolution target (rgb light scattered towards the eye, alpha optical depth, summed over
// the lights); Composite filters it with depth-aware weights, upsamples it against the full
// depth and lays it over the lit image: destination x exp(-optical depth) + light.
class LightScattering {
public:
    explicit LightScattering(Adapter& adapter);
    ~LightScattering();
    LightScattering(const LightScattering&) = delete;
    LightScattering& operator=(const LightScattering&) = delete;

    // A light's medium exists when both its density and its multiplier are positive.
    static bool Scatters(const float scattering[4]) { return scattering[0] > 0.0f && scattering[1] > 0.0f; }
    // The march's render state: its volume culled by cullFlags, everything added.
    static RenderStateDesc MarchStateDesc(uint32_t cullFlags);

    // A new frame: nothing marched yet.
    void Reset() { marched_ = false; }
    bool Marched() const { return marched_; }
    // Binds the half-resolution target over half of the context's region, cleared on the first
    // call after Reset.
    void BindMarchTarget(RenderContext& ctx);
    // Filters what was marched and lays it over destination (a full-resolution image over the
    // context's region).
    void Composite(RenderContext& ctx, GpuResource& destination);

private:
    GpuResource& Target(std::unique_ptr<GpuResource>& target, uint32_t width, uint32_t height);
    void SetParameters(ShaderProgram& program, const RenderContext& ctx);

    Adapter& adapter_;
    std::unique_ptr<ShaderProgram> filter_, composite_;
    std::unique_ptr<GpuResource> march_, filtered_;
    bool marched_ = false;
};

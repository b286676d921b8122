#pragma once
#include <cstdint>
#include <vector>

#include "base/Matrix4.h"
#include "graph/RenderContext.h"

class GpuResource;

// While one exists, fluids evaluated on this thread hand over their particles (buffer, count, the
// world transform and the camera they are drawn with) instead of drawing sprites into the G-buffer: the
// fluid-surface pass gathers what its scene holds this way, whatever transforms and groups lie
// between. Captures nest; the innermost is current.
class FluidCapture {
public:
    struct Fluid {
        GpuResource* particles = nullptr;
        uint32_t count = 0;
        Matrix4 world = Matrix4::Identity();
        CameraBlock camera;  // cameras above the fluid set it only while their scene runs
    };

    FluidCapture();
    ~FluidCapture();
    FluidCapture(const FluidCapture&) = delete;
    FluidCapture& operator=(const FluidCapture&) = delete;

    // Null when no capture is running.
    static FluidCapture* Current();
    void Add(const Fluid& fluid) { fluids_.push_back(fluid); }
    const std::vector<Fluid>& Fluids() const { return fluids_; }

private:
    FluidCapture* outer_;
    std::vector<Fluid> fluids_;
};

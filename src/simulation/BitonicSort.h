#pragma once
#include <memory>

#include "simulation/SimulationSupport.h"

class DrawContext;
class GpuResource;

// Sorts a particle buffer in place along an axis (ascending dot(position, axis), dead particles
// last): the bitonic network in 1,024-element groups, with wider merges done on the buffer
// transposed to 1,024 x 32 so that every compare-exchange stays inside one group.
class BitonicSorter {
public:
    BitonicSorter();
    ~BitonicSorter();

    // False (and nothing sorted) without a device or programs. axis should be unit length.
    bool Sort(DrawContext& draw, GpuResource& particles, const Vector3& axis);

private:
    void SetConstants(const float axis[4], uint32_t level, uint32_t mask, uint32_t width, uint32_t height);

    BuiltInProgram sort_;
    BuiltInProgram transpose_;
    std::unique_ptr<GpuResource> scratch_;
};

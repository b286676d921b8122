#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "simulation/SimulationSupport.h"

class DrawContext;
class GpuResource;

// The pass schedule of a bitonic sort of count elements (a power of two, at least one block) in
// 1,024-element blocks: levels up to a block sort in place; wider levels run their strided half
// on the 1,024 x (count / 1,024) transpose, then the rest on the buffer transposed back.
// constants(level, mask, width, height); sort(onScratch); transpose(toScratch, groupsX, groupsY).
struct BitonicPasses {
    std::function<void(uint32_t, uint32_t, uint32_t, uint32_t)> constants;
    std::function<void(bool)> sort;
    std::function<void(bool, uint32_t, uint32_t)> transpose;
};
void RunBitonicSchedule(uint32_t count, const BitonicPasses& passes);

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

#pragma once
#include <memory>

#include "simulation/SimulationSupport.h"

class DrawContext;
class GpuResource;

// Sorts a particle buffer in place along an axis (ascending dot(position, axis), dead and damaged
// records last, cleared) with a counting sort on (depth, index) keys: the depth is computed once
// per particle and quantised over the living particles' range, a few O(n) dispatches in all.
// Particles closer than a bin's width may come in index order rather than by depth where the bin
// is crowded; the order repeats exactly from run to run.
class ParticleDepthSorter {
public:
    ParticleDepthSorter();
    ~ParticleDepthSorter();

    // False (and nothing sorted) without a device or programs. axis should be unit length.
    bool Sort(DrawContext& draw, GpuResource& particles, const Vector3& axis);

private:
    BuiltInProgram bounds_, count_, scanBlocks_, scanBins_, scatter_, order_;
    std::unique_ptr<GpuResource> depthBounds_, blockCounts_, slots_, blockOffsets_, binCounts_, binStart_, keys_,
        sorted_;
};

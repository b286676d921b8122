#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "deferred/GBufferSet.h"
#include "device/FormatTable.h"
#include "device/GpuResource.h"

class Adapter;
class GpuResource;

// G-buffer sets keyed by (width, height, screen-relative flag). A chain takes a free set (or a
// new one) and keeps it until the render context releases its pools.
class GBufferPool {
public:
    GBufferSet& Take(Adapter& adapter, uint32_t width, uint32_t height, bool screenRelative);
    void ReleaseAll();
    size_t Size() const { return sets_.size(); }

private:
    std::vector<std::unique_ptr<GBufferSet>> sets_;
};

// Depth targets of chains (24-bit depth, 8-bit stencil, readable by shaders). Screen-relative
// targets follow the screen's size, so they match on the flag alone.
class DepthTargetPool {
public:
    static constexpr uint32_t kFormat = FormatCode::D24S8;

    GpuResource& Take(Adapter& adapter, uint32_t width, uint32_t height, bool screenRelative);
    void ReleaseAll();
    size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        std::unique_ptr<GpuResource> target;
        bool screenRelative;
        bool inUse;
    };
    std::vector<Entry> entries_;
};

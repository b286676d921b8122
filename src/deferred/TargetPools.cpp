/*
 * Hands out reusable G-buffer sets and depth targets. Take returns the first free entry that
 * matches, or creates and appends one, and marks it in use until ReleaseAll frees every entry at
 * once. Entries are never destroyed, so each pool grows to the largest number of sets used at once
 * for each key.
 */
#include "deferred/TargetPools.h"

#include "device/GpuResource.h"

GBufferSet& GBufferPool::Take(Adapter& adapter, uint32_t width, uint32_t height, bool screenRelative) {
    for (auto& set : sets_) {
        // Size is matched against the set's first target, along with the screen-relative flag.
        if (!set->inUse && set->screenRelative == screenRelative && set->Target(0)->Width() == width &&
            set->Target(0)->Height() == height) {
            set->inUse = true;
            return *set;
        }
    }
    sets_.push_back(std::make_unique<GBufferSet>(adapter, width, height, screenRelative));
    // A new set is marked in use before it is returned, so a second Take with the same key creates
    // another.
    sets_.back()->inUse = true;
    return *sets_.back();
}

void GBufferPool::ReleaseAll() {
    for (auto& set : sets_) set->inUse = false;
}

GpuResource& DepthTargetPool::Take(Adapter& adapter, uint32_t width, uint32_t height, bool screenRelative) {
    for (Entry& e : entries_) {
        if (e.inUse || e.screenRelative != screenRelative) continue;
        // Screen-relative targets match on the flag alone, whatever the requested size.
        if (screenRelative || (e.target->Width() == width && e.target->Height() == height)) {
            e.inUse = true;
            return *e.target;
        }
    }
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                             ResourceDesc::kDepthStencil | ResourceDesc::kUsageDefault,
                                         kFormat, width, height);
    // kScreenFull lets the target follow the screen's size.
    if (screenRelative) desc.flags2 = ResourceDesc::kScreenFull;
    entries_.push_back({std::make_unique<GpuResource>(&adapter, desc), screenRelative, true});
    return *entries_.back().target;
}

void DepthTargetPool::ReleaseAll() {
    // Only clears the flags; the targets stay allocated for the next frame.
    for (Entry& e : entries_) e.inUse = false;
}

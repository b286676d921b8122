/*
 * Fills a ProgramBindings' per-stage tables: each setter turns a GpuResource into its lazily
 * created view, or a SamplerDesc into the Adapter's sampler, and stores the pointer with Store.
 */
#include "device/ProgramBindings.h"

#include "device/Adapter.h"
#include "device/DeviceFailure.h"
#include "device/GpuResource.h"

namespace {
template <typename T>
void Store(std::vector<T>& table, uint32_t slot, T value) {
    // Slots from 128 upward stop the program. Below that the table grows to slot + 1 with nulls;
    // slot 5 in an empty table gives six entries, five of them null.
    if (slot >= 128) StopProgram("shader table slot out of range");
    if (table.size() <= slot) table.resize(slot + 1, nullptr);
    table[slot] = value;
}
}  // namespace

void ProgramBindings::SetShaderResource(int stage, uint32_t slot, GpuResource* resource) {
    // A null resource stores null, clearing the slot.
    Store(resources[stage], slot, resource ? resource->GetShaderResourceView() : nullptr);
}

void ProgramBindings::SetSampler(int stage, uint32_t slot, const SamplerDesc& sampler) {
    Adapter* adapter = CurrentAdapter();
    if (!adapter) StopProgram("sampler requested before the Adapter exists");
    Store(samplers[stage], slot, adapter->GetSampler(sampler));
}

void ProgramBindings::SetShaderResource(int stage, uint32_t slot, GpuResource* resource, const SamplerDesc& sampler) {
    SetShaderResource(stage, slot, resource);
    SetSampler(stage, slot, sampler);
}

void ProgramBindings::SetUnorderedAccess(uint32_t slot, GpuResource* resource) {
    Store(unorderedAccess, slot, resource ? resource->GetUnorderedAccessView() : nullptr);
}

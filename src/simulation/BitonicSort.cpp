/*
 * Sorts a particle buffer on the GPU with two compute entry points of one shader, a
 * compare-exchange pass ("sort") and a transpose. Sort validates the programs and the scratch
 * buffer, then fills BitonicPasses with closures that write the constants, bind the buffers and
 * dispatch. RunBitonicSchedule alone decides the order of those calls. The scratch buffer and the
 * schedule are both sized by kParticleCount, so that many elements are sorted on each call.
 */
#include "simulation/BitonicSort.h"

#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/ShaderManifest.h"

namespace {
const ShaderEntryPoints kSortEntries{nullptr, nullptr, nullptr, nullptr, nullptr, "sort"};
const ShaderEntryPoints kTransposeEntries{nullptr, nullptr, nullptr, nullptr, nullptr, "matrixTranspose"};
const ShaderProgramRegistrar kSortManifest("particles//bitonicSort", kSortEntries);
const ShaderProgramRegistrar kTransposeManifest("particles//bitonicSort", kTransposeEntries);

constexpr uint32_t kBlock = 1024;                   // elements sorted inside one group
}  // namespace

// Get is called here so the programs are requested at construction. Without a current adapter no
// scratch buffer exists, and Sort then returns false.
BitonicSorter::BitonicSorter()
    : sort_("particles//bitonicSort", kSortEntries), transpose_("particles//bitonicSort", kTransposeEntries) {
    sort_.Get();
    transpose_.Get();
    if (Adapter* adapter = CurrentAdapter())
        scratch_ = GpuResource::CreateStructuredBuffer(adapter, kParticleCount, kParticleBytes, nullptr);
}

BitonicSorter::~BitonicSorter() = default;

void BitonicSorter::SetConstants(const float axis[4], uint32_t level, uint32_t mask, uint32_t width,
                                 uint32_t height) {
    // Both programs get the same constants, so whichever runs next sees the current level; a
    // program without constant buffer 0 is skipped.
    for (ShaderProgram* program : {sort_.Get(), transpose_.Get()}) {
        ConstantBuffer* cb = program->GetConstantBuffer(0);
        if (!cb) continue;
        cb->Begin();
        cb->Set("gSortAxis", axis, sizeof(float) * 4);
        cb->Set("gLevel", level);
        cb->Set("gLevelMask", mask);
        cb->Set("gWidth", width);
        cb->Set("gHeight", height);
        cb->End();
    }
}

bool BitonicSorter::Sort(DrawContext& draw, GpuResource& particles, const Vector3& axis) {
    ShaderProgram* sort = sort_.Get();
    ShaderProgram* transpose = transpose_.Get();
    if (!sort || !transpose || !scratch_) return false;
    // Only a non-finite axis is replaced, with +Z; a finite axis is passed through without
    // normalization.
    const Vector3 a = FiniteOr(axis, Vector3{0.0f, 0.0f, 1.0f});
    const float axis4[4] = {a.x, a.y, a.z, 0.0f};
    ScopedDebugGroup group(draw, "BitonicSort");

    // Each binding is cleared after its dispatch, so no buffer stays bound when the next pass
    // binds it in the other role.
    auto runSort = [&](GpuResource& buffer) {
        sort->SetUnorderedAccess(0, &buffer);
        draw.Dispatch(*sort, kParticleGroups, 1);
        sort->SetUnorderedAccess(0, nullptr);
    };
    auto runTranspose = [&](GpuResource& from, GpuResource& to, uint32_t groupsX, uint32_t groupsY) {
        transpose->SetShaderResource(kComputeStage, 0, &from);
        transpose->SetUnorderedAccess(0, &to);
        draw.Dispatch(*transpose, groupsX, groupsY);
        transpose->SetUnorderedAccess(0, nullptr);
        transpose->SetShaderResource(kComputeStage, 0, nullptr);
    };

    BitonicPasses passes;
    passes.constants = [&](uint32_t level, uint32_t mask, uint32_t width, uint32_t height) {
        SetConstants(axis4, level, mask, width, height);
    };
    passes.sort = [&](bool onScratch) { runSort(onScratch ? *scratch_ : particles); };
    passes.transpose = [&](bool toScratch, uint32_t groupsX, uint32_t groupsY) {
        if (toScratch)
            runTranspose(particles, *scratch_, groupsX, groupsY);
        else
            runTranspose(*scratch_, particles, groupsX, groupsY);
    };
    RunBitonicSchedule(kParticleCount, passes);
    return true;
}

// Example: count 32768 gives 32 rows. Levels 2 to 1024 run ten in-place sorts with constants
// (level, level, 1024, 32). Levels 2048 to 32768 each transpose to scratch on a 32 x 1 grid and
// sort there, then transpose back on a 1 x 32 grid and sort again. For level 2048 the first
// constants are (2, 2, 1024, 32); at level == count the mask (level & ~count) is 0.
void RunBitonicSchedule(uint32_t count, const BitonicPasses& passes) {
    const uint32_t rows = count / kBlock;
    for (uint32_t level = 2; level <= kBlock && level <= count; level <<= 1) {
        passes.constants(level, level, kBlock, rows);
        passes.sort(false);
    }
    // Runs only when count reaches two blocks, i.e. 2048 elements.
    for (uint32_t level = kBlock * 2; level <= count; level <<= 1) {
        passes.constants(level / kBlock, (level & ~count) / kBlock, kBlock, rows);
        passes.transpose(true, kBlock / 32, rows / 32);
        passes.sort(true);
        passes.constants(kBlock, level, rows, kBlock);
        passes.transpose(false, rows / 32, kBlock / 32);
        passes.sort(false);
    }
}

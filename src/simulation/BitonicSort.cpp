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
constexpr uint32_t kRows = kParticleCount / kBlock;  // 32: the transposed matrix's other side
}  // namespace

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
    const Vector3 a = FiniteOr(axis, Vector3{0.0f, 0.0f, 1.0f});
    const float axis4[4] = {a.x, a.y, a.z, 0.0f};
    ScopedDebugGroup group(draw, "BitonicSort");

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

    // Levels up to one block: every merge fits in a group.
    for (uint32_t level = 2; level <= kBlock; level <<= 1) {
        SetConstants(axis4, level, level, kBlock, kRows);
        runSort(particles);
    }
    // Wider levels: the strided half of the merge runs on the transpose (columns become blocks),
    // the rest on the buffer transposed back.
    for (uint32_t level = kBlock * 2; level <= kParticleCount; level <<= 1) {
        SetConstants(axis4, level / kBlock, (level & ~kParticleCount) / kBlock, kBlock, kRows);
        runTranspose(particles, *scratch_, kParticleGroups, 1);
        runSort(*scratch_);
        SetConstants(axis4, kBlock, level, kRows, kBlock);
        runTranspose(*scratch_, particles, 1, kParticleGroups);
        runSort(particles);
    }
    return true;
}

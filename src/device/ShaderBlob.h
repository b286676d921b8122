#pragma once
#include <cstdint>
#include <vector>

#include "platform/ShaderStage.h"

// One compiled stage: SPIR-V words (a file that is not whole words keeps its bytes, zero-padded,
// and fails translation when attached).
struct ShaderBlob {
    uint64_t byteCount = 0;
    std::vector<uint32_t> code;
    ShaderStage stage = kVertexStage;
};

// libFuzzer target: any text compiled as a shader must give SPIR-V or a message, never crash. The
// first byte picks the stage; the entry point is "main".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ShaderCompiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const ShaderStage stage = static_cast<ShaderStage>(data[0] % kShaderStageCount);
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    ShaderCompileOutput out = CompileHlslInProcess(source, std::string(StagePrefix(stage)) + "_5_0", "main");
    if (!out.Succeeded() && out.messages.empty()) std::abort();
    return 0;
}

// libFuzzer target: any bytes given as a compiled shader blob (binary shader mode reads them from
// files) must translate or fail with a message, never crash. The first byte picks the stage.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/GlslTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const ShaderStage stage = static_cast<ShaderStage>(data[0] % kShaderStageCount);
    std::vector<uint32_t> words((size - 1) / 4);
    if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);
    ProgramBindingCounters counters;
    TranslateOutput out = TranslateToGlsl(words, stage, nullptr, counters);
    if (!out.ok && out.messages.empty()) std::abort();
    return 0;
}

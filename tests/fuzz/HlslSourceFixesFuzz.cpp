// libFuzzer target: the source rewrites take any text without crashing, and never change the
// number of lines of a text they return (helpers go before a #line 1).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/HlslSourceFixes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    HlslFixOptions options;
    options.hoistLoopVariables = data[0] & 1;
    HlslStructMembers structs;
    CollectStructMembers(text, structs);
    options.structs = &structs;
    if (data[0] & 2) options.structReturnLines = {{"x.hlsl", 1}, {"x.hlsl", 2}, {"x.hlsl", 3}};
    const std::string fixed = FixLegacyHlsl(text, "x.hlsl", options);
    const bool helpers = fixed.rfind("#ifndef quolm_", 0) == 0;
    const std::string body = helpers ? fixed.substr(fixed.find("#line 1\n") + 8) : fixed;
    if (std::count(body.begin(), body.end(), '\n') != std::count(text.begin(), text.end(), '\n')) std::abort();
    (void)FindUnsupportedHlsl(text, "x.hlsl");
    return 0;
}

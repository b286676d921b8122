// quolm-tool compile FILE.hlsl --stage vs|hs|ds|gs|ps|cs --entry NAME
// Compiles one shader exactly as the player does and prints its reflection as one JSON line.
#include <cstdio>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "ToolCommand.h"
#include "platform/GlslTranslator.h"
#include "platform/ShaderCompiler.h"

namespace {

// Enum values outside the switch fall back to "2d", so the JSON always gets a string.
const char* DimensionName(TextureDimension d) {
    switch (d) {
        case TextureDimension::Buffer: return "buffer";
        case TextureDimension::Tex1D: return "1d";
        case TextureDimension::Tex1DArray: return "1darray";
        case TextureDimension::Tex2D: return "2d";
        case TextureDimension::Tex2DArray: return "2darray";
        case TextureDimension::Tex2DMS: return "2dms";
        case TextureDimension::Tex2DMSArray: return "2dmsarray";
        case TextureDimension::Tex3D: return "3d";
        case TextureDimension::Cube: return "cube";
        case TextureDimension::CubeArray: return "cubearray";
    }
    return "2d";
}

// Values outside the switch fall back to "texture".
const char* KindName(ShaderResourceKind k) {
    switch (k) {
        case ShaderResourceKind::Texture: return "texture";
        case ShaderResourceKind::TypedBuffer: return "typedBuffer";
        case ShaderResourceKind::StructuredBuffer: return "structuredBuffer";
    }
    return "texture";
}

// Every section key is always present and is an array even when empty, in a fixed order kept by
// ordered_json. All shader resources, buffers included, are listed under "textures".
nlohmann::ordered_json ReflectionJson(const ShaderReflection& r) {
    using Json = nlohmann::ordered_json;
    Json out;
    out["constantBuffers"] = Json::array();
    for (const ConstantBufferInfo& cb : r.constantBuffers) {
        Json vars = Json::array();
        for (const ShaderVariableInfo& v : cb.variables)
            vars.push_back(Json{{"name", v.name}, {"offset", v.offset}, {"size", v.size}});
        out["constantBuffers"].push_back(
            Json{{"slot", cb.slot}, {"size", cb.size}, {"variables", std::move(vars)}, {"name", cb.name}});
    }
    out["textures"] = Json::array();
    for (const ShaderResourceInfo& t : r.resources) {
        Json j{{"name", t.name}, {"slot", t.slot}, {"type", KindName(t.kind)}};
        // Structured buffers report a byte stride instead of a dimension; typed buffers and
        // textures report a dimension.
        if (t.kind == ShaderResourceKind::StructuredBuffer)
            j["stride"] = t.stride;
        else
            j["dimension"] = DimensionName(t.dimension);
        out["textures"].push_back(std::move(j));
    }
    out["samplers"] = Json::array();
    for (const SamplerInfo& s : r.samplers)
        out["samplers"].push_back(Json{{"name", s.name}, {"slot", s.slot}, {"comparison", s.comparison}});
    out["uavs"] = Json::array();
    for (const UnorderedAccessInfo& u : r.unorderedAccess) {
        Json j{{"name", u.name}, {"slot", u.slot}, {"type", KindName(u.kind)}};
        // Structured UAVs report their stride and whether they have a counter; other UAVs report
        // their dimension and format.
        if (u.kind == ShaderResourceKind::StructuredBuffer) {
            j["stride"] = u.stride;
            j["counter"] = u.hasCounter;
        } else {
            j["dimension"] = DimensionName(u.dimension);
            j["format"] = u.format;
        }
        out["uavs"].push_back(std::move(j));
    }
    return out;
}

int Usage() {
    std::fprintf(stderr, "usage: quolm-tool compile FILE.hlsl --stage vs|hs|ds|gs|ps|cs --entry NAME [--include DIR]... [--glsl]\n");
    return 2;
}

int Compile(const std::vector<std::string>& args) {
    std::string file, stageName, entry;
    bool printGlsl = false;
    std::vector<std::string> includeDirs;
    // Each flag takes the next argument as its value. The first bare argument is the file. A
    // trailing flag with no value, a second file name or any unknown "--" option falls through to
    // Usage.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--stage" && i + 1 < args.size())
            stageName = args[++i];
        else if (args[i] == "--entry" && i + 1 < args.size())
            entry = args[++i];
        else if (args[i] == "--include" && i + 1 < args.size())
            includeDirs.push_back(args[++i]);
        else if (args[i] == "--glsl")
            printGlsl = true;
        else if (file.empty() && args[i].rfind("--", 0) != 0)
            file = args[i];
        else
            return Usage();
    }
    std::optional<ShaderStage> stage = StageFromPrefix(stageName);
    // The size check rejects any stage name that is not exactly two letters, because the name also
    // forms the profile: "ps" gives "ps_5_0".
    if (file.empty() || entry.empty() || !stage || stageName.size() != 2) return Usage();

    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "Failed to open %s\n", file.c_str());
        return 1;
    }
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ShaderCompileOutput compiled = CompileHlsl(source, stageName + "_5_0", entry, file, includeDirs);
    if (!compiled.Succeeded()) {
        // Compiler errors go to stdout and the exit code is 1, so stdout holds either these
        // messages or the single JSON line.
        std::fputs(compiled.messages.c_str(), stdout);
        return 1;
    }
    if (!compiled.messages.empty()) std::fputs(compiled.messages.c_str(), stderr);  // warnings
    ProgramBindingCounters counters;
    // Translation starts from fresh binding counters. The reflection printed below is the one the
    // translation returns.
    TranslateOutput translated = TranslateToGlsl(compiled.spirv, *stage, nullptr, counters);
    if (!translated.ok) {
        std::fputs(translated.messages.c_str(), stdout);
        return 1;
    }
    // The GLSL goes to stderr so that stdout stays a single JSON line.
    if (printGlsl) std::fputs(translated.shader.glsl.c_str(), stderr);
    std::printf("%s\n", ReflectionJson(translated.shader.reflection).dump().c_str());
    return 0;
}

}  // namespace

// The fourth field is the help text for the options.
static ToolCommandRegistrar registrar({"compile", "FILE.hlsl --stage vs|hs|ds|gs|ps|cs --entry NAME [--include DIR]... [--glsl]",
                                       "compile one shader as the player does; print its reflection as JSON",
                                       "  --stage STAGE   vs, hs, ds, gs, ps or cs\n"
                                       "  --entry NAME    the entry point\n"
                                       "  --include DIR   a further folder for #include (repeatable)\n"
                                       "  --glsl          also print the translated GLSL on standard error\n",
                                       Compile});

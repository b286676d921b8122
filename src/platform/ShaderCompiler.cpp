/*
 * Compiles HLSL to Vulkan SPIR-V with glslang's HLSL front end, then legalises and validates it
 * with SPIRV-Tools and keeps it only if it translates to GLSL. CompileHlslInProcess rewrites the
 * text through FixLegacyHlsl and preprocesses it to reject unsupported constructs. It then parses
 * and links, and retries once with extra rewrites chosen from the error log. The raw SPIR-V then
 * has its words patched for gather bias, atomic operand types, loop unrolling and constant offsets
 * around optimiser runs. CompileHlsl warms the front end once in the calling process, runs the
 * compile in a child process limited to 30 seconds, and decodes the child's answer.
 */
#include "platform/ShaderCompiler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <unordered_map>


// The installed glslang library is built with its HLSL front end; its headers need to know.
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <glslang/SPIRV/spirv.hpp>
#include <spirv-tools/libspirv.hpp>
#include <spirv-tools/optimizer.hpp>

#include "platform/ChildProcess.h"
#include "platform/GlslTranslator.h"
#include "platform/HlslRegisters.h"
#include "platform/HlslSourceFixes.h"

namespace {

// The return after the switch catches values outside the enumerators, which fall back to vertex.
EShLanguage GlslangStage(ShaderStage stage) {
    switch (stage) {
        case kVertexStage: return EShLangVertex;
        case kHullStage: return EShLangTessControl;
        case kDomainStage: return EShLangTessEvaluation;
        case kGeometryStage: return EShLangGeometry;
        case kPixelStage: return EShLangFragment;
        case kComputeStage: return EShLangCompute;
    }
    return EShLangVertex;
}

void EnsureGlslangInitialised() {
    // Function-local static: InitializeProcess runs only on the first call, and C++ makes that
    // initialisation thread-safe.
    static const bool initialised = glslang::InitializeProcess();
    (void)initialised;
}

// The front end spells an image's format [[spv::format_rgba16f]]; shaders use the common
// [[vk::image_format("rgba16f")]].
void RewriteImageFormatAttributes(std::string& text) {
    // Captures the format name, so [[vk::image_format("rgba16f")]] becomes
    // [[spv::format_rgba16f]].
    static const std::regex attribute(R"re(\[\[\s*vk::image_format\s*\(\s*"([A-Za-z0-9_]+)"\s*\)\s*\]\])re");
    // The plain find keeps the regex from running over text that has no such attribute.
    if (text.find("image_format") != std::string::npos) text = std::regex_replace(text, attribute, "[[spv::format_$1]]");
}

// Where #include finds a file, in this order: "x" next to the including file; then, for "x" and
// <x>, the working directory, the folder of the shader being compiled, data/shaders and the
// caller's include folders; then the
// same places again ignoring letter case, since shaders written on Windows rarely match the case
// of their headers. Backslashes separate folders as they do there. Nesting is limited so that a
// file including itself fails instead of hanging.
class FileIncluder : public glslang::TShader::Includer {
public:
    // options is held by reference and must outlive the includer; in the attempt lambda, both the
    // includer and the options outlive the parse.
    FileIncluder(std::vector<std::filesystem::path> places, const HlslFixOptions& options)
        : places_(std::move(places)), options_(options) {}

    IncludeResult* includeLocal(const char* header, const char* includer, size_t depth) override {
        if (depth > kMaxDepth) return Failure("#include nested more than 32 deep");
        const std::filesystem::path base = Folder(includer);
        if (!base.empty()) {
            if (IncludeResult* r = Open(base / Header(header))) return r;
        }
        return nullptr;  // glslang goes on with includeSystem
    }

    IncludeResult* includeSystem(const char* header, const char* includer, size_t depth) override {
        if (depth > kMaxDepth) return Failure("#include nested more than 32 deep");
        const std::filesystem::path name = Header(header);
        // A copy, because the including file's folder joins the list only for the case-ignoring
        // pass below.
        std::vector<std::filesystem::path> places = places_;
        for (const std::filesystem::path& place : places)
            if (IncludeResult* r = Open(place / name)) return r;
        const std::filesystem::path base = Folder(includer);
        // The including file's folder leads the case-ignoring search, catching a local include
        // that includeLocal missed only through letter case.
        if (!base.empty()) places.insert(places.begin(), base);
        for (const std::filesystem::path& place : places) {
            if (std::optional<std::filesystem::path> found = FindIgnoringCase(place / name))
                if (IncludeResult* r = Open(*found)) return r;
        }
        return nullptr;
    }

    void releaseInclude(IncludeResult* result) override {
        // userData is the string Open or Failure allocated, and the header data points into it, so
        // the two are freed together.
        if (result) delete static_cast<std::string*>(result->userData);
        delete result;
    }

    // Every file read, unchanged, by the name messages give it.
    const std::map<std::string, std::string>& Files() const { return files_; }

private:
    static constexpr size_t kMaxDepth = 32;

    static std::filesystem::path Header(const char* header) {
        std::string name(header ? header : "");
        std::replace(name.begin(), name.end(), '\\', '/');
        return std::filesystem::path(name);
    }

    static std::filesystem::path Folder(const char* file) {
        std::string name(file ? file : "");
        std::replace(name.begin(), name.end(), '\\', '/');
        return std::filesystem::path(name).parent_path();
    }

    static std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& path) {
        std::error_code ec;
        // Walks the path one component at a time from its root. Components that exist as written
        // are kept. Otherwise the first directory entry whose lowercased name equals the
        // component's is taken; for example, data/Shaders/Common.HLSL can resolve to
        // data/shaders/common.hlsl.
        std::filesystem::path found = path.root_path();
        for (const std::filesystem::path& part : path.relative_path()) {
            if (part == "." || part.empty()) continue;
            // ".." is kept without any check, as is any component that exists exactly as written.
            if (part == ".." || std::filesystem::exists(found / part, ec)) {
                found /= part;
                continue;
            }
            const std::string wanted = Lower(part.string());
            bool matched = false;
            for (const auto& entry :
                 std::filesystem::directory_iterator(found.empty() ? std::filesystem::path(".") : found, ec)) {
                if (Lower(entry.path().filename().string()) == wanted) {
                    found /= entry.path().filename();
                    matched = true;
                    break;
                }
            }
            // A component with no match anywhere ends the search for this place.
            if (!matched) return std::nullopt;
        }
        return found;
    }

    static std::string Lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    IncludeResult* Open(const std::filesystem::path& path) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) return nullptr;
        std::ifstream file(path, std::ios::binary);
        if (!file) return nullptr;
        const std::string original((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The normalised path is both the name glslang's messages use and the key in files_; a
        // file read twice keeps its latest text.
        const std::string name = path.lexically_normal().string();
        // The text is stored before any rewriting, so Files gives what is on disk; the retry
        // collects struct members from it.
        files_[name] = original;
        // Included files get the same legacy rewrites, with this attempt's options, and the same
        // attribute rewrite as the main text.
        auto* text = new std::string(FixLegacyHlsl(original, name, options_));
        RewriteImageFormatAttributes(*text);
        // The string goes in as userData so that releaseInclude can free it once glslang is done
        // with the data.
        return new IncludeResult(name, text->data(), text->size(), text);
    }

    IncludeResult* Failure(const char* why) {
        auto* text = new std::string(why);
        return new IncludeResult("", text->data(), text->size(), text);
    }

    std::vector<std::filesystem::path> places_;
    const HlslFixOptions& options_;
    std::map<std::string, std::string> files_;
};

// Constructs glslang's HLSL front end rejects with an unhelpful message.
std::string ExplainUnsupported(const std::string& log, const std::string& name) {
    std::string notes;
    if (log.find("immediate sampler state") != std::string::npos)
        notes += "error: " + name +
                 ": inline sampler states (SamplerState name { Filter = ...; }) are not supported; "
                 "the program's sampler table supplies samplers\n";
    return notes;
}

// The front end adds an int literal to a uint atomically (InterlockedAdd(x, 1) on a byte-address
// buffer) with the literal's own type, which SPIR-V forbids. Such operands get a bitcast.
void FixAtomicOperandTypes(std::vector<uint32_t>& words) {
    // Anything shorter than the five-word SPIR-V header is left alone.
    if (words.size() < 5) return;
    std::unordered_map<uint32_t, uint32_t> constantType;
    std::unordered_map<uint32_t, uint32_t> intWidth;
    // First pass: records each OpTypeInt's width and each OpConstant's type by result id. Each
    // instruction's word count is in the high 16 bits and its opcode in the low 16.
    for (size_t i = 5; i < words.size();) {
        const uint32_t count = words[i] >> 16, opcode = words[i] & 0xFFFF;
        // A zero count or an instruction running past the end leaves the module untouched.
        if (count == 0 || i + count > words.size()) return;
        if (opcode == spv::OpTypeInt && count >= 4) intWidth[words[i + 1]] = words[i + 2];
        if (opcode == spv::OpConstant && count >= 4) constantType[words[i + 2]] = words[i + 1];
        i += count;
    }
    std::vector<uint32_t> fixed(words.begin(), words.begin() + 5);
    // words[3] is the id bound; each inserted bitcast takes the next id, and the raised bound is
    // written back at the end.
    uint32_t bound = words[3];
    for (size_t i = 5; i < words.size();) {
        const uint32_t count = words[i] >> 16, opcode = words[i] & 0xFFFF;
        std::vector<uint32_t> op(words.begin() + i, words.begin() + i + count);
        std::vector<size_t> valueOperands;
        // Result type, result id, pointer, scope and semantics come first, so Value is at 6. For
        // compare-exchange, the two semantics put Value at 7 and Comparator at 8.
        if ((opcode == spv::OpAtomicExchange || (opcode >= spv::OpAtomicIAdd && opcode <= spv::OpAtomicXor)) && count >= 7)
            valueOperands = {6};
        if (opcode == spv::OpAtomicCompareExchange && count >= 9) valueOperands = {7, 8};
        for (size_t at : valueOperands) {
            auto constant = constantType.find(op[at]);
            const uint32_t resultType = op[1];
            // Only constants whose type differs from the atomic's result type are wrapped, for
            // example an int 1 added to a uint. Non-constant operands pass as they are.
            if (constant == constantType.end() || constant->second == resultType) continue;
            // Both types must be 32-bit integers; a lookup of a non-integer type inserts width 0
            // and fails this test.
            if (intWidth[constant->second] != 32 || intWidth[resultType] != 32) continue;
            const uint32_t id = bound++;
            // The four-word bitcast goes right before the atomic, in the same block, so its id is
            // defined before the use.
            fixed.insert(fixed.end(), {(4u << 16) | spv::OpBitcast, resultType, id, op[at]});
            op[at] = id;
        }
        fixed.insert(fixed.end(), op.begin(), op.end());
        i += count;
    }
    fixed[3] = bound;
    words = std::move(fixed);
}

// The front end passes GatherCmp's compare value a second time as an AMD gather bias. HLSL
// gathers take no bias and the extension is missing here, so the operand, its capability and
// its extension are dropped.
void StripGatherBias(std::vector<uint32_t>& words) {
    if (words.size() < 5) return;
    std::vector<uint32_t> fixed(words.begin(), words.begin() + 5);
    for (size_t i = 5; i < words.size();) {
        const uint32_t count = words[i] >> 16, opcode = words[i] & 0xFFFF;
        if (count == 0 || i + count > words.size()) return;
        std::vector<uint32_t> op(words.begin() + i, words.begin() + i + count);
        i += count;
        // The capability instruction is dropped along with the extension and the operand.
        if (opcode == spv::OpCapability && count == 2 && op[1] == spv::CapabilityImageGatherBiasLodAMD) continue;
        // The extension name fills the words after the opcode word, and strncmp stops at its
        // terminating nul.
        if (opcode == spv::OpExtension &&
            std::strncmp(reinterpret_cast<const char*>(&op[1]), "SPV_AMD_texture_gather_bias_lod",
                         (count - 1) * sizeof(uint32_t)) == 0)
            continue;
        // Word 6 is the image operands mask for both gathers: Dref takes the component's place in
        // OpImageDrefGather. Bias is the lowest mask bit, so its operand is the first after the
        // mask.
        if ((opcode == spv::OpImageGather || opcode == spv::OpImageDrefGather) && count >= 8 &&
            (op[6] & spv::ImageOperandsBiasMask)) {
            op.erase(op.begin() + 7);  // the bias comes first among the operands
            op[6] &= ~uint32_t(spv::ImageOperandsBiasMask);
            // With no operands left, the mask word goes too. The word count is rewritten because
            // the instruction shrank by one or two words.
            if (op[6] == 0) op.erase(op.begin() + 6);
            op[0] = (uint32_t(op.size()) << 16) | opcode;
        }
        fixed.insert(fixed.end(), op.begin(), op.end());
    }
    words = std::move(fixed);
}

// Word index, within an image instruction, of its Offset operand; 0 when it has none.
size_t OffsetOperandAt(const uint32_t* op, uint32_t count, size_t* maskIndex = nullptr) {
    // Sample, fetch and read carry result type, id, image and coordinate before the mask, which
    // puts it at 5; the Dref forms add the depth reference, putting it at 6.
    size_t maskAt = 0;
    switch (op[0] & 0xFFFF) {
        case spv::OpImageSampleImplicitLod:
        case spv::OpImageSampleExplicitLod:
        case spv::OpImageSampleProjImplicitLod:
        case spv::OpImageSampleProjExplicitLod:
        case spv::OpImageFetch:
        case spv::OpImageRead: maskAt = 5; break;
        case spv::OpImageSampleDrefImplicitLod:
        case spv::OpImageSampleDrefExplicitLod:
        case spv::OpImageSampleProjDrefImplicitLod:
        case spv::OpImageSampleProjDrefExplicitLod: maskAt = 6; break;
        default: return 0;
    }
    if (maskAt >= count) return 0;
    const uint32_t mask = op[maskAt];
    // An instruction that already uses ConstOffset has no variable offset to handle.
    if (!(mask & spv::ImageOperandsOffsetMask) || (mask & spv::ImageOperandsConstOffsetMask)) return 0;
    // Operands follow the mask in bit order: Bias and Lod take one word each and Grad takes two,
    // before Offset. For example, mask Lod|Offset at 5 puts Offset at 7.
    const size_t at = maskAt + 1 + ((mask & spv::ImageOperandsBiasMask) ? 1 : 0) +
                      ((mask & spv::ImageOperandsLodMask) ? 1 : 0) + ((mask & spv::ImageOperandsGradMask) ? 2 : 0);
    if (maskIndex) *maskIndex = maskAt;
    // An index past the instruction's end is treated as no offset.
    return at < count ? at : 0;
}

// Texel offsets taken from loop counters (Sample(s, uv, int2(x, y)) inside for loops over x and y)
// are constants only once the loops are unrolled, as the old compiler unrolled them. The loops
// around such a sample are asked to unroll (the blocks of a loop lie between its header and its
// merge block); the pass leaves loops without a constant trip count alone.
void MarkLoopsForUnrolling(std::vector<uint32_t>& words) {
    std::unordered_map<uint32_t, size_t> labelAt;
    std::vector<size_t> samples;  // positions of image operations with a variable offset
    for (size_t i = 5; i < words.size();) {
        const uint32_t count = words[i] >> 16, opcode = words[i] & 0xFFFF;
        if (count == 0 || i + count > words.size()) return;
        if (opcode == spv::OpLabel && count >= 2) labelAt[words[i + 1]] = i;
        // Positions are pushed in module order, so samples is sorted, as upper_bound below
        // requires.
        if (OffsetOperandAt(&words[i], count)) samples.push_back(i);
        i += count;
    }
    // This pass has no count check, because the first pass has already returned on a malformed
    // module.
    for (size_t i = 5; i < words.size();) {
        const uint32_t count = words[i] >> 16, opcode = words[i] & 0xFFFF;
        if (opcode == spv::OpLoopMerge && count >= 4) {
            auto merge = labelAt.find(words[i + 1]);
            // The loop contains a sample when the first sample after its OpLoopMerge lies before
            // the label of its merge block.
            auto first = std::upper_bound(samples.begin(), samples.end(), i);
            if (merge != labelAt.end() && first != samples.end() && *first < merge->second)
                words[i + 3] = (words[i + 3] & ~uint32_t(spv::LoopControlDontUnrollMask)) | spv::LoopControlUnrollMask;
        }
        i += count;
    }
}

// After unrolling, an Offset image operand that is a constant becomes the ConstOffset GL requires.
void UseConstantOffsets(std::vector<uint32_t>& words) {
    std::unordered_map<uint32_t, bool> constant;
    for (size_t i = 5; i < words.size();) {
        const uint32_t count = words[i] >> 16, opcode = words[i] & 0xFFFF;
        if (count == 0 || i + count > words.size()) return;
        // Constants are declared before function bodies, so each one is known by the time an image
        // instruction uses it.
        if ((opcode == spv::OpConstant || opcode == spv::OpConstantComposite || opcode == spv::OpConstantNull) &&
            count >= 3)
            constant[words[i + 2]] = true;
        size_t maskAt = 0;
        if (const size_t at = OffsetOperandAt(&words[i], count, &maskAt); at && constant.count(words[i + at])) {
            // Offset and ConstOffset are neighbouring bits: the operand keeps its place.
            uint32_t& mask = words[i + maskAt];
            // For example, mask 0x12 (Lod|Offset) becomes 0xA (Lod|ConstOffset).
            mask = (mask & ~uint32_t(spv::ImageOperandsOffsetMask)) | spv::ImageOperandsConstOffsetMask;
        }
        i += count;
    }
}

bool Validate(const std::vector<uint32_t>& spirv, std::string& invalid) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    // Only error, internal-error and fatal messages are kept, since those levels compare at or
    // below SPV_MSG_ERROR.
    tools.SetMessageConsumer([&](spv_message_level_t level, const char*, const spv_position_t&, const char* m) {
        if (level <= SPV_MSG_ERROR) invalid += std::string("error: invalid SPIR-V after legalisation: ") + m + "\n";
    });
    spvtools::ValidatorOptions validatorOptions;
    // Block layouts are checked under the relaxed and scalar rules rather than the stricter
    // default.
    validatorOptions.SetRelaxBlockLayout(true);
    validatorOptions.SetScalarBlockLayout(true);
    return tools.Validate(spirv.data(), spirv.size(), validatorOptions);
}

bool RunPasses(std::vector<uint32_t>& spirv, bool unrollLoops, std::string& errors) {
    spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_0);
    optimizer.SetMessageConsumer([&](spv_message_level_t level, const char*, const spv_position_t&, const char* m) {
        if (level <= SPV_MSG_ERROR) errors += std::string("error: legalisation: ") + m + "\n";
    });
    optimizer.RegisterLegalizationPasses();
    if (unrollLoops) {
        // With true, the unroll pass unrolls loops fully; legalisation then runs again over the
        // unrolled code.
        optimizer.RegisterPass(spvtools::CreateLoopUnrollPass(true));
        optimizer.RegisterLegalizationPasses();
    }
    spvtools::OptimizerOptions options;
    // The validator is off here because Validate runs separately, after FixAtomicOperandTypes has
    // patched the output.
    options.set_run_validator(false);
    std::vector<uint32_t> out;
    // On failure spirv is left as it was given.
    if (!optimizer.Run(spirv.data(), spirv.size(), &out, options)) {
        // The optimiser can fail without any message; the generic line keeps the failure visible.
        if (errors.empty()) errors = "error: legalisation failed\n";
        return false;
    }
    spirv = std::move(out);
    return true;
}

bool Legalise(std::vector<uint32_t>& spirv, std::string& messages) {
    // Works on a copy, so spirv changes only when the whole process succeeds.
    std::vector<uint32_t> legal = spirv;
    std::string errors;
    if (!RunPasses(legal, false, errors)) {
        messages += errors;
        return false;
    }
    FixAtomicOperandTypes(legal);
    std::string invalid;
    if (!Validate(legal, invalid)) {
        // Only a variable texel offset leads to the unroll retry; any other validation error fails
        // at once.
        if (invalid.find("Image Operand Offset can only be used with OpImage*Gather") == std::string::npos) {
            messages += invalid;
            return false;
        }
        // On the legalised module: calls are inlined, so a sample in a function called from the
        // loop lies inside it.
        std::vector<uint32_t> unrolled = legal;
        MarkLoopsForUnrolling(unrolled);
        std::string unrollErrors, stillInvalid;
        if (!RunPasses(unrolled, true, unrollErrors)) {
            // If the unrolled run fails, the first validation errors are reported, not the unroll
            // pass's messages.
            messages += invalid;
            return false;
        }
        FixAtomicOperandTypes(unrolled);
        // Offsets that unrolling turned into constants are marked ConstOffset before validating
        // again.
        UseConstantOffsets(unrolled);
        if (!Validate(unrolled, stillInvalid)) {
            messages += stillInvalid.find("Image Operand Offset") != std::string::npos
                            ? "error: a texel offset is not a constant, not even with every loop unrolled\n" + stillInvalid
                            : stillInvalid;
            return false;
        }
        legal = std::move(unrolled);
    }
    spirv = std::move(legal);
    return true;
}

}  // namespace

ShaderCompileOutput CompileHlslInProcess(std::string_view source, std::string_view target,
                                         const std::string& entryPoint, const std::string& sourcePath,
                                         const std::vector<std::string>& includeDirs) {
    ShaderCompileOutput output;
    std::optional<ShaderStage> stage = StageFromPrefix(target);
    // An unknown target returns at once with only a message and no SPIR-V.
    if (!stage) {
        output.messages = "error: unknown compile target '" + std::string(target) + "'\n";
        return output;
    }
    if (entryPoint.empty()) {
        output.messages = "error: no entry point given\n";
        return output;
    }
    EnsureGlslangInitialised();

    const std::string name = sourcePath.empty() ? std::string("shader") : sourcePath;
    std::vector<std::filesystem::path> includePlaces = {std::filesystem::path()};
    if (!std::filesystem::path(sourcePath).parent_path().empty())
        includePlaces.push_back(std::filesystem::path(sourcePath).parent_path());
    includePlaces.push_back("data/shaders");
    // Caller folders come last, so the working directory, the shader's folder and data/shaders win
    // on a name clash.
    for (const std::string& dir : includeDirs) includePlaces.push_back(dir);
    const EShLanguage language = GlslangStage(*stage);
    const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);

    // glslang keeps the pointers to these arrays, not copies: they must live as long as the shader.
    struct SourceArrays {
        const char* strings[1];
        int lengths[1];
        const char* names[1];
    };
    // This only stores pointers to text, name and the arrays in the shader, so all of them must
    // stay alive for as long as the shader.
    auto configure = [&](glslang::TShader& shader, const std::string& text, SourceArrays& arrays) {
        arrays.strings[0] = text.c_str();
        arrays.lengths[0] = static_cast<int>(text.size());
        arrays.names[0] = name.c_str();
        shader.setStringsWithLengthsAndNames(arrays.strings, arrays.lengths, arrays.names, 1);
        shader.setEntryPoint(entryPoint.c_str());
        shader.setSourceEntryPoint(entryPoint.c_str());
        shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
        shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        shader.setEnvTargetHlslFunctionality1();  // keeps semantics, which stage linking matches by
        shader.setHlslIoMapping(true);
        shader.setAutoMapBindings(true);
        shader.setAutoMapLocations(true);
        // Each register class is shifted by its own base, so b, t, s and u registers land in
        // separate binding ranges; images and storage buffers share the unordered-access base.
        shader.setShiftBinding(glslang::EResUbo, kConstantBufferBindingBase);
        shader.setShiftBinding(glslang::EResTexture, kShaderResourceBindingBase);
        shader.setShiftBinding(glslang::EResSampler, kSamplerBindingBase);
        shader.setShiftBinding(glslang::EResUav, kUnorderedAccessBindingBase);
        shader.setShiftBinding(glslang::EResImage, kUnorderedAccessBindingBase);
        shader.setShiftBinding(glslang::EResSsbo, kUnorderedAccessBindingBase);
    };

    // One run of the front end over the text with a set of rewrites. The strings handed to glslang
    // must outlive the shader, so each attempt owns its text.
    struct Attempt {
        std::string text;
        SourceArrays arrays{};
        std::unique_ptr<glslang::TShader> shader;
        // Declared after shader, so it is destroyed first, while the shader it linked still
        // exists.
        std::unique_ptr<glslang::TProgram> program;
        std::map<std::string, std::string> files;
        std::string log;
        bool parsed = false;
        bool linked = false;
    };
    auto attempt = [&](const HlslFixOptions& options) {
        // Heap-allocated so that arrays keeps its address while glslang holds pointers into it.
        auto a = std::make_unique<Attempt>();
        a->text = FixLegacyHlsl(source, name, options);
        RewriteImageFormatAttributes(a->text);
        // The includer lives only for this attempt, so its Files are copied into the attempt
        // before it goes.
        FileIncluder includer(includePlaces, options);
        // Integer matrices crash the front end or give invalid SPIR-V, and class linkage gives a
        // bare syntax error: look for both in the preprocessed text, includes and macros resolved.
        {
            SourceArrays arrays{};
            glslang::TShader preprocessor(language);
            configure(preprocessor, a->text, arrays);
            std::string preprocessed;
            // If preprocessing fails, the check is skipped and the full parse below reports the
            // errors.
            if (preprocessor.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages, &preprocessed,
                                        includer)) {
                std::string unsupported = FindUnsupportedHlsl(preprocessed, name);
                if (!unsupported.empty()) {
                    a->log = unsupported;
                    // Returning with shader still null makes the caller skip the retry; linked
                    // stays false.
                    return a;
                }
            }
        }
        a->shader = std::make_unique<glslang::TShader>(language);
        configure(*a->shader, a->text, a->arrays);
        a->parsed = a->shader->parse(GetDefaultResources(), 100, false, messages, includer);
        a->log = a->shader->getInfoLog();
        a->files = includer.Files();
        // The main source is stored unrewritten under its name, next to the includes.
        a->files[name] = std::string(source);
        std::string unsupported = ExplainUnsupported(a->log, name);
        if (a->parsed && unsupported.empty()) {
            a->program = std::make_unique<glslang::TProgram>();
            a->program->addShader(a->shader.get());
            // mapIO assigns the bindings and locations the shifts above configured; both steps
            // must succeed.
            a->linked = a->program->link(messages) && a->program->mapIO();
            a->log += a->program->getInfoLog();
        }
        a->log += unsupported;
        return a;
    };

    HlslFixOptions first;
    first.entryPoint = entryPoint;
    std::unique_ptr<Attempt> result = attempt(first);
    // The retry happens only when parsing failed; a null shader means the preprocessed check
    // already rejected the text.
    if (!result->parsed && result->shader) {
        // Constructs the old compiler accepted and the front end reports as errors: rewritten and
        // tried again only then, so that text the front end takes as it is stays untouched.
        HlslFixOptions retry;
        retry.entryPoint = entryPoint;
        HlslStructMembers structs;
        retry.hoistLoopVariables = result->log.find("' : unknown variable") != std::string::npos;
        // For example, "ERROR: fx/a.hlsl:42: 'return' : type does not match" adds {"fx/a.hlsl",
        // 42}.
        static const std::regex structReturn(R"re(ERROR: (.+):(\d+): 'return' : type does not match)re");
        for (auto it = std::sregex_iterator(result->log.begin(), result->log.end(), structReturn);
             it != std::sregex_iterator(); ++it)
            retry.structReturnLines.insert({(*it)[1].str(), std::stoi((*it)[2].str())});
        if (!retry.structReturnLines.empty()) {
            // Struct members come from every file read, in its on-disk text.
            for (const auto& [file, text] : result->files) CollectStructMembers(text, structs);
            retry.structs = &structs;
        }
        // The second attempt replaces the first even if it also fails, so its log is the one
        // reported.
        if (retry.hoistLoopVariables || !retry.structReturnLines.empty()) result = attempt(retry);
    }

    std::string log = result->log;
    std::string unsupported;
    if (log.find("Entry point not found") != std::string::npos)
        unsupported += "error: " + name + ": entry point '" + entryPoint + "' not found\n";
    output.messages = log + unsupported;
    if (!result->linked) {
        // A failed link with no error in the log still gets a line saying so, so the failure is
        // visible.
        if (output.messages.find("error") == std::string::npos && output.messages.find("ERROR") == std::string::npos)
            output.messages += "error: " + name + ": compilation failed\n";
        return output;
    }

    std::vector<uint32_t> spirv;
    spv::SpvBuildLogger logger;
    glslang::SpvOptions spvOptions;
    spvOptions.disableOptimizer = true;  // legalised below, with errors reported here
    glslang::GlslangToSpv(*result->program->getIntermediate(language), spirv, &logger, &spvOptions);
    std::string spvLog = logger.getAllMessages();
    if (!spvLog.empty()) output.messages += spvLog;
    if (spirv.empty()) {
        output.messages += "error: " + name + ": no SPIR-V was generated\n";
        return output;
    }
    // Done before legalisation, so the optimiser and validator see only core gather operands.
    StripGatherBias(spirv);
    if (!Legalise(spirv, output.messages)) return output;

    ProgramBindingCounters counters;
    // A trial with fresh counters: only its success counts, and SPIR-V is returned only when the
    // GLSL translation succeeds.
    TranslateOutput trial = TranslateToGlsl(spirv, *stage, nullptr, counters);
    if (!trial.ok) {
        output.messages += name + ": " + trial.messages;
        return output;
    }
    output.spirv = std::move(spirv);
    return output;
}

namespace {

// The front end builds its built-in symbol tables on the first compile of each stage. Doing that
// here once, with fixed text, lets every child start with them instead of rebuilding them.
void WarmUpFrontEnd() {
    static const bool warm = [] {
        static const char* const kMinimal[kShaderStageCount] = {
            "float4 main() : SV_Position { return 0; }",
            "struct P { float4 p : POSITION; }; struct C { float e[3] : SV_TessFactor; float i : SV_InsideTessFactor; };\n"
            "C pc(InputPatch<P, 3> ip) { C c; c.e[0] = c.e[1] = c.e[2] = c.i = 1; return c; }\n"
            "[domain(\"tri\")] [partitioning(\"integer\")] [outputtopology(\"triangle_cw\")] [outputcontrolpoints(3)]\n"
            "[patchconstantfunc(\"pc\")] P main(InputPatch<P, 3> ip, uint i : SV_OutputControlPointID) { return ip[i]; }",
            "struct P { float4 p : POSITION; }; struct C { float e[3] : SV_TessFactor; float i : SV_InsideTessFactor; };\n"
            "[domain(\"tri\")] float4 main(C c, float3 b : SV_DomainLocation, const OutputPatch<P, 3> op) : SV_Position\n"
            "{ return op[0].p * b.x; }",
            "struct V { float4 p : SV_Position; };\n"
            "[maxvertexcount(1)] void main(point V i[1], inout PointStream<V> s) { s.Append(i[0]); }",
            "float4 main() : SV_Target { return 0; }",
            "[numthreads(1, 1, 1)] void main() {}",
        };
        // Each stage compiles once with its prefix plus "_5_0", and the outputs are discarded.
        // This calls the in-process compiler directly, so it starts no child and cannot re-enter
        // the warm-up.
        for (int stage = 0; stage < kShaderStageCount; ++stage)
            CompileHlslInProcess(kMinimal[stage], std::string(StagePrefix(static_cast<ShaderStage>(stage))) + "_5_0",
                                 "main");
        return true;
    }();
    (void)warm;
}

}  // namespace

ShaderCompileOutput CompileHlsl(std::string_view source, std::string_view target, const std::string& entryPoint,
                                const std::string& sourcePath, const std::vector<std::string>& includeDirs) {
    // Warming up here, before any child exists, is what lets the children start with the tables
    // already built.
    WarmUpFrontEnd();
    const std::string name = sourcePath.empty() ? std::string("shader") : sourcePath;
    ChildLimits limits;
    limits.seconds = 30;
    ChildOutcome outcome = RunInChildProcess(
        [&] {
            ShaderCompileOutput out = CompileHlslInProcess(source, target, entryPoint, sourcePath, includeDirs);
            // The answer is two native 64-bit sizes (message bytes, SPIR-V words), then the
            // message, then the words. For example, 5 message bytes and 100 words give 16 + 5 +
            // 400 = 421 bytes.
            const uint64_t sizes[2] = {out.messages.size(), out.spirv.size()};
            std::string answer(reinterpret_cast<const char*>(sizes), sizeof sizes);
            answer += out.messages;
            answer.append(reinterpret_cast<const char*>(out.spirv.data()), out.spirv.size() * sizeof(uint32_t));
            return answer;
        },
        limits);
    ShaderCompileOutput output;
    const std::string& bytes = outcome.answer;
    uint64_t sizes[2] = {0, 0};
    if (!outcome.completed) {
        // rfind at position 0 tests for a prefix: a failure starting with "gave up" is quoted as
        // it is, and any other in parentheses.
        if (outcome.failure.rfind("gave up", 0) == 0)
            output.messages = "error: " + name + ": the HLSL compiler " + outcome.failure + "\n";
        else
            output.messages = "error: " + name + ": the HLSL compiler failed on this text (" + outcome.failure + ")\n";
        return output;
    }
    if (bytes.size() < sizeof sizes) {
        output.messages = "error: " + name + ": the HLSL compiler's answer was cut short\n";
        return output;
    }
    std::memcpy(sizes, bytes.data(), sizeof sizes);
    // The total must match exactly, so the sizes the child wrote are checked against the bytes
    // received before any copy.
    if (bytes.size() != sizeof sizes + sizes[0] + sizes[1] * sizeof(uint32_t)) {
        output.messages = "error: " + name + ": the HLSL compiler's answer was cut short\n";
        return output;
    }
    output.messages.assign(bytes.data() + sizeof sizes, sizes[0]);
    output.spirv.resize(sizes[1]);
    // memcpy copies the words because their bytes in the string need not be aligned for uint32_t.
    if (sizes[1]) std::memcpy(output.spirv.data(), bytes.data() + sizeof sizes + sizes[0], sizes[1] * sizeof(uint32_t));
    return output;
}

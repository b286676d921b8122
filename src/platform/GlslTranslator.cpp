/*
 * Translates one stage's SPIR-V, compiled from HLSL, into GLSL 4.50 for a single linked GL
 * program. It also fills the reflection tables and the register-to-unit binding lists the renderer
 * uses. TranslateToGlsl checks the magic number, validates the module, and scans which storage
 * images are read or written. It then runs a Translator, a spirv_cross::CompilerGLSL subclass,
 * which lays out blocks, numbers bindings from a shared ProgramBindingCounters, matches interface
 * locations to the previous stage's outputs, and copies the hull stage's tessellation modes to the
 * domain stage. Names are prefixed by stage before the source is emitted. The counters are written
 * back only after the whole translation succeeds.
 */
#include "platform/GlslTranslator.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <spirv-tools/libspirv.hpp>
#include <spirv_cross/spirv_glsl.hpp>

#include "platform/HlslRegisters.h"
#include "platform/VertexSemantics.h"

namespace {

using spirv_cross::SPIRType;

// Rounds up to a multiple of alignment, which must not be zero. Example: (20, 16) gives 32.
uint32_t RoundUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Only ASCII lowercase letters are changed. A missing trailing digit becomes 0, so "texcoord" and
// "TEXCOORD0" both give "TEXCOORD0" and can match across stages.
std::string UpperSemantic(const std::string& semantic) {
    std::string upper;
    for (char c : semantic) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper.empty() || upper.back() < '0' || upper.back() > '9') upper += '0';
    return upper;
}

// A dimension not listed is reported as Tex2D. 3D textures have no array form here.
TextureDimension DimensionOf(const SPIRType& type) {
    switch (type.image.dim) {
        case spv::Dim1D: return type.image.arrayed ? TextureDimension::Tex1DArray : TextureDimension::Tex1D;
        case spv::Dim2D:
            if (type.image.ms) return type.image.arrayed ? TextureDimension::Tex2DMSArray : TextureDimension::Tex2DMS;
            return type.image.arrayed ? TextureDimension::Tex2DArray : TextureDimension::Tex2D;
        case spv::Dim3D: return TextureDimension::Tex3D;
        case spv::DimCube: return type.image.arrayed ? TextureDimension::CubeArray : TextureDimension::Cube;
        case spv::DimBuffer: return TextureDimension::Buffer;
        default: return TextureDimension::Tex2D;
    }
}

// Returns the GLSL layout-qualifier spelling. An empty string, for Unknown or any unlisted format,
// is what Images treats as having no format.
const char* ImageFormatName(spv::ImageFormat format) {
    switch (format) {
        case spv::ImageFormatRgba32f: return "rgba32f";
        case spv::ImageFormatRgba16f: return "rgba16f";
        case spv::ImageFormatR32f: return "r32f";
        case spv::ImageFormatRgba8: return "rgba8";
        case spv::ImageFormatRgba8Snorm: return "rgba8_snorm";
        case spv::ImageFormatRg32f: return "rg32f";
        case spv::ImageFormatRg16f: return "rg16f";
        case spv::ImageFormatR11fG11fB10f: return "r11f_g11f_b10f";
        case spv::ImageFormatR16f: return "r16f";
        case spv::ImageFormatRgba16: return "rgba16";
        case spv::ImageFormatRgb10A2: return "rgb10_a2";
        case spv::ImageFormatRg16: return "rg16";
        case spv::ImageFormatRg8: return "rg8";
        case spv::ImageFormatR16: return "r16";
        case spv::ImageFormatR8: return "r8";
        case spv::ImageFormatRgba16Snorm: return "rgba16_snorm";
        case spv::ImageFormatRg16Snorm: return "rg16_snorm";
        case spv::ImageFormatRg8Snorm: return "rg8_snorm";
        case spv::ImageFormatR16Snorm: return "r16_snorm";
        case spv::ImageFormatR8Snorm: return "r8_snorm";
        case spv::ImageFormatRgba32i: return "rgba32i";
        case spv::ImageFormatRgba16i: return "rgba16i";
        case spv::ImageFormatRgba8i: return "rgba8i";
        case spv::ImageFormatR32i: return "r32i";
        case spv::ImageFormatRg32i: return "rg32i";
        case spv::ImageFormatRg16i: return "rg16i";
        case spv::ImageFormatRg8i: return "rg8i";
        case spv::ImageFormatR16i: return "r16i";
        case spv::ImageFormatR8i: return "r8i";
        case spv::ImageFormatRgba32ui: return "rgba32ui";
        case spv::ImageFormatRgba16ui: return "rgba16ui";
        case spv::ImageFormatRgba8ui: return "rgba8ui";
        case spv::ImageFormatR32ui: return "r32ui";
        case spv::ImageFormatRgb10a2ui: return "rgb10_a2ui";
        case spv::ImageFormatRg32ui: return "rg32ui";
        case spv::ImageFormatRg16ui: return "rg16ui";
        case spv::ImageFormatRg8ui: return "rg8ui";
        case spv::ImageFormatR16ui: return "r16ui";
        case spv::ImageFormatR8ui: return "r8ui";
        default: return "";
    }
}

// SPIR-V from a damaged or foreign file must not reach the translator, which trusts its input:
// the module is validated first, with the layout rules the compiler's own output follows.
bool WellFormed(const std::vector<uint32_t>& words, std::string& error) {
    // Validates against the Vulkan 1.0 environment. The consumer keeps only the first message of
    // error severity or worse, and lower enum values are more severe.
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    tools.SetMessageConsumer([&](spv_message_level_t level, const char*, const spv_position_t&, const char* m) {
        if (level <= SPV_MSG_ERROR && error.empty()) error = m;
    });
    spvtools::ValidatorOptions options;
    // Relaxed and scalar block layouts are accepted as valid, so offsets that follow either set of
    // rules pass.
    options.SetRelaxBlockLayout(true);
    options.SetScalarBlockLayout(true);
    if (tools.Validate(words.data(), words.size(), options)) return true;
    if (error.empty()) error = "malformed SPIR-V";
    return false;
}

// Which storage images the code reads (loads, atomics) and writes, by variable id.
struct ImageAccess {
    std::unordered_set<uint32_t> read;
    std::unordered_set<uint32_t> written;
};

// Walks the instruction stream after the five-word header. The first word of each instruction
// holds its word count in the high 16 bits and its opcode in the low 16 bits. A zero count or an
// instruction running past the end stops the scan. Loads and copies are traced back to their
// variable, so an access through a loaded value counts for the variable. Example: %a = OpLoad %img
// followed by OpImageWrite %a ... puts %img in written.
ImageAccess ScanImageAccess(const std::vector<uint32_t>& words) {
    ImageAccess access;
    std::unordered_map<uint32_t, uint32_t> source;  // loaded or copied id -> variable
    auto root = [&](uint32_t id) {
        auto it = source.find(id);
        return it == source.end() ? id : it->second;
    };
    for (size_t i = 5; i < words.size();) {
        uint32_t count = words[i] >> 16;
        uint32_t opcode = words[i] & 0xFFFF;
        if (count == 0 || i + count > words.size()) break;
        const uint32_t* op = &words[i];
        switch (opcode) {
            case spv::OpLoad:
            case spv::OpCopyObject:
                // OpLoad and OpCopyObject lay out as result type, result id, source. The source is
                // resolved first, so chains of copies reach the variable.
                if (count >= 4) source[op[2]] = root(op[3]);
                break;
            case spv::OpImageRead:
            case spv::OpImageSparseRead:
                // The image is the third operand, after result type and result id.
                if (count >= 5) access.read.insert(root(op[3]));
                break;
            case spv::OpImageWrite:
                // OpImageWrite has no result, so the image is its first operand.
                if (count >= 4) access.written.insert(root(op[1]));
                break;
            case spv::OpImageTexelPointer:  // atomics both read and write
                // The image is operand three, after result type and result id, so an atomic marks
                // its image as both read and written.
                if (count >= 6) {
                    access.read.insert(root(op[3]));
                    access.written.insert(root(op[3]));
                }
                break;
            default: break;
        }
        i += count;
    }
    return access;
}

// Carries the stage, the previous stage's outputs, the program-wide binding counters and the hull
// modes into a spirv_cross::CompilerGLSL. Run rewrites decorations, names and execution modes in
// the compiler's IR before compiling it to GLSL.
class Translator : public spirv_cross::CompilerGLSL {
public:
    Translator(std::vector<uint32_t> words, ShaderStage stage, const std::vector<StageInterfaceVariable>* previous,
               ProgramBindingCounters& counters, const TessellationModes* hullModes)
        : CompilerGLSL(std::move(words)), stage_(stage), previous_(previous), counters_(counters), hullModes_(hullModes) {}

    bool Run(TranslatedShader& out, std::string& error, const ImageAccess& access);

private:
    // size includes the trailing padding and is what the next member or array element steps over.
    // packedSize ends at the last byte actually used. Example: a std140 float[4] has stride 16,
    // size 64 and packedSize 52.
    struct BlockLayout {
        uint32_t size = 0;
        uint32_t align = 0;
        uint32_t packedSize = 0;
    };

    enum class Rules { Std140, Std430 };

    std::string TypeName(const SPIRType& type) const;
    BlockLayout LayOut(const SPIRType& type, bool rowMajor, Rules rules, uint32_t* matrixStride);
    BlockLayout LayOutStruct(const SPIRType& type, Rules rules);
    uint32_t TightSize(const SPIRType& type) const;
    bool CheckTight(const SPIRType& type, const std::string& path, std::string& problem) const;

    bool ConstantBuffers(const spirv_cross::ShaderResources& res, TranslatedShader& out, std::string& error);
    bool StorageBuffers(const spirv_cross::ShaderResources& res, TranslatedShader& out, std::string& error);
    bool Images(const spirv_cross::ShaderResources& res, TranslatedShader& out, std::string& error,
                const ImageAccess& access);
    void Samplers(const spirv_cross::ShaderResources& res, uint32_t dummySampler, TranslatedShader& out);
    bool Interface(const spirv_cross::ShaderResources& res, TranslatedShader& out, std::string& error);
    void Tessellation(TranslatedShader& out);

    ShaderStage stage_;
    const std::vector<StageInterfaceVariable>* previous_;
    ProgramBindingCounters& counters_;
    const TessellationModes* hullModes_;
};

// Used in error messages. Arrays print as "[]" whatever their length, and matrices as base,
// columns, "x", rows.
std::string Translator::TypeName(const SPIRType& type) const {
    if (!type.array.empty()) return TypeName(get<SPIRType>(type.parent_type)) + "[]";
    if (type.basetype == SPIRType::Struct) return "struct " + get_name(type.self);
    std::string base;
    switch (type.basetype) {
        case SPIRType::Float: base = "float"; break;
        case SPIRType::Int: base = "int"; break;
        case SPIRType::UInt: base = "uint"; break;
        case SPIRType::Half: base = "half"; break;
        case SPIRType::Double: base = "double"; break;
        case SPIRType::Boolean: base = "bool"; break;
        default: base = "scalar"; break;
    }
    if (type.columns > 1) return base + std::to_string(type.columns) + "x" + std::to_string(type.vecsize);
    if (type.vecsize > 1) return base + std::to_string(type.vecsize);
    return base;
}

// Offsets, strides and sizes by the GLSL block rules; decorations are rewritten to match.
Translator::BlockLayout Translator::LayOut(const SPIRType& type, bool rowMajor, Rules rules,
                                           uint32_t* matrixStride) {
    BlockLayout layout;
    if (!type.array.empty()) {
        const SPIRType& element = get<SPIRType>(type.parent_type);
        BlockLayout e = LayOut(element, rowMajor, rules, matrixStride);
        // std140 rounds an array element's alignment up to 16, so a float[] steps 16 bytes per
        // element where std430 steps 4.
        uint32_t align = rules == Rules::Std140 ? RoundUp(e.align, 16) : e.align;
        uint32_t stride = RoundUp(e.size, align);
        // An array whose size is not a literal counts as one element. A count of zero gives size
        // and packedSize 0.
        uint32_t count = type.array_size_literal.back() ? type.array.back() : 1;
        set_decoration(type.self, spv::DecorationArrayStride, stride);
        layout.align = align;
        layout.size = stride * count;
        layout.packedSize = count == 0 ? 0 : stride * (count - 1) + e.packedSize;
        return layout;
    }
    if (type.basetype == SPIRType::Struct) return LayOutStruct(type, rules);
    // The width is in bits and at least one byte is counted, so 32-bit scalars give 4.
    uint32_t scalar = std::max<uint32_t>(type.width / 8, 1);
    // A 3-component vector aligns like a 4-component one. Example: float3 is 12 bytes with 16-byte
    // alignment.
    auto vectorAlign = [&](uint32_t n) { return scalar * (n == 1 ? 1 : n == 2 ? 2 : 4); };
    if (type.columns > 1) {
        // Stored as an array of vectors: columns, or rows when row-major.
        uint32_t vectors = rowMajor ? type.vecsize : type.columns;
        uint32_t length = rowMajor ? type.columns : type.vecsize;
        uint32_t stride = rules == Rules::Std140 ? RoundUp(vectorAlign(length), 16) : vectorAlign(length);
        if (matrixStride) *matrixStride = stride;
        layout.align = stride;
        layout.size = vectors * stride;
        layout.packedSize = (vectors - 1) * stride + length * scalar;
        return layout;
    }
    layout.align = vectorAlign(type.vecsize);
    layout.size = scalar * type.vecsize;
    layout.packedSize = layout.size;
    return layout;
}

// Places members in declaration order at offsets rounded to their alignment and writes Offset and
// MatrixStride decorations. The struct's alignment is the largest member alignment, rounded to 16
// under std140, and its size is rounded to that. Example under std430: {float a; float3 b;} puts b
// at 16, giving size 32, alignment 16 and packedSize 28.
Translator::BlockLayout Translator::LayOutStruct(const SPIRType& type, Rules rules) {
    uint32_t offset = 0;
    uint32_t align = rules == Rules::Std140 ? 16 : 1;
    uint32_t packedEnd = 0;
    for (uint32_t i = 0; i < type.member_types.size(); ++i) {
        const SPIRType& member = get<SPIRType>(type.member_types[i]);
        bool rowMajor = has_member_decoration(type.self, i, spv::DecorationRowMajor);
        uint32_t matrixStride = 0;
        BlockLayout m = LayOut(member, rowMajor, rules, &matrixStride);
        if (matrixStride) set_member_decoration(type.self, i, spv::DecorationMatrixStride, matrixStride);
        offset = RoundUp(offset, m.align);
        set_member_decoration(type.self, i, spv::DecorationOffset, offset);
        align = std::max(align, m.align);
        packedEnd = offset + m.packedSize;
        offset += m.size;
    }
    if (rules == Rules::Std140) align = RoundUp(align, 16);
    return BlockLayout{RoundUp(offset, align), align, packedEnd};
}

// Byte size of a type in D3D structured-buffer packing: tight, four-byte aligned.
uint32_t Translator::TightSize(const SPIRType& type) const {
    if (!type.array.empty()) {
        uint32_t count = type.array_size_literal.back() ? type.array.back() : 1;
        return count * TightSize(get<SPIRType>(type.parent_type));
    }
    if (type.basetype == SPIRType::Struct) {
        uint32_t size = 0;
        for (uint32_t id : type.member_types) size += TightSize(get<SPIRType>(id));
        return size;
    }
    return std::max<uint32_t>(type.width / 8, 1) * type.vecsize * type.columns;
}

// True when the std430 layout already in the decorations equals the tight HLSL packing.
bool Translator::CheckTight(const SPIRType& type, const std::string& path, std::string& problem) const {
    if (!type.array.empty()) {
        const SPIRType& element = get<SPIRType>(type.parent_type);
        if (!CheckTight(element, path + "[]", problem)) return false;
        uint32_t tight = TightSize(element);
        uint32_t stride = get_decoration(type.self, spv::DecorationArrayStride);
        if (stride != tight) {
            problem = path + "[] (" + TypeName(element) + ") takes " + std::to_string(tight) +
                      " bytes per element in HLSL but " + std::to_string(stride) + " in std430";
            return false;
        }
        return true;
    }
    if (type.basetype == SPIRType::Struct) {
        uint32_t offset = 0;
        for (uint32_t i = 0; i < type.member_types.size(); ++i) {
            const SPIRType& member = get<SPIRType>(type.member_types[i]);
            // The front end wraps a buffer's elements in a member named "@data"; HLSL has no such name.
            const std::string& memberName = get_member_name(type.self, i);
            // A member name starting with '@' adds nothing to the path, so errors name the buffer
            // itself.
            std::string name = memberName.rfind('@', 0) == 0 ? path : path + "." + memberName;
            uint32_t actual = get_member_decoration(type.self, i, spv::DecorationOffset);
            if (actual != offset) {
                problem = name + " (" + TypeName(member) + ") is at byte " + std::to_string(offset) +
                          " in HLSL but at byte " + std::to_string(actual) + " in std430";
                return false;
            }
            // Only non-array matrix members get this check. A std430 float3x3 has a 16-byte stride
            // against 12 tightly packed, so it is refused.
            if (member.columns > 1 && member.array.empty()) {
                uint32_t stride = get_member_decoration(type.self, i, spv::DecorationMatrixStride);
                bool rowMajor = has_member_decoration(type.self, i, spv::DecorationRowMajor);
                uint32_t length = rowMajor ? member.columns : member.vecsize;
                if (stride != length * std::max<uint32_t>(member.width / 8, 1)) {
                    problem = name + " (" + TypeName(member) + ") pads its vectors to " + std::to_string(stride) +
                              " bytes in std430";
                    return false;
                }
            }
            if (!CheckTight(member, name, problem)) return false;
            offset += TightSize(member);
        }
    }
    return true;
}

// Every uniform block must come from a b register. Its std140 layout is written into the
// decorations. The reported size is rounded to 16 and is at least 16, so a block holding one float
// reports 16. The GL binding becomes the b slot number itself, and the descriptor set is removed.
bool Translator::ConstantBuffers(const spirv_cross::ShaderResources& res, TranslatedShader& out, std::string& error) {
    for (const spirv_cross::Resource& r : res.uniform_buffers) {
        uint32_t binding = get_decoration(r.id, spv::DecorationBinding);
        RegisterRef reg = DecodeRegister(binding);
        if (reg.kind != RegisterKind::ConstantBuffer) {
            error = "constant buffer '" + get_name(r.base_type_id) + "' is not bound to a b register";
            return false;
        }
        const SPIRType& type = get<SPIRType>(r.base_type_id);
        BlockLayout layout = LayOutStruct(type, Rules::Std140);
        ConstantBufferInfo info;
        info.name = get_name(r.base_type_id);
        // An empty block name, or "$Global", is reported as "$Globals".
        if (info.name == "$Global" || info.name.empty()) info.name = "$Globals";
        info.slot = reg.slot;
        info.size = RoundUp(std::max<uint32_t>(layout.size, 16), 16);
        for (uint32_t i = 0; i < type.member_types.size(); ++i) {
            const SPIRType& member = get<SPIRType>(type.member_types[i]);
            bool rowMajor = has_member_decoration(type.self, i, spv::DecorationRowMajor);
            // Recomputed per member only for packedSize, the size without trailing padding. A
            // float3 member therefore reports 12 bytes, not 16.
            BlockLayout m = LayOut(member, rowMajor, Rules::Std140, nullptr);
            info.variables.push_back({get_member_name(type.self, i),
                                      get_member_decoration(type.self, i, spv::DecorationOffset), m.packedSize});
        }
        set_decoration(r.id, spv::DecorationBinding, reg.slot);
        unset_decoration(r.id, spv::DecorationDescriptorSet);
        out.reflection.constantBuffers.push_back(std::move(info));
    }
    return true;
}

// Works in three passes over the storage blocks. The first maps each counter block to the buffer
// it belongs to. The second lays out and checks every data buffer and gives it the next storage
// binding. The third gives counter blocks bindings after all data buffers, each recording its
// owner's u slot, or 0 when no owner was recorded.
bool Translator::StorageBuffers(const spirv_cross::ShaderResources& res, TranslatedShader& out, std::string& error) {
    // Counter buffers of Append/Consume/IncrementCounter come as separate blocks; pair them first.
    std::unordered_map<uint32_t, uint32_t> counterOf;  // counter variable -> its buffer
    for (const spirv_cross::Resource& r : res.storage_buffers) {
        uint32_t counter = 0;
        if (buffer_get_hlsl_counter_buffer(r.id, counter)) counterOf[counter] = r.id;
    }
    std::vector<std::pair<uint32_t, uint32_t>> counters;  // (counter variable, u slot)
    for (const spirv_cross::Resource& r : res.storage_buffers) {
        if (counterOf.count(r.id)) continue;
        std::string name = get_name(r.id);
        RegisterRef reg = DecodeRegister(get_decoration(r.id, spv::DecorationBinding));
        if (reg.kind != RegisterKind::ShaderResource && reg.kind != RegisterKind::UnorderedAccess) {
            error = "buffer '" + name + "' is not bound to a t or u register";
            return false;
        }
        const SPIRType& block = get<SPIRType>(r.base_type_id);
        // Called for the std430 decorations it writes, which CheckTight reads. Its returned layout
        // is not needed.
        LayOutStruct(block, Rules::Std430);
        uint32_t stride = 0;
        // A stride is reported only for a block whose single member is an array. That array's
        // element stride is the structured buffer's element size.
        if (block.member_types.size() == 1) {
            const SPIRType& data = get<SPIRType>(block.member_types[0]);
            if (!data.array.empty()) stride = get_decoration(data.self, spv::DecorationArrayStride);
        }
        std::string problem;
        if (!CheckTight(block, name, problem)) {
            error = "structured buffer '" + name + "' cannot be expressed in std430: " + problem +
                    "; use float4/uint4 members or plain scalars";
            return false;
        }
        // counters_ is shared across the program's stages, so bindings keep increasing from stage
        // to stage rather than restarting.
        uint32_t binding = counters_.storageBuffers++;
        set_decoration(r.id, spv::DecorationBinding, binding);
        unset_decoration(r.id, spv::DecorationDescriptorSet);
        bool uav = reg.kind == RegisterKind::UnorderedAccess;
        out.storageBlockBindings.push_back(
            {binding, reg.slot, uav ? StorageBufferSource::UnorderedAccess : StorageBufferSource::ShaderResource});
        uint32_t counter = 0;
        bool hasCounter = buffer_get_hlsl_counter_buffer(r.id, counter);
        if (hasCounter) counters.emplace_back(counter, reg.slot);
        if (uav) {
            UnorderedAccessInfo info;
            info.name = name;
            info.slot = reg.slot;
            info.kind = ShaderResourceKind::StructuredBuffer;
            info.dimension = TextureDimension::Buffer;
            info.stride = stride;
            info.read = true;
            info.hasCounter = hasCounter;
            out.reflection.unorderedAccess.push_back(std::move(info));
        } else {
            ShaderResourceInfo info;
            info.name = name;
            info.slot = reg.slot;
            info.kind = ShaderResourceKind::StructuredBuffer;
            info.dimension = TextureDimension::Buffer;
            info.stride = stride;
            out.reflection.resources.push_back(std::move(info));
        }
    }
    for (const spirv_cross::Resource& r : res.storage_buffers) {
        auto it = std::find_if(counters.begin(), counters.end(), [&](auto& c) { return c.first == r.id; });
        if (!counterOf.count(r.id)) continue;
        uint32_t binding = counters_.storageBuffers++;
        set_decoration(r.id, spv::DecorationBinding, binding);
        unset_decoration(r.id, spv::DecorationDescriptorSet);
        uint32_t slot = it != counters.end() ? it->second : 0;
        out.storageBlockBindings.push_back({binding, slot, StorageBufferSource::Counter});
    }
    return true;
}

// Storage images must come from u registers. Images that are read need a format in the shader.
// Images that are never read lose their format and are marked NonReadable. Each image takes the
// next image unit. The binding's write flag is set when the image is written, or when it is
// neither read nor written.
bool Translator::Images(const spirv_cross::ShaderResources& res, TranslatedShader& out, std::string& error,
                        const ImageAccess& access) {
    for (const spirv_cross::Resource& r : res.storage_images) {
        std::string name = get_name(r.id);
        RegisterRef reg = DecodeRegister(get_decoration(r.id, spv::DecorationBinding));
        if (reg.kind != RegisterKind::UnorderedAccess) {
            error = "unordered-access texture '" + name + "' is not bound to a u register";
            return false;
        }
        bool read = access.read.count(r.id) != 0;
        bool written = access.written.count(r.id) != 0;
        auto& variable = get<spirv_cross::SPIRVariable>(r.id);
        const SPIRType& pointer = get<SPIRType>(variable.basetype);
        std::string format = ImageFormatName(pointer.image.format);
        if (!read) {
            // Written only: leave the format to the texture bound at draw time, so an RGBA16F or
            // RGBA8 target written through RWTexture2D<float4> stores its own format.
            uint32_t id = ir.increase_bound_by(1);
            SPIRType copy = pointer;
            copy.image.format = spv::ImageFormatUnknown;
            set<SPIRType>(id, copy);
            variable.basetype = id;
            set_decoration(r.id, spv::DecorationNonReadable);
            format.clear();
        } else if (format.empty()) {
            error = "unordered-access texture '" + name + "' is read but has no format; declare it with "
                    "[[vk::image_format(\"rgba16f\")]] or similar";
            return false;
        }
        uint32_t unit = counters_.imageUnits++;
        set_decoration(r.id, spv::DecorationBinding, unit);
        unset_decoration(r.id, spv::DecorationDescriptorSet);
        out.imageBindings.push_back({unit, reg.slot, format, read, written || !read});
        UnorderedAccessInfo info;
        info.name = name;
        info.slot = reg.slot;
        info.kind = pointer.image.dim == spv::DimBuffer ? ShaderResourceKind::TypedBuffer : ShaderResourceKind::Texture;
        info.dimension = DimensionOf(pointer);
        info.read = read;
        info.format = format;
        out.reflection.unorderedAccess.push_back(std::move(info));
    }
    return true;
}

// Each image-and-sampler pair built by spirv_cross becomes one GL sampler unit named after its
// registers. Example: texture t3 with sampler s1 becomes "t3_s1". A texel fetch, paired with the
// dummy sampler, becomes "t3_load" with sampler slot -1. The loops after the pairing reflect the
// separate images and samplers, leaving out the dummy sampler.
void Translator::Samplers(const spirv_cross::ShaderResources& res, uint32_t dummySampler, TranslatedShader& out) {
    std::set<uint32_t> comparisonSamplers;
    for (const spirv_cross::CombinedImageSampler& c : get_combined_image_samplers()) {
        const SPIRType& image = get<SPIRType>(get<spirv_cross::SPIRVariable>(c.image_id).basetype);
        const SPIRType& combined = get<SPIRType>(get<spirv_cross::SPIRVariable>(c.combined_id).basetype);
        RegisterRef texture = DecodeRegister(get_decoration(c.image_id, spv::DecorationBinding));
        int32_t samplerSlot = -1;
        if (c.sampler_id != dummySampler) {
            samplerSlot = static_cast<int32_t>(DecodeRegister(get_decoration(c.sampler_id, spv::DecorationBinding)).slot);
            // A depth flag on the combined type marks comparison sampling, so the sampler is
            // reported as a comparison sampler.
            if (combined.image.depth) comparisonSamplers.insert(c.sampler_id);
        }
        uint32_t unit = counters_.textureUnits++;
        set_decoration(c.combined_id, spv::DecorationBinding, unit);
        set_name(c.combined_id, "t" + std::to_string(texture.slot) +
                                    (samplerSlot >= 0 ? "_s" + std::to_string(samplerSlot) : std::string("_load")));
        out.samplerBindings.push_back(
            {unit, texture.slot, samplerSlot, DimensionOf(image), image.image.dim == spv::DimBuffer});
    }
    std::set<uint32_t> combinedImages;
    for (const spirv_cross::CombinedImageSampler& c : get_combined_image_samplers()) combinedImages.insert(c.image_id);
    for (const spirv_cross::Resource& r : res.separate_images) {
        const SPIRType& type = get<SPIRType>(r.type_id);
        // A typed buffer that is never combined still needs a unit of its own for texelFetch.
        if (!combinedImages.count(r.id) && type.image.dim == spv::DimBuffer) {
            // Typed buffers are read with texelFetch on a samplerBuffer and never meet a sampler.
            uint32_t slot = DecodeRegister(get_decoration(r.id, spv::DecorationBinding)).slot;
            uint32_t unit = counters_.textureUnits++;
            set_decoration(r.id, spv::DecorationBinding, unit);
            out.samplerBindings.push_back({unit, slot, -1, TextureDimension::Buffer, true});
            ShaderResourceInfo info;
            info.name = get_name(r.id);
            info.slot = slot;
            info.kind = ShaderResourceKind::TypedBuffer;
            info.dimension = TextureDimension::Buffer;
            out.reflection.resources.push_back(std::move(info));
            continue;
        }
        ShaderResourceInfo info;
        info.name = get_name(r.id);
        info.slot = DecodeRegister(get_decoration(r.id, spv::DecorationBinding)).slot;
        info.kind = type.image.dim == spv::DimBuffer ? ShaderResourceKind::TypedBuffer : ShaderResourceKind::Texture;
        info.dimension = DimensionOf(type);
        out.reflection.resources.push_back(std::move(info));
    }
    for (const spirv_cross::Resource& r : res.separate_samplers) {
        if (r.id == dummySampler) continue;
        SamplerInfo info;
        info.name = get_name(r.id);
        info.slot = DecodeRegister(get_decoration(r.id, spv::DecorationBinding)).slot;
        info.comparison = comparisonSamplers.count(r.id) != 0;
        out.reflection.samplers.push_back(std::move(info));
    }
}

// An interface variable's key is its uppercased HLSL semantic, or "@" plus its location when it
// has none. Vertex inputs with a known semantic code get locations 0, 1, ... in ascending code
// order, then the rest in declaration order, with at most 16 in all. In later stages, inputs take
// the location of the previous stage's output with the same semantic and patch flag.
bool Translator::Interface(const spirv_cross::ShaderResources& res, TranslatedShader& out, std::string& error) {
    auto semanticOf = [&](uint32_t id) {
        const std::string& s = get_decoration_string(id, spv::DecorationHlslSemanticGOOGLE);
        return s.empty() ? std::string("@") + std::to_string(get_decoration(id, spv::DecorationLocation))
                         : UpperSemantic(s);
    };
    if (stage_ == kVertexStage) {
        std::vector<std::pair<uint32_t, uint32_t>> known;  // (code, id)
        std::vector<uint32_t> unknown;
        for (const spirv_cross::Resource& r : res.stage_inputs) {
            uint32_t code = VertexSemanticCode(semanticOf(r.id));
            // A second input with a code already in the mask is treated as unknown and gets a
            // location after the known ones.
            if (code != 0 && !(out.vertexInputMask & (1u << code))) {
                out.vertexInputMask |= 1u << code;
                known.emplace_back(code, r.id);
            } else {
                unknown.push_back(r.id);
            }
        }
        std::sort(known.begin(), known.end());
        uint32_t location = 0;
        for (auto& [code, id] : known) set_decoration(id, spv::DecorationLocation, location++);
        for (uint32_t id : unknown) set_decoration(id, spv::DecorationLocation, location++);
        if (location > 16) {
            error = "the vertex shader has " + std::to_string(location) + " inputs; at most 16 are supported";
            return false;
        }
    } else if (previous_ && stage_ != kComputeStage) {
        uint32_t next = 0;
        // Unmatched inputs are numbered past the highest previous location. Example: previous
        // outputs at 0, 1 and 2 start new inputs at 3.
        for (const StageInterfaceVariable& v : *previous_) next = std::max(next, v.location + 1);
        for (const spirv_cross::Resource& r : res.stage_inputs) {
            std::string semantic = semanticOf(r.id);
            bool patch = has_decoration(r.id, spv::DecorationPatch);
            auto it = std::find_if(previous_->begin(), previous_->end(), [&](const StageInterfaceVariable& v) {
                return v.semantic == semantic && v.patch == patch;
            });
            uint32_t location = it != previous_->end() ? it->location : next++;
            set_decoration(r.id, spv::DecorationLocation, location);
        }
    }
    // Outputs are recorded for the next stage to match against. Pixel and compute stages have no
    // next stage.
    if (stage_ != kPixelStage && stage_ != kComputeStage) {
        for (const spirv_cross::Resource& r : res.stage_outputs)
            out.outputs.push_back({semanticOf(r.id), get_decoration(r.id, spv::DecorationLocation),
                                   has_decoration(r.id, spv::DecorationPatch)});
    }
    return true;
}

// Direct3D's tessellator lays out its domain with the origin at the upper left, GL's at the lower
// left; the same triangles are clockwise in one and counter-clockwise in the other, so the order
// is flipped on the way.
void Translator::Tessellation(TranslatedShader& out) {
    const spirv_cross::Bitset& modes = get_execution_mode_bitset();
    if (stage_ == kHullStage) {
        TessellationModes& t = out.tessellation;
        if (modes.get(spv::ExecutionModeSpacingEqual)) t.spacing = TessellationModes::Spacing::Equal;
        if (modes.get(spv::ExecutionModeSpacingFractionalEven)) t.spacing = TessellationModes::Spacing::FractionalEven;
        if (modes.get(spv::ExecutionModeSpacingFractionalOdd)) t.spacing = TessellationModes::Spacing::FractionalOdd;
        if (modes.get(spv::ExecutionModeVertexOrderCw)) t.order = TessellationModes::Order::Clockwise;
        if (modes.get(spv::ExecutionModeVertexOrderCcw)) t.order = TessellationModes::Order::CounterClockwise;
        t.points = modes.get(spv::ExecutionModePointMode);
        return;
    }
    if (stage_ != kDomainStage || !hullModes_) return;
    const TessellationModes& t = *hullModes_;
    if (t.spacing != TessellationModes::Spacing::Unset) {
        for (spv::ExecutionMode m : {spv::ExecutionModeSpacingEqual, spv::ExecutionModeSpacingFractionalEven,
                                     spv::ExecutionModeSpacingFractionalOdd})
            unset_execution_mode(m);
        set_execution_mode(t.spacing == TessellationModes::Spacing::Equal            ? spv::ExecutionModeSpacingEqual
                           : t.spacing == TessellationModes::Spacing::FractionalEven ? spv::ExecutionModeSpacingFractionalEven
                                                                                     : spv::ExecutionModeSpacingFractionalOdd);
    }
    if (t.order != TessellationModes::Order::Unset) {
        unset_execution_mode(spv::ExecutionModeVertexOrderCw);
        unset_execution_mode(spv::ExecutionModeVertexOrderCcw);
        set_execution_mode(t.order == TessellationModes::Order::Clockwise ? spv::ExecutionModeVertexOrderCcw
                                                                          : spv::ExecutionModeVertexOrderCw);
    }
    if (t.points) set_execution_mode(spv::ExecutionModePointMode);
}

bool Translator::Run(TranslatedShader& out, std::string& error, const ImageAccess& access) {
    // The comparison relies on ShaderStage values being equal to SPIR-V execution models.
    if (static_cast<int>(get_execution_model()) != static_cast<int>(stage_)) {
        error = std::string("the shader is not a ") + StagePrefix(stage_) + " shader";
        return false;
    }
    out.stage = stage_;
    // Combined samplers are built before the resources are read, so that
    // get_combined_image_samplers is filled for Samplers and for the renaming below. Only active
    // interface variables are reflected and emitted.
    uint32_t dummySampler = build_dummy_sampler_for_combined_images();
    build_combined_image_samplers();
    auto active = get_active_interface_variables();
    spirv_cross::ShaderResources res = get_shader_resources(active);
    set_enabled_interface_variables(std::move(active));

    if (!res.push_constant_buffers.empty() || !res.acceleration_structures.empty() || !res.subpass_inputs.empty()) {
        error = "the shader uses resources that HLSL shader model 5 does not have";
        return false;
    }
    // Runs in this order and stops at the first error. Samplers and Tessellation cannot fail, so
    // they follow.
    if (!ConstantBuffers(res, out, error) || !StorageBuffers(res, out, error) || !Images(res, out, error, access) ||
        !Interface(res, out, error))
        return false;
    Samplers(res, dummySampler, out);
    Tessellation(out);
    // The stable sort keeps declaration order among entries with the same slot.
    auto bySlot = [](const auto& a, const auto& b) { return a.slot < b.slot; };
    std::stable_sort(out.reflection.constantBuffers.begin(), out.reflection.constantBuffers.end(), bySlot);
    std::stable_sort(out.reflection.resources.begin(), out.reflection.resources.end(), bySlot);
    std::stable_sort(out.reflection.samplers.begin(), out.reflection.samplers.end(), bySlot);
    std::stable_sort(out.reflection.unorderedAccess.begin(), out.reflection.unorderedAccess.end(), bySlot);

    // All stages link into one GL program, where equal uniform and block names must agree in type
    // and binding; D3D stages are independent, so every name gets the stage's prefix.
    const std::string prefix = std::string(StagePrefix(stage_)) + "_";
    auto rename = [&](uint32_t id) { set_name(id, prefix + get_name(id)); };
    // Blocks are renamed through their type, which holds the block name in GLSL. Images and
    // combined samplers are renamed through their variables.
    for (const spirv_cross::Resource& r : res.uniform_buffers) rename(r.base_type_id);
    for (const spirv_cross::Resource& r : res.storage_buffers) rename(r.base_type_id);
    for (const spirv_cross::Resource& r : res.storage_images) rename(r.id);
    for (const spirv_cross::Resource& r : res.separate_images) rename(r.id);
    for (const spirv_cross::CombinedImageSampler& c : get_combined_image_samplers()) rename(c.combined_id);

    // Desktop GLSL 450 without Vulkan semantics, with 420pack so that bindings appear in the
    // source. Clip space and Y are not adjusted.
    spirv_cross::CompilerGLSL::Options options;
    options.version = 450;
    options.es = false;
    options.vulkan_semantics = false;
    options.separate_shader_objects = false;
    options.enable_420pack_extension = true;
    options.vertex.fixup_clipspace = false;
    options.vertex.flip_vert_y = false;
    options.vertex.support_nonzero_base_instance = false;  // SV_InstanceID starts at 0 in every draw
    set_common_options(options);
    out.glsl = compile();
    return true;
}

}  // namespace

// Works on a copy of the counters and stores it back only on success, so a failed stage takes no
// units. Exceptions from spirv_cross or the validator become a message, and the shader is cleared
// on any failure.
TranslateOutput TranslateToGlsl(const std::vector<uint32_t>& spirv, ShaderStage stage,
                                const std::vector<StageInterfaceVariable>* previousOutputs,
                                ProgramBindingCounters& counters, const TessellationModes* hullModes) {
    TranslateOutput output;
    ProgramBindingCounters working = counters;
    try {
        // 0x07230203 is the SPIR-V magic number, and a module needs at least its five-word header.
        if (spirv.size() < 5 || spirv[0] != 0x07230203u) {
            output.messages = "error: not a SPIR-V module\n";
            return output;
        }
        std::string malformed;
        if (!WellFormed(spirv, malformed)) {
            output.messages = "error: not a valid SPIR-V module: " + malformed + "\n";
            return output;
        }
        // The scan reads the raw words before the Translator takes its own copy of them.
        ImageAccess access = ScanImageAccess(spirv);
        Translator translator(spirv, stage, previousOutputs, working, hullModes);
        std::string error;
        if (!translator.Run(output.shader, error, access)) {
            output.messages = "error: " + error + "\n";
            output.shader = TranslatedShader{};
            return output;
        }
    } catch (const std::exception& e) {
        output.messages = std::string("error: cannot translate to GLSL: ") + e.what() + "\n";
        output.shader = TranslatedShader{};
        return output;
    }
    counters = working;
    output.ok = true;
    return output;
}

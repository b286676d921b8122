/*
 * Builds vertex input layouts from packed element codes. Create checks each code, fills in default
 * formats, assigns byte offsets within each input slot and sums per-slot strides. It then compiles
 * a dummy vertex shader over the same codes. GL vertex arrays are made lazily, one per set of
 * semantics a shader reads, and kept in a map with a shortcut for the last mask asked for; the
 * destructor deletes all of them.
 */
#include "device/VertexLayout.h"

#include <epoxy/gl.h>

#include <cstdio>

#include "base/Diagnostics.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/ShaderBlobCache.h"
#include "platform/GlslTranslator.h"
#include "platform/VertexSemantics.h"

namespace {

// Holds per-format data, used both for the dummy shader's HLSL type and for the GL attribute
// format. bytes is the element's size inside its slot.
struct ElementFormat {
    uint32_t bytes;
    const char* hlslType;
    GLint components;
    GLenum type;
    bool normalized;
    bool integer;
};

// Indexed by the format bits; entry 0 is no format.
constexpr ElementFormat kFormats[12] = {
    {0, "", 0, 0, false, false},
    {4, "float ", 1, GL_FLOAT, false, false},           // R32_FLOAT
    {8, "float2 ", 2, GL_FLOAT, false, false},          // R32G32_FLOAT
    {12, "float3 ", 3, GL_FLOAT, false, false},         // R32G32B32_FLOAT
    {16, "float4 ", 4, GL_FLOAT, false, false},         // R32G32B32A32_FLOAT
    {4, "float2 ", 2, GL_HALF_FLOAT, false, false},     // R16G16_FLOAT
    {8, "float4 ", 4, GL_HALF_FLOAT, false, false},     // R16G16B16A16_FLOAT
    {4, "float4 ", 4, GL_UNSIGNED_BYTE, true, false},   // R8G8B8A8_UNORM
    {4, "uint4 ", 4, GL_UNSIGNED_BYTE, false, true},    // R8G8B8A8_UINT
    {4, "float2 ", 2, GL_SHORT, true, false},           // R16G16_SNORM
    {8, "float4 ", 4, GL_SHORT, true, false},           // R16G16B16A16_SNORM
    {4, "uint ", 1, GL_UNSIGNED_INT, false, true},      // R32_UINT
};

uint32_t SemanticOf(uint32_t code) { return code & 0x1F; }
uint32_t SlotOf(uint32_t code) { return (code >> 8) & 0x7; }
uint32_t FormatOf(uint32_t code) { return (code >> 16) & 0xF; }
bool PerInstance(uint32_t code) { return (code & VertexElement::kPerInstance) != 0; }

// POSITION 3, NORMAL 3, TANGENT 3, BLENDINDICES 4, BLENDWEIGHT 4, BINORMAL 3, COLOR 7,
// TEXCOORD 2, WORLD0-3 4; WORLD4-7 have none.
uint32_t DefaultFormat(uint32_t semantic) {
    switch (semantic) {
        case 1: case 2: case 3: case 6: return 3;
        case 4: case 5: return 4;
        default: break;
    }
    if (semantic >= 8 && semantic <= 11) return 7;
    if (semantic >= 16 && semantic <= 23) return 2;
    if (semantic >= 24 && semantic <= 27) return 4;
    return 0;
}

std::unique_ptr<VertexLayout> Reject(const char* why, uint32_t code) {
    LogLine("Vertex layout: %s (element code 0x%x)", why, code);
    return nullptr;
}

}  // namespace

std::unique_ptr<VertexLayout> VertexLayout::Create(const uint32_t* codes, bool applyDefaults) {
    std::vector<uint32_t> list;
    for (const uint32_t* c = codes; c && *c; ++c) list.push_back(*c);
    return Create(list, applyDefaults);
}

std::string VertexLayout::DummyShaderText(const std::vector<uint32_t>& codes) {
    std::string text = "void main(\n";
    char line[96];
    for (size_t i = 0; i < codes.size(); ++i) {
        // Inputs are named _0, _1 and so on by position and carry their semantic's name. The
        // 96-byte buffer truncates anything longer.
        std::snprintf(line, sizeof line, "  in %s _%d : %s,\n", kFormats[FormatOf(codes[i])].hlslType,
                      static_cast<int>(i), VertexSemanticName(SemanticOf(codes[i])).c_str());
        text += line;
    }
    text += "  out float4 pos:SV_POSITION\n";
    text += "){ pos=0; }\n";
    return text;
}

std::unique_ptr<VertexLayout> VertexLayout::Create(const std::vector<uint32_t>& input, bool applyDefaults) {
    std::unique_ptr<VertexLayout> layout(new VertexLayout());
    std::vector<uint32_t>& codes = layout->codes_;
    codes = input;
    // slotClass records whether each slot has seen per-vertex (0) or per-instance (1) elements,
    // with -1 for none. running holds the next free byte offset in each slot.
    int slotClass[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t running[8] = {};
    for (uint32_t& code : codes) {
        const uint32_t semantic = SemanticOf(code);
        if (!IsVertexSemanticCode(semantic)) return Reject("invalid semantic", code);
        if (layout->semanticMask_ & (1u << semantic)) return Reject("semantic given twice", code);
        // Defaults apply before validation, so a code without format bits passes only when
        // applyDefaults is set and its semantic has a default.
        if (applyDefaults && FormatOf(code) == 0) code |= VertexElement::Format(DefaultFormat(semantic));
        const uint32_t format = FormatOf(code);
        if (format == 0 || format > 11) return Reject("invalid or missing format", code);
        const uint32_t slot = SlotOf(code);
        const int perInstance = PerInstance(code) ? 1 : 0;
        // GL steps instances per buffer binding, not per element.
        if (slotClass[slot] >= 0 && slotClass[slot] != perInstance)
            return Reject("per-vertex and per-instance elements share an input slot", code);
        slotClass[slot] = perInstance;
        // Offsets follow the order of the codes within each slot. For example, POSITION, NORMAL
        // and TEXCOORD0 in slot 0 with default formats get offsets 0, 12 and 24 and a stride of
        // 32; a per-instance WORLD0 in slot 1 gets offset 0 and a stride of 16.
        layout->offsets_.push_back(running[slot]);
        running[slot] += kFormats[format].bytes;
        layout->semanticMask_ |= 1u << semantic;
    }
    for (int slot = 0; slot < 4; ++slot) layout->strides[slot] = running[slot];

    // The dummy shader proves the codes make a vertex-shader input signature.
    if (!CompileShaderSource(kVertexStage, "vs_4_0", DummyShaderText(codes), "main")) {
        LogText("Vertex layout: the dummy vertex shader does not compile\n");
        return nullptr;
    }
    // Builds the array for a shader that reads every semantic in the layout, which also primes the
    // last-mask shortcut.
    layout->vertexArray = layout->VertexArrayFor(layout->semanticMask_);
    return layout;
}

VertexLayout::~VertexLayout() {
    Adapter* adapter = CurrentAdapter();
    for (auto& [mask, vertexArray] : vertexArrays_) {
        // The draw context is told to forget each array only when an adapter is current. The GL
        // names are deleted either way.
        if (adapter) adapter->GetDrawContext().ForgetVertexArray(vertexArray);
        glDeleteVertexArrays(1, &vertexArray);
    }
}

uint32_t VertexLayout::VertexArrayFor(uint32_t inputMask) const {
    // glCreateVertexArrays never returns the name zero, so a zero lastVertexArray_ means nothing
    // has been looked up yet.
    if (lastVertexArray_ && inputMask == lastMask_) return lastVertexArray_;
    auto it = vertexArrays_.find(inputMask);
    uint32_t vertexArray = it != vertexArrays_.end() ? it->second : CreateVertexArray(inputMask);
    lastMask_ = inputMask;
    lastVertexArray_ = vertexArray;
    return vertexArray;
}

uint32_t VertexLayout::CreateVertexArray(uint32_t inputMask) const {
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    for (size_t i = 0; i < codes_.size(); ++i) {
        const uint32_t code = codes_[i];
        const uint32_t semantic = SemanticOf(code);
        // Elements the shader does not read get no attribute, which is why arrays are cached per
        // input mask.
        if (!(inputMask & (1u << semantic))) continue;  // the shader does not read it
        const GLuint location = VertexInputLocation(inputMask, semantic);
        const ElementFormat& f = kFormats[FormatOf(code)];
        glEnableVertexArrayAttrib(vertexArray, location);
        if (f.integer)
            glVertexArrayAttribIFormat(vertexArray, location, f.components, f.type, offsets_[i]);
        else
            glVertexArrayAttribFormat(vertexArray, location, f.components, f.type, f.normalized, offsets_[i]);
        glVertexArrayAttribBinding(vertexArray, location, SlotOf(code));
        // The divisor belongs to the slot's binding, not to the attribute, which is why Create
        // rejects mixing per-vertex and per-instance elements in one slot.
        glVertexArrayBindingDivisor(vertexArray, SlotOf(code), PerInstance(code) ? 1 : 0);
    }
    vertexArrays_.emplace(inputMask, vertexArray);
    return vertexArray;
}

#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/MeshBuffers.h"

// Vertex element codes: bits 0-4 semantic (see platform/VertexSemantics.h), bits 8-10 input slot,
// bits 16-19 format (1-11), bit 20 per-instance data.
namespace VertexElement {
constexpr uint32_t kPosition = 1, kNormal = 2, kTangent = 3, kBlendIndices = 4, kBlendWeight = 5, kBinormal = 6;
constexpr uint32_t Color(uint32_t index) { return 8 + index; }
constexpr uint32_t TexCoord(uint32_t index) { return 16 + index; }
constexpr uint32_t World(uint32_t index) { return 24 + index; }
constexpr uint32_t Slot(uint32_t slot) { return slot << 8; }
constexpr uint32_t Format(uint32_t format) { return format << 16; }
constexpr uint32_t kPerInstance = 1u << 20;
constexpr uint32_t kFloat1 = Format(1), kFloat2 = Format(2), kFloat3 = Format(3), kFloat4 = Format(4),
                   kHalf2 = Format(5), kHalf4 = Format(6), kUnorm8x4 = Format(7), kUint8x4 = Format(8),
                   kSnorm16x2 = Format(9), kSnorm16x4 = Format(10), kUint1 = Format(11);
}  // namespace VertexElement

// A vertex input layout built from element codes: per-slot strides, and GL vertex arrays whose
// attribute locations follow the semantics each vertex shader reads.
class VertexLayout : public VertexInput {
public:
    // Null, with the reason logged, when a code is invalid or the layout's dummy vertex shader does
    // not compile. The list ends at the first 0 code; with applyDefaults, codes without format bits
    // take their semantic's default format.
    static std::unique_ptr<VertexLayout> Create(const uint32_t* codes, bool applyDefaults);
    static std::unique_ptr<VertexLayout> Create(const std::vector<uint32_t>& codes, bool applyDefaults);

    // The vertex shader compiled to validate a layout: "void main(\n  in float3  _0 : POSITION,\n ..."
    // Codes must carry valid formats.
    static std::string DummyShaderText(const std::vector<uint32_t>& codes);

    ~VertexLayout() override;
    VertexLayout(const VertexLayout&) = delete;
    VertexLayout& operator=(const VertexLayout&) = delete;

    const std::vector<uint32_t>& Codes() const { return codes_; }
    uint32_t Stride(uint32_t slot) const { return slot < 4 ? strides[slot] : 0; }
    uint32_t SemanticMask() const { return semanticMask_; }
    uint32_t VertexArrayFor(uint32_t inputMask) const override;

private:
    VertexLayout() = default;
    uint32_t CreateVertexArray(uint32_t inputMask) const;

    std::vector<uint32_t> codes_;
    std::vector<uint32_t> offsets_;
    uint32_t semanticMask_ = 0;
    mutable std::map<uint32_t, uint32_t> vertexArrays_;  // input mask -> GL vertex array
    mutable uint32_t lastMask_ = 0;
    mutable uint32_t lastVertexArray_ = 0;
};

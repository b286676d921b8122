// Vertex layouts from element codes, and drawing HLSL programs through them.
#include "DeviceFixture.h"
#include "device/ShaderBlobCache.h"
#include "device/ShaderLoader.h"
#include "device/VertexLayout.h"

namespace {

using namespace VertexElement;

class VertexLayouts : public DeviceTest {};

TEST_F(VertexLayouts, DummyShaderTextIsExact) {
    // With defaulting on, codes without a format get one. The text shows float3 for POSITION,
    // float2 for TEXCOORD0 and float4 for COLOR0. Slot and per-instance bits leave the text
    // unchanged.
    auto layout = VertexLayout::Create({kPosition, kNormal | kFloat3, TexCoord(0), Color(0) | Slot(1) | kPerInstance},
                                       true);
    ASSERT_TRUE(layout);
    // Each code gives one input named _ plus its index, typed and tagged with its semantic,
    // followed by a clip-space position output.
    EXPECT_EQ(VertexLayout::DummyShaderText(layout->Codes()),
              "void main(\n"
              "  in float3  _0 : POSITION,\n"
              "  in float3  _1 : NORMAL,\n"
              "  in float2  _2 : TEXCOORD0,\n"
              "  in float4  _3 : COLOR0,\n"
              "  out float4 pos:SV_POSITION\n"
              "){ pos=0; }\n");
    // Eleven or more elements number themselves with two digits.
    std::vector<uint32_t> many;
    // Twelve elements, numbered 0 to 11, so the last, COLOR3 as uint8x4, is written as uint4 named
    // _11.
    for (uint32_t i = 0; i < 8; ++i) many.push_back(TexCoord(i) | kFloat2);
    for (uint32_t i = 0; i < 4; ++i) many.push_back(Color(i) | kUint8x4);
    const std::string text = VertexLayout::DummyShaderText(many);
    EXPECT_NE(text.find("  in uint4  _11 : COLOR3,\n"), std::string::npos);
    // Without defaulting every code must carry a format, and all of these do.
    EXPECT_TRUE(VertexLayout::Create(many, false));
}

TEST_F(VertexLayouts, StridesOfTheStandardListsAndInstanceStreams) {
    struct Case {
        std::vector<uint32_t> codes;
        uint32_t stride0;
    };
    // Slot 0's stride is the sum of its elements: for example 12 + 12 + 8 = 32 for position,
    // normal and texcoord. The last case is half4 8, blend indices 16, snorm16x4 8 and snorm16x2
    // 4, which is 36.
    const Case cases[] = {
        {{kPosition, kNormal, kTangent, TexCoord(0), Color(0) | kFloat4}, 60},
        {{kPosition, kNormal, kTangent, TexCoord(0)}, 44},
        {{kPosition, kNormal, TexCoord(0)}, 32},
        {{kPosition, kNormal}, 24},
        {{kPosition}, 12},
        {{kPosition, Color(0)}, 16},
        {{kPosition | kHalf4, kBlendIndices, kBlendWeight | kSnorm16x4, kBinormal | kSnorm16x2}, 8 + 16 + 8 + 4},
    };
    for (const Case& c : cases) {
        auto layout = VertexLayout::Create(c.codes, true);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->Stride(0), c.stride0);
        // Nothing uses slot 1, so its stride is zero.
        EXPECT_EQ(layout->Stride(1), 0u);
    }
    // Four WORLD rows default to 16 bytes each and WORLD4 is given 4 bytes explicitly, for 68 in
    // slot 1.
    auto instanced = VertexLayout::Create(
        {kPosition, World(0) | Slot(1) | kPerInstance, World(1) | Slot(1) | kPerInstance,
         World(2) | Slot(1) | kPerInstance, World(3) | Slot(1) | kPerInstance, World(4) | Slot(1) | kPerInstance | kUint1},
        true);
    ASSERT_TRUE(instanced);
    EXPECT_EQ(instanced->Stride(0), 12u);
    EXPECT_EQ(instanced->Stride(1), 68u);
    // The terminated-array form stops at the first zero.
    const uint32_t terminated[] = {kPosition, kNormal, 0, kTangent};
    // kTangent after the zero is never read.
    EXPECT_EQ(VertexLayout::Create(terminated, true)->Codes().size(), 2u);
}

TEST_F(VertexLayouts, InvalidCodesAreRejected) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(VertexLayout::Create({7 | kFloat3}, true));                 // semantic 7
    EXPECT_FALSE(VertexLayout::Create({13 | kFloat3}, true));                // semantic 13
    EXPECT_FALSE(VertexLayout::Create({kPosition}, false));                  // no format, no defaulting
    // WORLD4 has no default format and is given none.
    EXPECT_FALSE(VertexLayout::Create({World(4) | Slot(1)}, true));          // WORLD4 has no default
    EXPECT_FALSE(VertexLayout::Create({kPosition | Format(12)}, false));     // format 12
    EXPECT_FALSE(VertexLayout::Create({kPosition, kPosition}, true));        // twice
    // A slot must hold elements of a single step class: either all per-vertex or all per-instance.
    EXPECT_FALSE(VertexLayout::Create({kPosition, Color(0) | kPerInstance}, true));  // mixed classes in slot 0
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Only the invalid-semantic message is checked, though every case here fails.
    EXPECT_NE(log.find("Vertex layout: invalid semantic"), std::string::npos);
}

TEST_F(VertexLayouts, InstancedDrawReadsPerInstanceMatricesAndColours) {
    ShaderProgram program;
    const std::string path = std::string(QUOLM_SOURCE_DIR) + "/tests/data/shaders/hlsl/instanced.hlsl";
    ShaderEntryPoints entries;
    entries.vertex = "mainVS";
    entries.pixel = "mainPS";
    ASSERT_TRUE(BuildProgramFromSource(path, entries, program, false, true)) << LastCompileError();
    // The shader reads COLOR0 and POSITION before the WORLD rows in its declaration; locations
    // come from the semantics, not the order.
    EXPECT_EQ(program.vertexInputMask, (1u << kPosition) | (1u << Color(0)) | (0xFu << World(0)));

    // The layout lists codes in an order that differs from both the semantic order and the
    // shader's order. POSITION is narrowed to float2 to match the 2D quad.
    auto layout = VertexLayout::Create({World(0) | Slot(1) | kPerInstance, World(1) | Slot(1) | kPerInstance,
                                        World(2) | Slot(1) | kPerInstance, World(3) | Slot(1) | kPerInstance,
                                        Color(0) | Slot(1) | kPerInstance, kPosition | kFloat2 | Slot(0)},
                                       true);
    ASSERT_TRUE(layout);
    // Four float4 rows of 64 bytes plus a 4-byte colour give 68, the size of Instance.
    ASSERT_EQ(layout->Stride(1), 68u);

    // A quad over the left half of the target, clockwise as Direct3D draws front faces.
    const float quad[] = {-1, 1, 0, 1, -1, -1, 0, 1, 0, -1, -1, -1};
    struct Instance {
        float world[16];
        uint8_t color[4];
    } instances[2] = {
        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {255, 0, 0, 255}},
        // Row-vector translation by +1 in x, transposed for the shader.
        {{1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 255, 0, 255}},
    };
    // Ties the struct layout to the slot 1 stride: no padding between the matrix and the colour.
    static_assert(sizeof(Instance) == 68);
    // The quad buffer gives its size as sizeof quad / 4 with 32-bit elements. The instance buffer
    // gives its byte size with 8-bit elements.
    ResourceDesc vb = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kUsageDefault, 0, sizeof quad / 4);
    vb.elementBits = 32;
    GpuResource vertexBuffer(&adapter(), vb, quad);
    ResourceDesc ib = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kUsageDefault, 0, sizeof instances);
    ib.elementBits = 8;
    GpuResource instanceBuffer(&adapter(), ib, instances);

    MeshBuffers mesh;
    mesh.vertexBuffers[0] = &vertexBuffer;
    mesh.vertexBuffers[1] = &instanceBuffer;
    mesh.layout = layout.get();
    mesh.flags = MeshBuffers::kTriangleList << MeshBuffers::kTopologyShift;
    mesh.vertexCount = 6;
    DrawItem item{2, DrawItem::kInstanced, &program, &mesh, nullptr};
    // On the 8x8 target, pixel (1,1) lies in the left half drawn by the red instance. Pixel (6,6)
    // lies in the right half, where the second instance is shifted.
    auto target = Texture(0x10204, 8, 8);
    TargetSet set = Targets(target.get());
    // The target is cleared first, so any pixel the draw misses fails the colour check.
    set.clearFlags = TargetSet::kClearColor;
    draw().BindTargets(set);
    draw().Draw(item);
    draw().UnbindTargets();
    std::vector<uint8_t> pixels = ReadBack(*target);
    EXPECT_EQ(Pixel(pixels, 8, 1, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(pixels, 8, 6, 6), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    // The same layout with a program reading only POSITION uses another vertex array.
    EXPECT_NE(layout->VertexArrayFor(1u << kPosition), layout->VertexArrayFor(program.vertexInputMask));
}

}  // namespace

namespace {

TEST_F(VertexLayouts, AdapterHasTheSixStandardLayouts) {
    // The six standard layouts' strides, in order, match the first six lists of the stride table
    // above.
    const uint32_t strides[Adapter::kStandardLayoutCount] = {60, 44, 32, 24, 12, 16};
    for (int i = 0; i < Adapter::kStandardLayoutCount; ++i) {
        ASSERT_NE(adapter().StandardLayout(i), nullptr);
        EXPECT_EQ(adapter().StandardLayout(i)->Stride(0), strides[i]) << i;
    }
}

}  // namespace

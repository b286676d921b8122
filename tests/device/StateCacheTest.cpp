/*
 * Checks the adapter's caches of render state and sampler objects, which return one object for
 * each distinct description, reserved fields included. It also checks how blend codes turn into GL
 * blend targets, the default render state and sampler descriptions, and the sampler filter table.
 * All objects are fetched through the adapter that the DeviceTest fixture provides.
 */
#include "DeviceFixture.h"

#include "device/RenderState.h"
#include "device/Sampler.h"

using StateCache = DeviceTest;

TEST_F(StateCache, EqualDescriptionsShareOneObjectAndReservedBytesCount) {
    RenderStateDesc a{};
    a.flags = RenderStateDesc::kDepthTest;
    a.depthFunc = Compare::Less;
    RenderStateDesc b = a;
    const RenderState* first = adapter().GetRenderState(a);
    EXPECT_EQ(adapter().GetRenderState(b), first);
    // A reserved byte is part of the cache key: changing it yields a new object and one more
    // cached state.
    b.reserved0[3] = 1;
    const size_t before = adapter().RenderStateCount();
    const RenderState* second = adapter().GetRenderState(b);
    EXPECT_NE(second, first);
    EXPECT_EQ(adapter().RenderStateCount(), before + 1);

    SamplerDesc s = DefaultSamplerDesc(SamplerFilter::Linear | SamplerAddress::Pack(1, 1, 1));
    const Sampler* sampler = adapter().GetSampler(s);
    EXPECT_EQ(adapter().GetSampler(DefaultSamplerDesc(SamplerFilter::Linear | SamplerAddress::Pack(1, 1, 1))), sampler);
    // Samplers follow the same rule: a changed reserved field gives a different object.
    s.reserved = 7;
    EXPECT_NE(adapter().GetSampler(s), sampler);
}

TEST_F(StateCache, BlendCodeDefaultsFillTheMissingHalf) {
    RenderStateDesc desc{};
    // When only the alpha half is coded, the colour half falls back to ONE, ZERO and ADD; when
    // only the colour half is coded, alpha gets ONE for both source and destination.
    desc.alphaBlend[0] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
    const GlBlendTarget& onlyAlpha = adapter().GetRenderState(desc)->Gl().targets[0];
    EXPECT_TRUE(onlyAlpha.enable);
    EXPECT_EQ(onlyAlpha.sourceColor, 1u);  // GL_ONE
    EXPECT_EQ(onlyAlpha.destColor, 0u);    // GL_ZERO
    EXPECT_EQ(onlyAlpha.opColor, 0x8006u); // GL_FUNC_ADD

    RenderStateDesc reverse{};
    reverse.colorBlend[0] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
    const GlBlendTarget& onlyColor = adapter().GetRenderState(reverse)->Gl().targets[0];
    EXPECT_EQ(onlyColor.sourceAlpha, 1u);
    EXPECT_EQ(onlyColor.destAlpha, 1u);

    RenderStateDesc off{};
    off.writeDisable[0] = 0x8;  // alpha not written
    const GlRenderState& gl = adapter().GetRenderState(off)->Gl();
    for (const GlBlendTarget& t : gl.targets) {
        EXPECT_FALSE(t.enable);
        EXPECT_EQ(t.writeMask, 0x7);  // without independent blending target 0 applies to all
    }
}

TEST_F(StateCache, DefaultsMatchTheAdaptersDescription) {
    RenderStateDesc desc = DefaultRenderStateDesc();
    EXPECT_EQ(desc.flags, 0x13u);
    EXPECT_EQ(desc.depthFunc, 4u);
    EXPECT_EQ(desc.stencilReadMask, 0xFF);
    EXPECT_EQ(desc.frontStencil[3], 1);
    EXPECT_EQ(desc.backStencil[3], 1);
    const GlRenderState& gl = adapter().DefaultRenderState().Gl();
    EXPECT_TRUE(gl.depthTest && gl.depthWrite && gl.cull);
    EXPECT_FALSE(gl.stencil);

    SamplerDesc s = DefaultSamplerDesc(5);
    EXPECT_EQ(s.minLod, -1.0e-37f);
    EXPECT_EQ(s.maxLod, 1.0e37f);
    EXPECT_EQ(s.maxAnisotropy, 8u);
    EXPECT_EQ(s.comparison, 1u);
    EXPECT_EQ(ImageSamplerDesc().packed, 0u);
}

TEST(SamplerFilterTable, IndexMapsToDirect3DFilterValues) {
    const uint32_t expected[8] = {0x00, 0x10, 0x04, 0x14, 0x01, 0x11, 0x05, 0x15};
    // Indices 0 to 7 map through the table, 8 to 15 all give 0x55, 16 to 23 give the table values
    // with 0x80 set, and 24 to 31 all give 0xD5.
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(Sampler::FilterValue(i), expected[i]);
        EXPECT_EQ(Sampler::FilterValue(8 + i), 0x55u);
        EXPECT_EQ(Sampler::FilterValue(16 + i), expected[i] | 0x80);
        EXPECT_EQ(Sampler::FilterValue(24 + i), 0xD5u);
    }
}

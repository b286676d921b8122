// CPU cost of a DrawItem draw whose state did not change since the previous draw, next to the
// same draw issued as a bare GL call with everything already bound.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "device/DisplaySettings.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GlslProgram.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "platform/GraphicsContext.h"

namespace {

// Holds every object the draw uses. GetScene allocates it with new and never deletes it, so the
// resources stay valid until the process exits.
struct Scene {
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<GlslProgram> program;
    std::unique_ptr<GpuResource> vertices, indices, constants, target, texture;
    std::unique_ptr<AttributeVertexInput> layout;
    MeshBuffers mesh;
    DrawItem item;
    TargetSet targets;
};

Scene& GetScene() {
    // Built on first use, and shared by all three benchmarks. If the context or program cannot be
    // made, the process prints the error and exits.
    static Scene* scene = [] {
        auto* s = new Scene;
        std::string error;
        s->context = CreateHeadlessContext(error);
        if (!s->context) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        DisplaySettings settings;
        settings.width = 16;
        settings.height = 16;
        SetCurrentScreen(std::make_unique<Screen>(*s->context, settings));
        Adapter& adapter = CurrentScreen()->GetAdapter();
        // The vertex shader places 2D positions at fixed depth. The fragment shader multiplies the
        // uniform colour by texel (0, 0) of the texture at binding 0.
        s->program = BuildGlslProgram(R"(#version 450
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.5, 1.0); })",
                                      R"(#version 450
layout(std140, binding = 0) uniform Params { vec4 gColor; };
layout(binding = 0) uniform sampler2D gTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = gColor * texelFetch(gTexture, ivec2(0), 0); })",
                                      error);
        if (!s->program) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        // A tiny triangle covering one pixel keeps rasterisation out of the measurement.
        const float positions[] = {-1, 1, -0.9f, 1, -1, 0.9f};
        const uint16_t indexData[] = {0, 1, 2};
        // Buffer sizes match the uploaded arrays: six 32-bit floats of positions, three 16-bit
        // indices and 16 bytes holding four float colour components.
        ResourceDesc vb = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kUsageImmutable, 0, 6);
        vb.elementBits = 32;
        s->vertices = std::make_unique<GpuResource>(&adapter, vb, positions);
        ResourceDesc ib = MakeResourceDesc(ResourceDesc::kIndexBuffer | ResourceDesc::kUsageImmutable, 0, 3);
        ib.elementBits = 16;
        s->indices = std::make_unique<GpuResource>(&adapter, ib, indexData);
        const float color[4] = {1, 1, 1, 1};
        ResourceDesc cb = MakeResourceDesc(ResourceDesc::kConstantBuffer | ResourceDesc::kUsageImmutable, 0, 16);
        cb.elementBits = 8;
        s->constants = std::make_unique<GpuResource>(&adapter, cb, color);
        // Binds the constant buffer to slot 0 for the pixel stage only, matching the shader's
        // binding = 0 block.
        s->program->constantBuffers[0] = {s->constants->GlName(), 1u << kPixelStage};
        ResourceDesc td = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                               ResourceDesc::kRenderTarget, 0x10204, 16, 16);
        s->texture = std::make_unique<GpuResource>(&adapter, td);
        // The render target is a separate resource from the sampled texture, built from the same
        // description.
        s->target = std::make_unique<GpuResource>(&adapter, td);
        s->program->SetShaderResource(kPixelStage, 0, s->texture.get(), ImageSamplerDesc());
        s->program->textureUnits.push_back({kPixelStage, 0, 0, 0});
        s->layout = std::make_unique<AttributeVertexInput>(std::initializer_list<FloatAttribute>{{0, 0, 2, 0}});
        s->mesh.indexBuffer = s->indices.get();
        s->mesh.vertexBuffers[0] = s->vertices.get();
        s->mesh.layout = s->layout.get();
        // The flags select 16-bit indices and a triangle list, with the topology stored shifted
        // into place.
        s->mesh.flags = MeshBuffers::kIndex16 | (MeshBuffers::kTriangleList << MeshBuffers::kTopologyShift);
        s->mesh.indexCount = 3;
        s->item.program = s->program.get();
        s->item.mesh = &s->mesh;
        s->targets.colorTargets[0] = s->target.get();
        // The target region covers the whole 16 x 16 texture.
        s->targets.right = s->targets.bottom = 16;
        return s;
    }();
    return *scene;
}

void BM_DrawItemUnchangedState(benchmark::State& state) {
    Scene& s = GetScene();
    DrawContext& draw = CurrentScreen()->GetAdapter().GetDrawContext();
    draw.BindTargets(s.targets);
    // One draw before timing binds every piece of state, so each timed Draw finds nothing changed.
    draw.Draw(s.item);
    int n = 0;
    for (auto _ : state) {
        draw.Draw(s.item);
        // Every 4096 draws the loop waits for the GPU, so queued commands cannot pile up over the
        // run. The glFinish after the loop drains what remains.
        if (++n % 4096 == 0) glFinish();
    }
    glFinish();
    // One item per draw call, so the report gives draws per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawItemUnchangedState);

void BM_RawGlDraw(benchmark::State& state) {
    Scene& s = GetScene();
    DrawContext& draw = CurrentScreen()->GetAdapter().GetDrawContext();
    draw.BindTargets(s.targets);
    draw.Draw(s.item);  // leaves the identical state bound
    int n = 0;
    for (auto _ : state) {
        // The same call the item makes: three 16-bit indices, triangle list, base vertex 0, with
        // the buffers and program left bound by the setup draw.
        glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 0);
        if (++n % 4096 == 0) glFinish();
    }
    glFinish();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawGlDraw);

// Two materials alternating: every draw changes program state and texture.
void BM_DrawItemAlternatingState(benchmark::State& state) {
    Scene& s = GetScene();
    DrawContext& draw = CurrentScreen()->GetAdapter().GetDrawContext();
    RenderStateDesc additive = DefaultRenderStateDesc();
    additive.colorBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Add);
    // Index 0 is the program's unset render state and index 1 adds colours with one-one blending.
    const RenderState* states[2] = {nullptr, CurrentScreen()->GetAdapter().GetRenderState(additive)};
    draw.BindTargets(s.targets);
    int n = 0;
    for (auto _ : state) {
        // n starts at 0, so draws alternate between the unset state and additive blending,
        // beginning with the unset one.
        s.program->renderState = states[n & 1];
        draw.Draw(s.item);
        if (++n % 4096 == 0) glFinish();
    }
    // Restoring the unset state leaves the shared program as the other benchmarks expect it.
    s.program->renderState = nullptr;
    glFinish();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawItemAlternatingState);

}  // namespace

BENCHMARK_MAIN();

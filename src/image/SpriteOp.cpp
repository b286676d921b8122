/*
 * Registers the "Sprite" operator and its shader, and draws one alpha-blended textured quad over
 * the image the input chain leaves current. World and Projection map the unit quad onto region
 * pixels from the position, scale and pivot inputs. Evaluate uploads that matrix with the color,
 * glitch and time constants and draws into the current image. The program is loaded on the first
 * evaluation and the quad is built on the first draw; both are kept afterwards.
 */
#include "image/SpriteOp.h"

#include "deferred/DeferredResources.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "image/ImagePass.h"
#include "deferred/MeshBuilder.h"

namespace {
const OperatorRegistration<SpriteOp> kRegistration("Sprite");
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kManifest("data/shaders/sprite.hlsl", kEntries);

// The color input takes four sources (4 to 7), so the scales start at 8.
enum SpriteInput { kImageIn = 0, kTexture, kPositionX, kPositionY, kColor, kScaleX = kColor + 4, kScaleY, kPivot,
                   kGlitch, kShaderPath };

// Depth always passes and color blends by source alpha. Alpha accumulates as src + dst x (1 -
// src), so 0.5 over 0.5 gives 0.75.
RenderStateDesc SpriteState() {
    RenderStateDesc desc{};
    desc.depthFunc = Compare::Always;
    desc.colorBlend[0] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
    desc.alphaBlend[0] = Blend::Code(Blend::One, Blend::InvSrcAlpha, Blend::Add);
    return desc;
}
}  // namespace

SpriteOp::SpriteOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddImageInput("Texture");
    AddFloatInput("Position.X", 0.0f);
    AddFloatInput("Position.Y", 0.0f);
    AddColorInput("Color", 1.0f, 1.0f, 1.0f, 1.0f);
    AddFloatInput("Scale.X", 1.0f);
    AddFloatInput("Scale.Y", 1.0f);
    AddFloatInput("Pivot", 0.0f, PropertyFlags::Choice);
    AddChoices({"Center", "Left", "Right", "Bottom", "BottomLeft", "BottomRight", "Top", "TopLeft", "TopRight"});
    AddFloatInput("Glitch", 0.0f);
    AddTextInput("Shader path", "data/shaders/sprite.hlsl", PropertyFlags::ShaderPath);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<SpriteFunction>());
    FinishDeclaration();
}

Matrix4 SpriteOp::World(float px, float py, float sx, float sy, int pivot, float tw, float th, float rw, float rh) {
    // Pivot offsets in texture pixels: the texel that lands on the position.
    static const float kPivot[9][2] = {{0.5f, 0.5f}, {1, 0.5f}, {0, 0.5f}, {0.5f, 0}, {1, 0},
                                       {0, 0},       {0.5f, 1}, {1, 1},    {0, 1}};
    // An out-of-range pivot falls back to the center.
    const int p = pivot >= 0 && pivot < 9 ? pivot : 0;
    const float ox = kPivot[p][0] * tw, oy = kPivot[p][1] * th;
    // Scale 1 gives the texture its own pixel size in a 1080-high region. Example: 1920x1080
    // region, 256x128 texture, position (0, 0), scale 1, center pivot gives k = m = 1. The quad is
    // then 256x128, placed at (960 - 128, 540 - 64) = (832, 476), and spans 832..1088 across and
    // 476..604 down.
    const float k = rh > 0.0f ? rh * sx / 1080.0f : 0.0f;
    const float m = rh / 1080.0f * sy;
    return Matrix4::Scaling({k * tw, m * th, 1.0f}) *
           Matrix4::Translation({(px + 1.0f) * rw / 2.0f - k * ox, (py + 1.0f) * rh / 2.0f - m * oy, 0.0f});
}

Matrix4 SpriteOp::Projection(float rw, float rh) {
    // Top 0, bottom rh: y counts down like the region's pixels.
    return Matrix4::OrthoOffCenter(0.0f, rw, rh, 0.0f, -100.0f, 100.0f);
}

SpriteOp::SpriteFunction::SpriteFunction() = default;
SpriteOp::SpriteFunction::~SpriteFunction() = default;

void SpriteOp::SpriteFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    auto in = [&](int i) { return EvaluateFloat(*sources[size_t(i)], time, ctx); };
    // The shader path is read on this first evaluation only. The blend state is attached only if
    // the load succeeded and an adapter exists.
    if (first_) {
        first_ = false;
        if (LoadProgramByPath(EvaluateText(*sources[kShaderPath], time, ctx), kEntries, program_))
            if (Adapter* adapter = CurrentAdapter()) program_->renderState = adapter->GetRenderState(SpriteState());
    }
    // Evaluated before any early return, so a transparent or undrawable sprite still leaves the
    // input image current.
    sources[kImageIn]->Evaluate(time, ctx);
    float color[4];
    for (int c = 0; c < 4; ++c) color[c] = in(kColor + c);
    // The negated test also rejects a NaN alpha, and it skips evaluating the texture source when
    // alpha is 0 or below.
    if (!(color[3] > 0.0f)) return;
    GpuResource* texture = EvaluateImage(*sources[kTexture], time, ctx);
    const float px = in(kPositionX), py = in(kPositionY), sx = in(kScaleX), sy = in(kScaleY);
    if (!(color[3] > 1e-6f)) return;
    DeferredResources* deferred = GetDeferredResources(ctx);
    if (!program_ || !deferred) return;
    if (!texture) texture = &deferred->pass.WhiteTexture();
    program_->SetShaderResource(kPixelStage, 0, texture, LinearClampSamplerDesc());

    const float rw = float(ctx.region.width), rh = float(ctx.region.height);
    const int pivot = AsInt(in(kPivot));
    const Matrix4 screen = (World(px, py, sx, sy, pivot, float(texture->Width()), float(texture->Height()), rw, rh) *
                            Projection(rw, rh))
                               .Transposed();
    const float glitch = in(kGlitch);
    if (ConstantBuffer* cb = program_->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gScreen", screen.m);
        cb->Set("gColor", color);
        cb->Set("gGlitch", glitch);
        cb->Set("gTime", time);
        cb->End();
    }
    GpuResource* target = ctx.currentImage;
    // A texture that is also the target is never drawn onto itself. The constants above are set
    // even when this returns.
    if (!target || ctx.loading || texture == target) return;
    const Region region = ClampRegion(ctx.region, *target);
    if (region.width <= 0 || region.height <= 0 || !program_->Linked()) return;
    // Built once as a 0..1 quad, so World's scaling alone sets its pixel size. If packing fails,
    // nothing is drawn and the build is retried on the next evaluation.
    if (!quad_) {
        MeshBuilder builder;
        builder.AddQuad({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        quad_ = builder.Pack(deferred->adapter, MeshVertexFormat::Basic);
        if (!quad_) return;
    }
    DrawContext& draw = deferred->adapter.GetDrawContext();
    TargetSet set;
    set.colorTargets[0] = target;
    set.left = region.x;
    set.top = region.y;
    set.right = region.Right();
    set.bottom = region.Bottom();
    draw.BindTargets(set);
    DrawItem item;
    item.program = program_.get();
    item.mesh = &quad_->Buffers();
    draw.Draw(item);
    program_->SetShaderResource(kPixelStage, 0, nullptr);
    draw.UnbindTargets();
}

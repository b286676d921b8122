/*
 * ForwardOp draws its scene input straight into the image produced by its image input. Evaluate
 * loads the shader again whenever the path changes, falling back to the default when the path is
 * empty, and keeps two copies: one that tests and writes depth and one that does neither. It
 * evaluates the image first, then points the targets, program and region at that image and
 * evaluates the scene. Afterwards it restores the saved context fields and leaves the image as the
 * current image. If the image, the program, the G-buffer or a needed depth target is missing, the
 * scene is skipped and the image passes through unchanged.
 */
#include "image/ForwardOp.h"

#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "graph/Property.h"
#include "graph/RenderContext.h"
#include "image/ImagePass.h"
#include "base/Diagnostics.h"

namespace {
const OperatorRegistration<ForwardOp> kForward("Forward");

// Input positions, in the order the constructor declares them.
enum ForwardInput { kImageIn, kSceneIn, kShader, kDepth };

const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const char* const kDefaultShader = "data/shaders/forward.hlsl";
const ShaderProgramRegistrar kForwardManifest(kDefaultShader, kEntries);

// Surfaces blend over the image by their alpha; the image's own alpha is kept.
RenderStateDesc ForwardStateDesc(bool depth) {
    // Back faces are culled. LessEqual takes effect only when the depth flags are set.
    RenderStateDesc desc{};
    desc.flags = RenderStateDesc::kCullBack;
    if (depth) desc.flags |= RenderStateDesc::kDepthTest | RenderStateDesc::kDepthWrite;
    desc.depthFunc = Compare::LessEqual;
    desc.colorBlend[0] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
    // The Zero/One alpha blend leaves the image's alpha as it was.
    desc.alphaBlend[0] = Blend::Code(Blend::Zero, Blend::One, Blend::Add);
    return desc;
}
}  // namespace

ForwardOp::ForwardOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddSceneInput("SceneIn");
    AddTextInput("Shader", "", PropertyFlags::ShaderPath);
    AddFloatInput("Depth", 1.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<ForwardFunction>());
    FinishDeclaration();
}

ForwardOp::ForwardFunction::ForwardFunction() = default;
ForwardOp::ForwardFunction::~ForwardFunction() = default;

void ForwardOp::ForwardFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    std::string path = EvaluateText(*sources[kShader], time, ctx);
    if (path.empty()) path = kDefaultShader;
    Adapter* adapter = CurrentAdapter();
    if (!loaded_ || path != path_) {
        // loaded_ is set even when loading fails, so a failing path is not tried again until the
        // path changes.
        loaded_ = true;
        path_ = path;
        depthProgram_.reset();
        flatProgram_.reset();
        // Two copies of the program so each keeps its own render state.
        if (adapter && LoadProgramByPath(path, kEntries, depthProgram_) && depthProgram_->Linked() &&
            LoadProgramByPath(path, kEntries, flatProgram_) && flatProgram_->Linked()) {
            depthProgram_->renderState = adapter->GetRenderState(ForwardStateDesc(true));
            flatProgram_->renderState = adapter->GetRenderState(ForwardStateDesc(false));
            // A missing instanced variant is only logged; both programs are still used.
            if (!LoadInstancedVariantByPath(path, kEntries, *depthProgram_) ||
                !LoadInstancedVariantByPath(path, kEntries, *flatProgram_))
                LogLine("Forward: shader \"%s\" has no instanced variant; instanced meshes draw with it "
                        "as it is",
                        path.c_str());
        } else {
            // Both programs are reset because one of them may have loaded before the other failed.
            depthProgram_.reset();
            flatProgram_.reset();
            LogLine("Forward: shader \"%s\" did not load; the image passes through", path.c_str());
        }
    }

    // Everything the scene may change on the way down, restored on the way out.
    const CameraBlock savedCamera = ctx.camera;
    const Matrix4 savedWorld = ctx.worldTransform, savedPreviousWorld = ctx.previousWorldTransform;
    const TargetSet savedTargets = ctx.targets;
    ShaderProgram* savedProgram = ctx.currentProgram;
    const Region savedRegion = ctx.region;

    // The image input is evaluated before the scene, and the current image it leaves behind
    // becomes the draw target.
    sources[kImageIn]->Evaluate(time, ctx);
    GpuResource* image = ctx.currentImage;
    const bool depth = AsBool(EvaluateFloat(*sources[kDepth], time, ctx));
    ShaderProgram* program = depth ? depthProgram_.get() : flatProgram_.get();
    // Drawing needs a G-buffer, and also a depth target whenever the Depth input selects depth
    // testing.
    if (image && program && ctx.gbuffer && (!depth || ctx.depthTarget)) {
        // The region is clamped to the image, and an empty result skips the scene altogether.
        const Region region = ClampRegion(ctx.region, *image);
        TargetSet targets;
        targets.colorTargets[0] = image;
        targets.depthTarget = depth ? ctx.depthTarget : nullptr;
        targets.left = region.x;
        targets.top = region.y;
        targets.right = region.Right();
        targets.bottom = region.Bottom();
        ctx.targets = targets;
        ctx.currentProgram = program;
        ctx.region = region;
        if (region.width > 0 && region.height > 0) sources[kSceneIn]->Evaluate(time, ctx);
    }

    ctx.camera = savedCamera;
    ctx.worldTransform = savedWorld;
    ctx.previousWorldTransform = savedPreviousWorld;
    ctx.targets = savedTargets;
    ctx.currentProgram = savedProgram;
    ctx.region = savedRegion;
    // The image becomes the current image again even if the scene changed ctx.currentImage.
    ctx.currentImage = image;
}

/*
 * Provides two graph operators that replay depth recordings as images. Each Function owns a
 * DepthRecording that is loaded once, on its first Evaluate, and a dynamic texture that Upload
 * refills only when the Frame input differs from the frame last uploaded. XEDDepth copies 16-bit
 * frames into an R16 texture, passes FarPlane and NearPlane as shader constants, and draws the
 * loaded shader into its own RGBA8 target. AXEDDepth shows its R8 frame texture directly. Both set
 * ctx.currentImage only after a recording has loaded, and XEDDepth also needs a usable program.
 */
#include "image/DepthRecordingOperators.h"

#include <cstring>

#include "base/Diagnostics.h"
#include "deferred/CopyPass.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/FormatTable.h"
#include "device/GpuResource.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderPaths.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "image/ImagePass.h"

namespace {
const OperatorRegistration<XEDDepthOp> kXedRegistration("XEDDepth");
const OperatorRegistration<AXEDDepthOp> kAxedRegistration("AXEDDepth");
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
// Registers the default recording shader with its VS and PS entry points, the same kEntries that
// XEDDepth later loads with.
const ShaderProgramRegistrar kManifest("data/shaders/custom/kinect.hlsl", kEntries);

constexpr uint32_t kW = DepthRecording::kWidth, kH = DepthRecording::kHeight;


std::unique_ptr<GpuResource> DynamicTexture(Adapter& adapter, uint32_t format) {
    // The texture is dynamic so that each frame can be rewritten from the CPU through Map.
    return std::make_unique<GpuResource>(
        &adapter, MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kUsageDynamic,
                                   format, kW, kH));
}

// Reads the recording when the path changed; one log line when it holds nothing to show.
bool LoadRecording(const std::string& path, bool marked, DepthRecording& recording, std::string& loadedPath) {
    // When the path has not changed, this returns the earlier outcome without reading the file
    // again. Because loadedPath is set before loading, a bad file is logged only once per path.
    if (path == loadedPath) return recording.FrameCount() > 0;
    loadedPath = path;
    std::string error;
    if (recording.LoadFile(PlatformPath(path), marked, error)) return true;
    LogLine("Depth recording %s not shown: %s", path.c_str(), error.c_str());
    return false;
}

template <typename T>
void UploadFrame(GpuResource& texture, const T* samples) {
    // WriteDiscard throws away the old contents. Rows are copied one by one because rowPitch can
    // exceed a row's size, which is 1280 bytes for R16 and 640 for R8.
    MappedSubresource mapped = texture.Map(MapMode::WriteDiscard);
    if (!mapped.data) FatalError("A depth-recording texture could not be mapped");
    for (uint32_t y = 0; y < kH; ++y)
        std::memcpy(static_cast<uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch, samples + size_t(y) * kW,
                    kW * sizeof(T));
    texture.Unmap();
}

// Input positions, declared alike by both recording operators.
enum RecordingInput { kFile, kShader, kFrame, kFarPlane, kNearPlane };
}  // namespace

// Declares the five inputs in the same order as RecordingInput, because Evaluate indexes sources
// by those positions.
#define QUOLM_RECORDING_INPUTS()                                                            \
    AddTextInput("File", "data//kinect//capture3.xed", PropertyFlags::FilePath);            \
    AddTextInput("Shader", "data\\shaders\\custom\\kinect.hlsl", PropertyFlags::ShaderPath); \
    AddFloatInput("Frame", 0.0f, PropertyFlags::Integer);                                   \
    AddFloatInput("FarPlane", 20.0f);                                                       \
    AddFloatInput("NearPlane", 0.0f);

XEDDepthOp::XEDDepthOp() {
    category = OperatorCategory::Image;
    QUOLM_RECORDING_INPUTS()
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<XEDFunction>());
    FinishDeclaration();
}

// Creation can fail when there is no adapter yet; Evaluate tries again through CreateTextures.
XEDDepthOp::XEDFunction::XEDFunction() { CreateTextures(); }
XEDDepthOp::XEDFunction::~XEDFunction() = default;

bool XEDDepthOp::XEDFunction::CreateTextures() {
    // depth_ is the guard, and target_ is always created together with it.
    if (depth_) return true;
    Adapter* adapter = CurrentAdapter();
    if (!adapter) return false;
    depth_ = DynamicTexture(*adapter, FormatCode::R16);
    target_ = std::make_unique<GpuResource>(
        adapter, MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kRenderTarget |
                                      ResourceDesc::kUsageDefault,
                                  FormatCode::RGBA8, kW, kH));
    return true;
}

void XEDDepthOp::XEDFunction::Upload(int32_t frame) {
    if (frame < 0 || !depth_) return;
    // One buffer per thread is shared by every XEDFunction and is allocated only once; it is
    // filled and uploaded within this call.
    static thread_local std::vector<uint16_t> samples(DepthRecording::kSamples);
    // Because frame_ is left unchanged on failure, an out-of-range frame is tried again on every
    // evaluation.
    if (!recording_.CopyDepthFrame(size_t(frame), samples.data())) return;  // the previous frame stays
    UploadFrame(*depth_, samples.data());
    frame_ = frame;
}

void XEDDepthOp::XEDFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    if (!CreateTextures()) return;
    // The shader and recording load only on the first evaluation, so later changes to the File or
    // Shader inputs do not take effect.
    if (first_) {
        first_ = false;
        if (LoadProgramByPath(EvaluateText(*sources[kShader], time, ctx), kEntries, program_)) {
            if (Adapter* adapter = CurrentAdapter()) program_->renderState = adapter->GetRenderState(CopyRenderStateDesc());
        }
        loaded_ = LoadRecording(EvaluateText(*sources[kFile], time, ctx), true, recording_, path_);
        if (loaded_) {
            // Resetting frame_ to -1 makes sure frame 0 is uploaded; Upload then sets frame_ to 0.
            frame_ = -1;
            Upload(0);
        }
    }
    if (!program_ || !(program_->HasStage(kPixelStage) || program_->HasStage(kComputeStage)) || !loaded_) return;
    // A negative frame makes Upload return at once, so the last uploaded frame stays on screen.
    const int32_t frame = AsInt(EvaluateFloat(*sources[kFrame], time, ctx));
    if (frame != frame_) Upload(frame);
    const float farPlane = EvaluateFloat(*sources[kFarPlane], time, ctx);
    const float nearPlane = EvaluateFloat(*sources[kNearPlane], time, ctx);
    program_->SetShaderResource(kPixelStage, 0, depth_.get(), ImageSamplerDesc());
    // The constants are written only when the program has a constant buffer 0, with the names gFar
    // and gNear.
    if (ConstantBuffer* cb = program_->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gFar", farPlane);
        cb->Set("gNear", nearPlane);
        cb->End();
    }
    // Drawing needs a vertex stage; without one, the resources and constants are set but the image
    // is left as it was.
    if (!program_->HasStage(kVertexStage)) return;
    // Draws over the full 640 x 480 target, which then becomes the current image.
    DrawImagePass(ctx, *program_, *target_, Region{0, 0, int32_t(kW), int32_t(kH)});
    ctx.currentImage = target_.get();
}

AXEDDepthOp::AXEDDepthOp() {
    category = OperatorCategory::Image;
    QUOLM_RECORDING_INPUTS()
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<AXEDFunction>());
    FinishDeclaration();
}

AXEDDepthOp::AXEDFunction::AXEDFunction() {
    // texture_ stays null without an adapter; Evaluate creates it later.
    if (Adapter* adapter = CurrentAdapter()) texture_ = DynamicTexture(*adapter, FormatCode::R8);
}
AXEDDepthOp::AXEDFunction::~AXEDFunction() = default;

void AXEDDepthOp::AXEDFunction::Upload(int32_t frame) {
    if (frame < 0 || !texture_) return;
    static thread_local std::vector<uint8_t> samples(DepthRecording::kSamples);
    if (!recording_.CopyRawFrame(size_t(frame), samples.data())) return;
    UploadFrame(*texture_, samples.data());
    frame_ = frame;
}

void AXEDDepthOp::AXEDFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    if (!texture_) {
        Adapter* adapter = CurrentAdapter();
        if (!adapter) return;
        texture_ = DynamicTexture(*adapter, FormatCode::R8);
    }
    if (first_) {
        first_ = false;
        // Passing false selects LoadRaw, which cuts the file into raw 8-bit frames.
        loaded_ = LoadRecording(EvaluateText(*sources[kFile], time, ctx), false, recording_, path_);
        if (loaded_) {
            frame_ = -1;
            Upload(0);
        }
    }
    if (!loaded_) return;
    const int32_t frame = AsInt(EvaluateFloat(*sources[kFrame], time, ctx));
    if (frame != frame_) Upload(frame);
    // The frame texture is shown even when the requested frame failed to upload, in which case it
    // still holds the previous frame.
    ctx.currentImage = texture_.get();
}

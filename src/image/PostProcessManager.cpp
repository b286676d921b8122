#include "image/PostProcessManager.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "base/Diagnostics.h"
#include "deferred/CopyPass.h"
#include "deferred/GBufferPass.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/FormatTable.h"
#include "device/GpuResource.h"
#include "device/ResourceDesc.h"
#include "device/SamplerDesc.h"
#include "device/Screen.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/Profiler.h"

namespace {
std::unique_ptr<PostProcessManager> g_manager;

// The noise and the occlusion offsets come from a generator with the classic C library's
// sequence (linear congruential, seed 1, 15-bit results 0..32767), so every start and every
// platform gets the same values; glibc's rand() has a different range and sequence.
class ClassicRand {
public:
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return int((state_ >> 16) & 0x7FFFu);
    }

private:
    uint32_t state_ = 1;
};

struct ProgramSpec {
    const char* shader;
    ShaderEntryPoints entries;
};

constexpr ShaderEntryPoints Pixel(const char* vertex, const char* pixel) {
    return ShaderEntryPoints{vertex, nullptr, nullptr, nullptr, pixel, nullptr};
}

// Indexed by PostProcessManager::Program.
const ProgramSpec kPrograms[PostProcessManager::kProgramCount] = {
    {"dof", Pixel("VS", "PSHexBlurPass0")},
    {"dof", Pixel("VS", "PSHexBlurPass1")},
    {"dof", Pixel("VS", "PSCalcCoCSize")},
    {"dof", Pixel("VS", "PSCombine")},
    {"fxaa", Pixel("mainVS", "mainPS")},
    {"toneMapping", Pixel("mainVS", "mainPS")},
    {"ssao", Pixel("VS", "PS")},
    {"ssaoBlur", Pixel("VS", "PSVertical")},
    {"ssaoBlur", Pixel("VS", "PSHorizontal")},
    {"ssaoBlur", Pixel("VS", "PSCombine")},
    {"bloom", Pixel("VS", "PSExtract")},
    {"bloomBlur", Pixel("VS", "PSVertical")},
    {"bloomBlur", Pixel("VS", "PSHorizontal")},
    {"bloom", Pixel("VS", "PSBloom")},
    {"invert", Pixel("VS", "PS")},
    {"feedback", Pixel("VS", "PS")},
    {"copy", Pixel("VS", "PS")},
    {"grain", Pixel("VS", "PS")},
    {"colorCorrection", Pixel("VS", "PS")},
    {"ccSplitToning", Pixel("VS", "PS")},
    {"ccTone", Pixel("VS", "PS")},
    {"ccColor", Pixel("VS", "PS")},
    {"ccHSL", Pixel("VS", "PS")},
    {"radialBlur", Pixel("VS", "PS")},
    {"motionBlur", Pixel("VS", "PS")},
    {"motionBlur", Pixel("VS", "PSVelocityFromView")},
    {"motionBlur", Pixel("VS", "PSDownsample")},
    {"motionBlur", Pixel("VS", "PSBlurV")},
    {"motionBlur", Pixel("VS", "PSBlurH")},
};

// The offline compiler writes every stage of these.
struct ManifestRegistration {
    ManifestRegistration() {
        // "copy" is the G-buffer pass's and already listed.
        for (const ProgramSpec& spec : kPrograms)
            if (std::string(spec.shader) != "copy") RegisterShaderProgram({spec.shader, spec.entries});
    }
} kManifest;

SamplerDesc LinearWrap() {
    return DefaultSamplerDesc(SamplerFilter::Linear |
                              SamplerAddress::Pack(SamplerAddress::Wrap, SamplerAddress::Wrap, SamplerAddress::Wrap));
}
SamplerDesc LinearClamp() {
    return DefaultSamplerDesc(SamplerFilter::Linear |
                              SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp));
}

std::unique_ptr<GpuResource> MakeTarget(Adapter& adapter, uint32_t format, uint32_t width, uint32_t height,
                                        uint32_t flags2, uint32_t extraFlags = 0) {
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                             ResourceDesc::kShaderResource | ResourceDesc::kUsageDefault | extraFlags,
                                         format, std::max(width, 1u), std::max(height, 1u));
    desc.flags2 = flags2;
    return std::make_unique<GpuResource>(&adapter, desc);
}

void SetRegionPair(ConstantBuffer& cb, const Region& region, const GpuResource& source, const char* scaleName = "gRegionScale",
                   const char* offsetName = "gRegionOffset") {
    const RegionParameters p = ComputeRegionParameters(region, source.Width(), source.Height());
    cb.Set(scaleName, p.scale);
    cb.Set(offsetName, p.offset);
}

void SetScreenSize(ConstantBuffer& cb, const Region& region) {
    const float size[2] = {float(region.width), float(region.height)};
    cb.Set("gScreenSize", size);
}

Region Halved(const Region& r) {
    // Edges halved, as the intermediate targets are half the window.
    const int32_t left = r.x / 2, top = r.y / 2, right = (r.x + r.width) / 2, bottom = (r.y + r.height) / 2;
    return Region{left, top, std::max(right - left, 1), std::max(bottom - top, 1)};
}
}  // namespace

PostProcessManager* CurrentPostProcessManager() { return g_manager.get(); }
void SetCurrentPostProcessManager(std::unique_ptr<PostProcessManager> manager) { g_manager = std::move(manager); }

PostProcessManager::PostProcessManager() = default;

PostProcessManager::~PostProcessManager() {
    // Reverse of creation: targets of the later passes first, then the programs.
    for (auto& t : motionTargets_) t.reset();
    for (auto& t : feedbackTargets_) t.reset();
    for (auto& t : bloomTargets_) t.reset();
    for (auto& t : ssaoTargets_) t.reset();
    ssaoNoise_.reset();
    for (auto& t : dofTargets_) t.reset();
    for (int i = kProgramCount - 1; i >= 0; --i) programs_[size_t(i)].reset();
}

ShaderProgram* PostProcessManager::Get(Program program) const {
    ShaderProgram* p = programs_[program].get();
    return p && p->Linked() ? p : nullptr;
}

void PostProcessManager::Initialize(Adapter& adapter, Screen& screen) {
    adapter_ = &adapter;
    const RenderState* state = adapter.GetRenderState(CopyRenderStateDesc());
    auto build = [&](int first, int last) {
        for (int i = first; i <= last; ++i) {
            auto program = std::make_unique<ShaderProgram>();
            if (!BuildBuiltInProgram(kPrograms[i].shader, kPrograms[i].entries, *program) || !program->Linked()) {
                LogLine("Pass left out: shader %s entry %s did not build", kPrograms[i].shader,
                        kPrograms[i].entries.pixel);
                continue;
            }
            program->renderState = state;
            programs_[size_t(i)] = std::move(program);
        }
    };
    const uint32_t w = uint32_t(std::max(screen.Width(), 1)), h = uint32_t(std::max(screen.Height(), 1));

    LogText("Initializing PostProcessManager\n");
    LogText("Initializing DOF\n");
    build(kDofBlur0, kDofCombine);
    for (auto& t : dofTargets_) t = MakeTarget(adapter, FormatCode::RGBA16F, w, h, ResourceDesc::kScreenFull);

    LogText("Initializing FXAA\n");
    build(kFxaa, kFxaa);
    LogText("Initializing Tonemapping\n");
    build(kToneMapping, kToneMapping);

    LogText("Initializing SSAO\n");
    build(kSsao, kSsaoCombine);
    {
        ClassicRand rand;
        uint8_t noise[16 * 4];
        for (uint8_t& v : noise) v = uint8_t(float(rand.Next()) * 0.00778222f);
        ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                                 ResourceDesc::kUsageImmutable,
                                             FormatCode::RGBA8, 4, 4);
        ssaoNoise_ = std::make_unique<GpuResource>(&adapter, desc, noise);
        for (auto& t : ssaoTargets_) t = MakeTarget(adapter, FormatCode::RGBA8, w, h, ResourceDesc::kScreenFull);
        static const float kDirections[14][3] = {{1, 1, 1},   {-1, -1, -1}, {-1, 1, 1},  {1, -1, -1}, {1, 1, -1},
                                                 {-1, -1, 1}, {-1, 1, -1},  {1, -1, 1},  {-1, 0, 0},  {1, 0, 0},
                                                 {0, -1, 0},  {0, 1, 0},    {0, 0, -1},  {0, 0, 1}};
        for (int i = 0; i < 14; ++i) {
            const float* d = kDirections[i];
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const float s = (0.24f + 0.76f * float(rand.Next()) / 32767.0f) / len;
            for (int c = 0; c < 3; ++c) ssaoOffsets_[size_t(i * 4 + c)] = d[c] * s;
            ssaoOffsets_[size_t(i * 4 + 3)] = 0.0f;
        }
    }

    LogText("Initializing Bloom\n");
    build(kBloomExtract, kBloomCombine);
    for (auto& t : bloomTargets_) t = MakeTarget(adapter, FormatCode::RGBA16F, w / 2, h / 2, ResourceDesc::kScreenHalf);

    LogText("Initializing GaussBlur\n");
    LogText("Initializing Invert\n");
    build(kInvert, kInvert);
    LogText("Initializing Feedback\n");
    build(kFeedback, kFeedbackCopy);
    for (auto& t : feedbackTargets_) t = MakeTarget(adapter, FormatCode::RGBA16F, w, h, ResourceDesc::kScreenFull);

    LogText("Initializing Grain\n");
    build(kGrain, kGrain);
    LogText("Initializing ColorCorrection\n");
    build(kColorCorrection, kColorCorrection);
    LogText("Initializing CCSplitToning\n");
    build(kSplitToning, kSplitToning);
    LogText("Initializing CCTone\n");
    build(kCCTone, kCCTone);
    LogText("Initializing CCColor\n");
    build(kCCColor, kCCColor);
    LogText("Initializing CCHSL\n");
    build(kCCHsl, kCCHsl);
    LogText("Initializing RadialBlur\n");
    build(kRadialBlur, kRadialBlur);

    LogText("Initializing MotionBlur\n");
    build(kMotionBlur, kMotionBlurH);
    EnsureMotionTargets(Region{0, 0, int32_t(w), int32_t(h)});

    LogText("Initializing PostProcessManager done\n");
}

void PostProcessManager::EnsureMotionTargets(const Region& region) {
    const uint32_t w = uint32_t(std::max(region.width, 1)), h = uint32_t(std::max(region.height, 1));
    const uint32_t sizes[3][2] = {{w / 2, h / 2}, {w / 4, h / 4}, {w / 4, h / 4}};
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t tw = std::max(sizes[i][0], 1u), th = std::max(sizes[i][1], 1u);
        if (motionTargets_[i] && motionTargets_[i]->Width() == tw && motionTargets_[i]->Height() == th) continue;
        motionTargets_[i] = MakeTarget(*adapter_, FormatCode::RG16F, tw, th, 0, ResourceDesc::kUnorderedAccess);
    }
}

void PostProcessManager::Draw(ShaderProgram& program, GpuResource& destination, const Region& region,
                              GpuResource* secondDestination) {
    DrawContext& draw = adapter_->GetDrawContext();
    TargetSet set;
    set.colorTargets[0] = &destination;
    set.colorTargets[1] = secondDestination;
    set.left = region.x;
    set.top = region.y;
    set.right = region.x + region.width;
    set.bottom = region.y + region.height;
    set.clearFlags = TargetSet::kClearColor;
    draw.BindTargets(set);
    draw.DrawFullScreen(program, 3);
    for (auto& view : program.resources[kPixelStage]) view = nullptr;
    draw.UnbindTargets();
}

bool PostProcessManager::RunToneMapping(GpuResource& source, GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: ToneMapping");
    ShaderProgram* p = Get(kToneMapping);
    if (!p) return false;
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gExposure", toneMapping.exposure);
        cb->Set("gSharpen", toneMapping.sharpen);
        SetRegionPair(*cb, region, source);
        cb->End();
    }
    p->SetShaderResource(kPixelStage, 0, &source, LinearWrap());
    Draw(*p, destination, region);
    return true;
}

bool PostProcessManager::RunFxaa(GpuResource& source, GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: FXAA");
    ShaderProgram* p = Get(kFxaa);
    if (!p) return false;
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        SetRegionPair(*cb, region, source);
        cb->End();
    }
    p->SetShaderResource(kPixelStage, 0, &source, LinearWrap());
    Draw(*p, destination, region);
    return true;
}

bool PostProcessManager::RunBloom(GpuResource& source, GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: Bloom");
    ShaderProgram* extract = Get(kBloomExtract);
    ShaderProgram* blurV = Get(kBloomBlurV);
    ShaderProgram* blurH = Get(kBloomBlurH);
    ShaderProgram* combine = Get(kBloomCombine);
    if (!extract || !blurV || !blurH || !combine || !bloomTargets_[0]) return false;
    GpuResource& a = *bloomTargets_[0];
    GpuResource& b = *bloomTargets_[1];
    const Region half = Halved(region);

    if (ConstantBuffer* cb = extract->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gExtractThreshold", bloom.extractThreshold);
        SetRegionPair(*cb, region, source, "gExtractRegionScale", "gExtractRegionOffset");
        cb->End();
    }
    extract->SetShaderResource(kPixelStage, 0, &source, LinearWrap());
    Draw(*extract, a, half);

    for (int i = 0; i < 4; ++i) {
        const bool vertical = (i % 2) == 0;
        ShaderProgram* blur = vertical ? blurV : blurH;
        GpuResource& from = vertical ? a : b;
        GpuResource& to = vertical ? b : a;
        if (ConstantBuffer* cb = blur->GetConstantBuffer(0)) {
            cb->Begin();
            cb->Set("gBloomRadius", vertical ? bloom.radiusY : bloom.radiusX);
            SetRegionPair(*cb, half, from, "gBloomRegionScale", "gBloomRegionOffset");
            cb->End();
        }
        blur->SetShaderResource(kPixelStage, 0, &from, LinearClamp());
        Draw(*blur, to, half);
    }

    if (ConstantBuffer* cb = combine->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gIntensity", bloom.intensity);
        SetRegionPair(*cb, region, source, "gExtractRegionScale", "gExtractRegionOffset");
        SetRegionPair(*cb, half, a, "gBloomRegionScale", "gBloomRegionOffset");
        cb->End();
    }
    combine->SetShaderResource(kPixelStage, 0, &source, LinearWrap());
    combine->SetShaderResource(kPixelStage, 1, &a, LinearClamp());
    Draw(*combine, destination, region);
    return true;
}

bool PostProcessManager::RunRadialBlur(GpuResource& source, GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: RadialBlur");
    ShaderProgram* p = Get(kRadialBlur);
    if (!p) return false;
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gRadius", radialBlur.radius);
        cb->Set("gIntensity", radialBlur.intensity);
        cb->Set("gCenter", radialBlur.center);
        SetRegionPair(*cb, region, source);
        cb->End();
    }
    p->SetShaderResource(kPixelStage, 0, &source, LinearClamp());
    Draw(*p, destination, region);
    return true;
}

bool PostProcessManager::RunInvert(GpuResource& source, GpuResource* mask, GpuResource& destination,
                                   const Region& region) {
    ProfilePass profilePass("Post: Invert");
    ShaderProgram* p = Get(kInvert);
    if (!p) return false;
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gIntensity", invert.intensity);
        cb->Set("gUseMaskImage", invert.useMaskImage > 0.0f && mask ? 1.0f : 0.0f);
        SetRegionPair(*cb, region, source);
        cb->End();
    }
    p->SetShaderResource(kPixelStage, 0, &source, LinearClamp());
    p->SetShaderResource(kPixelStage, 1, mask ? mask : &source, LinearClamp());
    Draw(*p, destination, region);
    return true;
}

bool PostProcessManager::RunGrain(GpuResource& source, GpuResource& destination, const Region& region, float time) {
    ProfilePass profilePass("Post: Grain");
    ShaderProgram* p = Get(kGrain);
    if (!p) return false;
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gStrength", grain.strength);
        cb->Set("gFadeIn", 0.0f);
        cb->Set("gTime", time);
        cb->Set("gContrast", grain.contrast);
        cb->Set("gContrastStr", grain.contrastStr);
        SetRegionPair(*cb, region, source);
        SetScreenSize(*cb, region);
        cb->End();
    }
    p->SetShaderResource(kPixelStage, 0, &source, LinearClamp());
    Draw(*p, destination, region);
    return true;
}

bool PostProcessManager::RunColorCorrection(GpuResource& source, GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: ColorCorrection");
    ShaderProgram* p = Get(kColorCorrection);
    if (!p) return false;
    const ColorCorrectionSettings& s = colorCorrection;
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gPreAdd", s.preAdd);
        cb->Set("gMul", s.mul);
        cb->Set("gPow", s.pow);
        cb->Set("gPostAdd", s.postAdd);
        cb->Set("gPostMul", s.postMul);
        cb->Set("gMin", s.min);
        cb->Set("gMax", s.max);
        cb->Set("gSaturation", s.saturation);
        cb->Set("gPreview", s.preview > 0.5f ? 1.0f : 0.0f);
        SetRegionPair(*cb, region, source);
        SetScreenSize(*cb, region);
        cb->End();
    }
    p->SetShaderResource(kPixelStage, 0, &source, LinearClamp());
    Draw(*p, destination, region);
    return true;
}

namespace {
void BindMasked(ShaderProgram& p, GpuResource& source, GpuResource* mask) {
    p.SetShaderResource(kPixelStage, 0, &source, LinearClamp());
    p.SetShaderResource(kPixelStage, 1, mask ? mask : &source, LinearClamp());
}
void SetMaskedCommon(ConstantBuffer& cb, const Region& region, GpuResource& source, GpuResource* mask) {
    SetRegionPair(cb, region, source);
    SetScreenSize(cb, region);
    cb.Set("gMaskImageConnected", mask ? 1.0f : 0.0f);
}
}  // namespace

bool PostProcessManager::RunSplitToning(GpuResource& source, GpuResource* mask, GpuResource& destination,
                                        const Region& region) {
    ProfilePass profilePass("Post: CCSplitToning");
    ShaderProgram* p = Get(kSplitToning);
    if (!p) return false;
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gHi", splitToning.hi);
        cb->Set("gHiInfluence", splitToning.hiInfluence);
        cb->Set("gBalance", splitToning.balance);
        cb->Set("gLo", splitToning.lo);
        cb->Set("gLoInfluence", splitToning.loInfluence);
        SetMaskedCommon(*cb, region, source, mask);
        cb->End();
    }
    BindMasked(*p, source, mask);
    Draw(*p, destination, region);
    return true;
}

bool PostProcessManager::RunCCColor(GpuResource& source, GpuResource* mask, GpuResource& destination,
                                    const Region& region) {
    ProfilePass profilePass("Post: CCColor");
    ShaderProgram* p = Get(kCCColor);
    if (!p) return false;
    static const char* const kNames[8] = {"gRed", "gOrange", "gYellow", "gGreen", "gAqua", "gBlue", "gPurple", "gMagenta"};
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        for (int i = 0; i < 8; ++i) cb->Set(kNames[i], ccColor.colors[i]);
        SetMaskedCommon(*cb, region, source, mask);
        cb->End();
    }
    BindMasked(*p, source, mask);
    Draw(*p, destination, region);
    return true;
}

bool PostProcessManager::RunCCHsl(GpuResource& source, GpuResource* mask, GpuResource& destination,
                                  const Region& region) {
    ProfilePass profilePass("Post: CCHSL");
    ShaderProgram* p = Get(kCCHsl);
    if (!p) return false;
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gHSL", ccHsl.hsl);
        SetMaskedCommon(*cb, region, source, mask);
        cb->End();
    }
    BindMasked(*p, source, mask);
    Draw(*p, destination, region);
    return true;
}

bool PostProcessManager::RunCCTone(GpuResource& source, GpuResource* mask, GpuResource& destination,
                                   const Region& region) {
    ProfilePass profilePass("Post: CCTone");
    ShaderProgram* p = Get(kCCTone);
    if (!p) return false;
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gExposure", ccTone.exposure);
        cb->Set("gContrast", ccTone.contrast);
        cb->Set("gHighlights", ccTone.highlights);
        cb->Set("gShadows", ccTone.shadows);
        cb->Set("gWhites", ccTone.whites);
        cb->Set("gBlacks", ccTone.blacks);
        SetMaskedCommon(*cb, region, source, mask);
        cb->End();
    }
    BindMasked(*p, source, mask);
    Draw(*p, destination, region);
    return true;
}

bool PostProcessManager::RunFeedback(GpuResource& source, GpuResource& destination, const Region& region, float time) {
    ProfilePass profilePass("Post: Feedback");
    ShaderProgram* p = Get(kFeedback);
    ShaderProgram* copy = Get(kFeedbackCopy);
    if (!p || !copy || !feedbackTargets_[0]) return false;
    GpuResource& history = *feedbackTargets_[0];
    GpuResource& result = *feedbackTargets_[1];
    const float influence = feedbackFirstRun_ ? 0.0f : feedback.previousFrameInfluence;
    feedbackFirstRun_ = false;
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gPreviousFrameInfluence", influence);
        cb->Set("gCurrentFrameIntensity", feedback.currentFrameIntensity);
        cb->Set("gTime", time);
        cb->Set("gNoiseStrength", feedback.noiseStrength);
        cb->Set("gNoiseFrequency", feedback.noiseFrequency);
        cb->Set("gNoisePhase", feedback.noisePhase);
        SetRegionPair(*cb, region, source);
        cb->End();
    }
    p->SetShaderResource(kPixelStage, 0, &source, LinearClamp());
    p->SetShaderResource(kPixelStage, 1, &history, LinearClamp());
    Draw(*p, result, region);

    auto copyInto = [&](GpuResource& to) {
        if (ConstantBuffer* cb = copy->GetConstantBuffer(0)) {
            const float resolution[2] = {float(region.width), float(region.height)};
            cb->Begin();
            cb->Set("gScale", 1.0f);
            cb->Set("gResolution", resolution);
            SetRegionPair(*cb, region, result);
            cb->End();
        }
        copy->SetShaderResource(kPixelStage, 0, &result, ImageSamplerDesc());
        Draw(*copy, to, Region{0, 0, int32_t(to.Width()), int32_t(to.Height())});
    };
    copyInto(destination);
    copyInto(history);
    return true;
}

bool PostProcessManager::RunSsao(GpuResource& source, GpuResource& normalTarget, const CameraBlock& camera,
                                 GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: SSAO");
    ShaderProgram* ao = Get(kSsao);
    ShaderProgram* blurV = Get(kSsaoBlurV);
    ShaderProgram* blurH = Get(kSsaoBlurH);
    ShaderProgram* combine = Get(kSsaoCombine);
    if (!ao || !blurV || !blurH || !combine || !ssaoTargets_[0]) return false;
    ssao.farPlane = camera.farDistance;
    ssao.fieldOfView = camera.fieldOfView;
    const float t = std::tan(ssao.fieldOfView * 3.14159265f / 360.0f);
    const float aspect = region.height > 0 ? float(region.width) / float(region.height) : 1.0f;
    const float corner[4] = {aspect * t * ssao.farPlane, t * ssao.farPlane, ssao.farPlane, 0.0f};
    const Matrix4 projection = camera.projection.Transposed();
    const Matrix4 view = Matrix4::ViewFromCamera(camera.camera).Transposed();
    auto setCommon = [&](ShaderProgram& p, const GpuResource& reference) {
        ConstantBuffer* cb = p.GetConstantBuffer(0);
        if (!cb) return;
        cb->Begin();
        cb->Set("gFrustumCorner", corner);
        cb->Set("gOffsets", ssaoOffsets_);
        cb->Set("gProj", projection.m);
        cb->Set("gView", view.m);
        SetScreenSize(*cb, region);
        cb->Set("gOcclusionFadeEnd", ssao.fadeEnd);
        cb->Set("gOcclusionFadeStart", ssao.fadeStart);
        cb->Set("gOcclusionRadius", ssao.radius);
        cb->Set("gSurfaceEpsilon", ssao.surfaceEpsilon);
        cb->Set("gOcclusionPower", ssao.power);
        SetRegionPair(*cb, region, reference);
        cb->End();
    };
    GpuResource& aoTarget = *ssaoTargets_[0];
    GpuResource& aoTemp = *ssaoTargets_[1];
    setCommon(*ao, normalTarget);
    ao->SetShaderResource(kPixelStage, 0, &normalTarget, LinearClamp());
    ao->SetShaderResource(kPixelStage, 1, ssaoNoise_.get(), LinearWrap());
    Draw(*ao, aoTarget, region);

    setCommon(*blurV, aoTarget);
    blurV->SetShaderResource(kPixelStage, 0, &aoTarget, LinearClamp());
    blurV->SetShaderResource(kPixelStage, 1, &normalTarget, LinearClamp());
    Draw(*blurV, aoTemp, region);
    setCommon(*blurH, aoTemp);
    blurH->SetShaderResource(kPixelStage, 0, &aoTemp, LinearClamp());
    blurH->SetShaderResource(kPixelStage, 1, &normalTarget, LinearClamp());
    Draw(*blurH, aoTarget, region);

    setCommon(*combine, source);
    combine->SetShaderResource(kPixelStage, 0, &source, LinearClamp());
    combine->SetShaderResource(kPixelStage, 1, &aoTarget, LinearClamp());
    Draw(*combine, destination, region);
    return true;
}

bool PostProcessManager::RunDof(GpuResource& source, GpuResource& depthTarget, const CameraBlock& camera,
                                GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: DOF");
    ShaderProgram* coc = Get(kDofCoC);
    ShaderProgram* pass0 = Get(kDofBlur0);
    ShaderProgram* pass1 = Get(kDofBlur1);
    ShaderProgram* combine = Get(kDofCombine);
    if (!coc || !pass0 || !pass1 || !combine || !dofTargets_[0]) return false;
    const float n = camera.nearDistance, f = camera.farDistance;
    const float F = dof.focalLength, P = dof.focalPlane, A = dof.aperture;
    const float k = 1.0f / 0.0186f;
    float scale = 0.0f, bias = 0.0f;
    // A focal plane at the focal length (or a degenerate camera) has no finite circle: no blur.
    if (std::fabs(P - F) > 1e-6f && n > 0.0f && f > 0.0f) {
        scale = P * F * A * (f - n) / ((P - F) * n * f) * k;
        bias = (n - P) * F * A / ((P - F) * n) * k;
    }
    auto set = [&](ShaderProgram& p, const GpuResource& reference) {
        if (ConstantBuffer* cb = p.GetConstantBuffer(0)) {
            cb->Begin();
            cb->Set("gCoCScale", scale);
            cb->Set("gCoCBias", bias);
            SetRegionPair(*cb, region, reference);
            cb->End();
        }
    };
    const SamplerDesc point = DefaultSamplerDesc(
        SamplerFilter::Point | SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp));
    GpuResource& cocTarget = *dofTargets_[0];
    GpuResource& blurA = *dofTargets_[1];
    GpuResource& blurB = *dofTargets_[2];
    GpuResource& blurC = *dofTargets_[3];
    set(*coc, source);
    coc->SetShaderResource(kPixelStage, 0, &source, LinearClamp());
    coc->SetShaderResource(kPixelStage, 1, &depthTarget, point);
    Draw(*coc, cocTarget, region);
    set(*pass0, cocTarget);
    pass0->SetShaderResource(kPixelStage, 0, &cocTarget, LinearClamp());
    Draw(*pass0, blurA, region, &blurB);
    set(*pass1, blurA);
    pass1->SetShaderResource(kPixelStage, 0, &blurA, LinearClamp());
    pass1->SetShaderResource(kPixelStage, 1, &blurB, LinearClamp());
    Draw(*pass1, blurC, region);
    set(*combine, source);
    combine->SetShaderResource(kPixelStage, 0, &source, LinearClamp());
    combine->SetShaderResource(kPixelStage, 1, &blurC, LinearClamp());
    Draw(*combine, destination, region);
    return true;
}

bool PostProcessManager::RunVelocityStep(GpuResource& velocity, const Region& region) {
    ProfilePass profilePass("Post: MotionBlur velocity");
    ShaderProgram* fromView = Get(kMotionVelocity);
    ShaderProgram* down = Get(kMotionDownsample);
    ShaderProgram* blurV = Get(kMotionBlurV);
    ShaderProgram* blurH = Get(kMotionBlurH);
    if (!fromView || !down || !blurV || !blurH) return false;
    EnsureMotionTargets(region);
    GpuResource& half = *motionTargets_[0];
    GpuResource& tiles = *motionTargets_[1];
    GpuResource& neighbours = *motionTargets_[2];
    auto set = [&](ShaderProgram& p, const Region& r, const GpuResource& reference) {
        if (ConstantBuffer* cb = p.GetConstantBuffer(0)) {
            cb->Begin();
            cb->Set("gStrength", motionBlur.strength);
            cb->Set("gAlpha", motionBlur.alpha);
            SetRegionPair(*cb, r, reference);
            SetScreenSize(*cb, region);
            cb->End();
        }
    };
    const Region halfRegion{0, 0, int32_t(half.Width()), int32_t(half.Height())};
    const Region tileRegion{0, 0, int32_t(tiles.Width()), int32_t(tiles.Height())};
    set(*fromView, region, velocity);
    fromView->SetShaderResource(kPixelStage, 0, &velocity, LinearClamp());
    Draw(*fromView, half, halfRegion);
    set(*down, halfRegion, half);
    down->SetShaderResource(kPixelStage, 0, &half, LinearClamp());
    Draw(*down, tiles, tileRegion);
    const SamplerDesc point = DefaultSamplerDesc(
        SamplerFilter::Point | SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp));
    set(*blurV, tileRegion, tiles);
    blurV->SetShaderResource(kPixelStage, 0, &tiles, point);
    Draw(*blurV, neighbours, tileRegion);
    // The horizontal half reads the vertical result; the tile target holds it meanwhile.
    set(*blurH, tileRegion, neighbours);
    blurH->SetShaderResource(kPixelStage, 0, &neighbours, point);
    Draw(*blurH, tiles, tileRegion);
    std::swap(motionTargets_[1], motionTargets_[2]);
    return true;
}

bool PostProcessManager::RunMotionBlur(GpuResource& source, GpuResource* mask, GpuResource& velocity,
                                       GpuResource& normalTarget, GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: MotionBlur");
    ShaderProgram* p = Get(kMotionBlur);
    if (!p || motionBlur.alpha <= 0.0f) return false;
    if (!RunVelocityStep(velocity, region)) return false;
    if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gStrength", motionBlur.strength);
        cb->Set("gAlpha", motionBlur.alpha);
        SetRegionPair(*cb, region, source);
        SetScreenSize(*cb, region);
        cb->Set("gMaskImageConnected", mask ? 1.0f : 0.0f);
        cb->End();
    }
    const SamplerDesc point = DefaultSamplerDesc(
        SamplerFilter::Point | SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp));
    p->SetShaderResource(kPixelStage, 0, &source, LinearClamp());
    p->SetShaderResource(kPixelStage, 1, motionTargets_[2].get(), point);
    p->SetShaderResource(kPixelStage, 2, mask ? mask : &source, LinearClamp());
    p->SetShaderResource(kPixelStage, 3, &velocity, point);
    p->SetShaderResource(kPixelStage, 4, &normalTarget, point);
    Draw(*p, destination, region);
    return true;
}

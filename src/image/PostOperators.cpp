/*
 * Declares and registers the post-process operators. Each function evaluates its image input
 * first, so ctx.currentImage holds that input's result, then reads its settings from fixed input
 * positions. It hands them, together with the current image, to a PostProcessManager method
 * through RunStep, which picks the destination and makes it current when the pass reports a draw.
 * Mask inputs are evaluated as separate images. Operators that need depth or G-buffer targets let
 * the image through when those targets are missing. The enum positions must match the order of the
 * Add calls in each constructor.
 */
#include "image/PostOperators.h"

#include <string>

#include "deferred/GBufferSet.h"
#include "graph/OperatorInputs.h"
#include "graph/OperatorRegistry.h"
#include "base/Diagnostics.h"
#include "graph/Property.h"
#include "image/PostProcessManager.h"
#include "image/PostStep.h"

namespace {
// Each type is registered under its name at static initialization.
const OperatorRegistration<FXAAOp> kFxaa("FXAA");
const OperatorRegistration<ToneMappingOp> kToneMapping("ToneMapping");
const OperatorRegistration<BloomOp> kBloom("Bloom");
const OperatorRegistration<GaussBlurOp> kGaussBlur("GaussBlur");
const OperatorRegistration<RadialBlurOp> kRadialBlur("RadialBlur");
const OperatorRegistration<InvertOp> kInvert("Invert");
const OperatorRegistration<GrainOp> kGrain("Grain");
const OperatorRegistration<FeedbackOp> kFeedback("Feedback");
const OperatorRegistration<ColorCorrectionOp> kColorCorrection("ColorCorrection");
const OperatorRegistration<CCSplitToningOp> kSplitToning("CCSplitToning");
const OperatorRegistration<CCColorOp> kCCColor("CCColor");
const OperatorRegistration<CCHSLOp> kCCHsl("CCHSL");
const OperatorRegistration<CCToneOp> kCCTone("CCTone");
const OperatorRegistration<SSAOOp> kSsao("SSAO");
const OperatorRegistration<DOFOp> kDof("DOF");
const OperatorRegistration<MotionBlurOp> kMotionBlur("MotionBlur");

// Input positions, in the order the constructors declare them.
struct FXAAInput { enum : size_t { kImageIn }; };
struct ToneMappingInput { enum : size_t { kImageIn, kExposure, kSharpen }; };
struct BloomInput { enum : size_t { kImageIn, kExtractThreshold, kRadiusX, kRadiusY, kIntensity }; };
struct GaussBlurInput { enum : size_t { kImageIn, kIntensity, kRadius }; };
// kCenter spans three floats, at positions 3 to 5.
struct RadialBlurInput { enum : size_t { kImageIn, kIntensity, kRadius, kCenter }; };  // CenterX, CenterY, CenterZ
// MaskIn comes second, so Intensity sits at 2 and UseMaskImage at 3.
struct InvertInput { enum : size_t { kImageIn, kMaskIn, kIntensity, kUseMaskImage }; };
struct GrainInput { enum : size_t { kImageIn, kStrength, kContrast, kContrastStr }; };
struct FeedbackInput {
    enum : size_t { kImageIn, kInfluence, kIntensity, kNoiseStrength, kNoiseFrequency, kNoisePhase };
};
// Hi and Lo are R, G, B each.
struct CCSplitToningInput {
    // kHi = 2 with R, G, B at 2 to 4; then kHiInfluence = 5, kBalance = 6, kLo at 7 to 9 and
    // kLoInfluence = 10.
    enum : size_t { kImageIn, kMaskIn, kHi, kHiInfluence = kHi + 3, kBalance, kLo, kLoInfluence = kLo + 3 };
};
struct CCHSLInput { enum : size_t { kImageIn, kMaskIn, kHue, kSaturation, kLuminance }; };
struct SSAOInput { enum : size_t { kImageIn, kRadius, kFadeStart, kFadeEnd, kPower, kSurfaceEpsilon }; };
struct DOFInput { enum : size_t { kImageIn, kFocalLength, kFocalPlane, kApreture }; };
struct MotionBlurInput { enum : size_t { kImageIn, kMaskIn, kStrength, kAlpha }; };
// Seven colour blocks of R, G, B (Pre Add, Mul, Pow, Post Add, Post Mul, Min, Max).
struct ColorCorrectionInput { enum : size_t { kImageIn, kPreAdd, kSaturation = kPreAdd + 7 * 3, kPreview }; };
// Eight hues, each with HUE, Saturation, Luminance.
struct CCColorInput { enum : size_t { kImageIn, kMaskIn, kRed }; };
// Six tone values follow the mask, at positions 2 to 7.
struct CCToneInput {
    enum : size_t { kImageIn, kMaskIn, kExposure, kContrast, kHighlights, kShadows, kWhites, kBlacks };
};

// Runs a pass from the current image into the next swap-ring buffer and makes that current; the
// current image stays when there is none, while loading, or when the pass is left out. Without a
// manager (evaluation with no device) nothing is drawn; that is said once, not every frame.
template <typename Run>
void RunStep(RenderContext& ctx, Run run) {
    // reported is a static of each instantiation of this template, and every operator passes its
    // own lambda type, so each operator logs once.
    PostProcessManager* manager = CurrentPostProcessManager();
    if (!manager) {
        static bool reported = false;
        if (!reported) LogLine("No post-process manager exists: image passes let their input through");
        reported = true;
        return;
    }
    // source is read after the manager check, so it is the image the operator's input left.
    GpuResource* source = ctx.currentImage;
    if (!source || ctx.loading) return;
    GpuResource* destination = PostDestination(ctx, source);
    // A null destination ends the step before run is called.
    if (!destination) return;
    // When run returns false, the source stays current.
    if (run(*manager, *source, *destination)) ctx.currentImage = destination;
}

// Reads count consecutive float inputs starting at position first; first 3 with count 3 reads
// positions 3, 4 and 5.
void ReadFloats(const SourceList& sources, size_t first, float* out, size_t count, float time, RenderContext& ctx) {
    for (size_t i = 0; i < count; ++i) out[i] = EvaluateFloat(*sources[first + i], time, ctx);
}
}  // namespace

// Every constructor follows one pattern: the Image category, inputs in the order the Input enums
// count them, ImageOut with its function, and then FinishDeclaration. Adding an input anywhere
// except at the end shifts every later position.
FXAAOp::FXAAOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<FXAAFunction>());
    FinishDeclaration();
}

void FXAAOp::FXAAFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[FXAAInput::kImageIn]->Evaluate(time, ctx);
    // FXAA reads no settings; only the region limits the pass.
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& s, GpuResource& d) { return m.RunFxaa(s, d, ctx.region); });
}

ToneMappingOp::ToneMappingOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddFloatInput("Exposure", 1.0f);
    AddFloatInput("Sharpen", 0.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<ToneMappingFunction>());
    FinishDeclaration();
}

void ToneMappingOp::ToneMappingFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[ToneMappingInput::kImageIn]->Evaluate(time, ctx);
    ToneMappingSettings s;
    s.exposure = EvaluateFloat(*sources[ToneMappingInput::kExposure], time, ctx);
    s.sharpen = EvaluateFloat(*sources[ToneMappingInput::kSharpen], time, ctx);
    // s is captured by reference, and the lambda runs inside RunStep, before s goes out of scope.
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& src, GpuResource& d) {
        return m.RunToneMapping(s, src, d, ctx.region);
    });
}

BloomOp::BloomOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddFloatInput("ExtractThreshold", 0.25f);
    AddFloatInput("RadiusX", 50.0f);
    AddFloatInput("RadiusY", 50.0f);
    AddFloatInput("Intensity", 1.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<BloomFunction>());
    FinishDeclaration();
}

void BloomOp::BloomFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[BloomInput::kImageIn]->Evaluate(time, ctx);
    // All four settings are read every frame, even when RunStep draws nothing.
    BloomSettings b;
    b.extractThreshold = EvaluateFloat(*sources[BloomInput::kExtractThreshold], time, ctx);
    b.radiusX = EvaluateFloat(*sources[BloomInput::kRadiusX], time, ctx);
    b.radiusY = EvaluateFloat(*sources[BloomInput::kRadiusY], time, ctx);
    b.intensity = EvaluateFloat(*sources[BloomInput::kIntensity], time, ctx);
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& s, GpuResource& d) {
        return m.RunBloom(b, s, d, ctx.region);
    });
}

GaussBlurOp::GaussBlurOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddFloatInput("Intensity", 1.0f);
    AddFloatInput("Radius", 50.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<GaussBlurFunction>());
    FinishDeclaration();
}

// No blur pass exists for this operator: it evaluates its properties like the others and lets
// the image through rather than making an undrawn buffer current.
void GaussBlurOp::GaussBlurFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[GaussBlurInput::kImageIn]->Evaluate(time, ctx);
    EvaluateFloat(*sources[GaussBlurInput::kIntensity], time, ctx);
    EvaluateFloat(*sources[GaussBlurInput::kRadius], time, ctx);
}

RadialBlurOp::RadialBlurOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddFloatInput("Intensity", 1.0f);
    AddFloatInput("Radius", 50.0f);
    AddFloatInput("CenterX", 0.0f);
    AddFloatInput("CenterY", 0.0f);
    AddFloatInput("CenterZ", 0.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<RadialBlurFunction>());
    FinishDeclaration();
}

void RadialBlurOp::RadialBlurFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[RadialBlurInput::kImageIn]->Evaluate(time, ctx);
    RadialBlurSettings r;
    r.intensity = EvaluateFloat(*sources[RadialBlurInput::kIntensity], time, ctx);
    r.radius = EvaluateFloat(*sources[RadialBlurInput::kRadius], time, ctx);
    // The center is read as three floats into r.center.
    ReadFloats(sources, RadialBlurInput::kCenter, r.center, 3, time, ctx);
    // If either value is at or below 0.00001, the pass is skipped; Intensity 0, for example,
    // leaves the input image current and unchanged. The settings were still evaluated.
    if (r.intensity <= 0.00001f || r.radius <= 0.00001f) return;
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& s, GpuResource& d) {
        return m.RunRadialBlur(r, s, d, ctx.region);
    });
}

InvertOp::InvertOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddImageInput("MaskIn");
    AddFloatInput("Intensity", 1.0f);
    AddFloatInput("UseMaskImage", 0.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<InvertFunction>());
    FinishDeclaration();
}

void InvertOp::InvertFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // The mask is evaluated before the image input, so whatever the image input leaves in
    // ctx.currentImage is what RunStep reads.
    GpuResource* mask = EvaluateImage(*sources[InvertInput::kMaskIn], time, ctx);
    sources[InvertInput::kImageIn]->Evaluate(time, ctx);
    InvertSettings s;
    s.intensity = EvaluateFloat(*sources[InvertInput::kIntensity], time, ctx);
    // UseMaskImage is passed as a float and is not converted with AsBool.
    s.useMaskImage = EvaluateFloat(*sources[InvertInput::kUseMaskImage], time, ctx);
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& src, GpuResource& d) {
        return m.RunInvert(s, src, mask, d, ctx.region);
    });
}

GrainOp::GrainOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddFloatInput("Strength", 1.0f);
    AddFloatInput("Contrast", 0.0f);
    AddFloatInput("ContrastStr", 0.8f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<GrainFunction>());
    FinishDeclaration();
}

void GrainOp::GrainFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[GrainInput::kImageIn]->Evaluate(time, ctx);
    GrainSettings g;
    g.strength = EvaluateFloat(*sources[GrainInput::kStrength], time, ctx);
    g.contrast = EvaluateFloat(*sources[GrainInput::kContrast], time, ctx);
    g.contrastStr = EvaluateFloat(*sources[GrainInput::kContrastStr], time, ctx);
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& s, GpuResource& d) {
        // Grain passes the time to the manager along with its settings.
        return m.RunGrain(g, s, d, ctx.region, time);
    });
}

FeedbackOp::FeedbackOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddFloatInput("Influence", 0.8f);
    AddFloatInput("Intensity", 1.0f);
    AddFloatInput("Noise Strength", 0.0f);
    AddFloatInput("Noise Frequency", 35.5f);
    AddFloatInput("Noise Phase", 0.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<FeedbackFunction>());
    FinishDeclaration();
}

void FeedbackOp::FeedbackFunction::Rewind() {
    // Rewinding clears the feedback history the manager keeps; with no manager there is nothing to
    // clear.
    if (PostProcessManager* manager = CurrentPostProcessManager()) manager->ResetFeedbackHistory();
}

void FeedbackOp::FeedbackFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[FeedbackInput::kImageIn]->Evaluate(time, ctx);
    FeedbackSettings f;
    // Influence fills previousFrameInfluence, and Intensity fills currentFrameIntensity.
    f.previousFrameInfluence = EvaluateFloat(*sources[FeedbackInput::kInfluence], time, ctx);
    f.currentFrameIntensity = EvaluateFloat(*sources[FeedbackInput::kIntensity], time, ctx);
    f.noiseStrength = EvaluateFloat(*sources[FeedbackInput::kNoiseStrength], time, ctx);
    f.noiseFrequency = EvaluateFloat(*sources[FeedbackInput::kNoiseFrequency], time, ctx);
    f.noisePhase = EvaluateFloat(*sources[FeedbackInput::kNoisePhase], time, ctx);
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& s, GpuResource& d) {
        return m.RunFeedback(f, s, d, ctx.region, time);
    });
}

ColorCorrectionOp::ColorCorrectionOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    // Each group sets one default for all three channels: Mul, Pow, Post Mul and Max start at 1,
    // while the adds and Min start at 0.
    const struct {
        const char* suffix;
        float value;
    } groups[7] = {{" Pre Add", 0.0f}, {" Mul", 1.0f},  {" Pow", 1.0f}, {" Post Add", 0.0f},
                   {" Post Mul", 1.0f}, {" Min", 0.0f}, {" Max", 1.0f}};
    // Static storage keeps the generated names alive after the constructor returns, since only
    // their c_str pointers are passed on.
    static std::string names[7][3];
    for (int g = 0; g < 7; ++g) {
        const char* channels[3] = {"R", "G", "B"};
        for (int c = 0; c < 3; ++c) {
            // Names run group by group with the channel innermost ("R Pre Add", "G Pre Add", "B
            // Pre Add", then "R Mul"), so channel c of group g sits at input 1 + 3g + c.
            names[g][c] = std::string(channels[c]) + groups[g].suffix;
            AddFloatInput(names[g][c].c_str(), groups[g].value);
        }
    }
    AddFloatInput("Saturation", 1.0f);
    AddFloatInput("Preview", 0.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<ColorCorrectionFunction>());
    FinishDeclaration();
}

void ColorCorrectionOp::ColorCorrectionFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[ColorCorrectionInput::kImageIn]->Evaluate(time, ctx);
    ColorCorrectionSettings s;
    // Pointers into the settings' arrays in constructor order, so group g reads positions 1 + 3g
    // to 3 + 3g; Max, at g = 6, reads 19 to 21.
    float* groups[7] = {s.preAdd, s.mul, s.pow, s.postAdd, s.postMul, s.min, s.max};
    for (size_t g = 0; g < 7; ++g) ReadFloats(sources, ColorCorrectionInput::kPreAdd + g * 3, groups[g], 3, time, ctx);
    // kSaturation is 1 + 21 = 22 and kPreview is 23, just after the seven blocks.
    s.saturation = EvaluateFloat(*sources[ColorCorrectionInput::kSaturation], time, ctx);
    s.preview = EvaluateFloat(*sources[ColorCorrectionInput::kPreview], time, ctx);
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& src, GpuResource& d) {
        return m.RunColorCorrection(s, src, d, ctx.region);
    });
}

CCSplitToningOp::CCSplitToningOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddImageInput("MaskIn");
    // Highlights start at (1, 1, 1) and shadows at (0, 0, 0), each with influence 1.
    AddFloatInput("Hi R", 1.0f);
    AddFloatInput("Hi G", 1.0f);
    AddFloatInput("Hi B", 1.0f);
    AddFloatInput("Hi Influence", 1.0f);
    AddColorGroup("Highlights", 4);
    // The enum places Balance straight after Hi Influence, at 6.
    AddFloatInput("Balance", 0.5f);
    AddFloatInput("Lo R", 0.0f);
    AddFloatInput("Lo G", 0.0f);
    AddFloatInput("Lo B", 0.0f);
    AddFloatInput("Lo Influence", 1.0f);
    AddColorGroup("Shadows", 4);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<CCSplitToningFunction>());
    FinishDeclaration();
}

void CCSplitToningOp::CCSplitToningFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[CCSplitToningInput::kImageIn]->Evaluate(time, ctx);
    // Here the mask is evaluated after the image input, unlike in Invert.
    GpuResource* mask = EvaluateImage(*sources[CCSplitToningInput::kMaskIn], time, ctx);
    SplitToningSettings s;
    ReadFloats(sources, CCSplitToningInput::kHi, s.hi, 3, time, ctx);
    s.hiInfluence = EvaluateFloat(*sources[CCSplitToningInput::kHiInfluence], time, ctx);
    s.balance = EvaluateFloat(*sources[CCSplitToningInput::kBalance], time, ctx);
    ReadFloats(sources, CCSplitToningInput::kLo, s.lo, 3, time, ctx);
    s.loInfluence = EvaluateFloat(*sources[CCSplitToningInput::kLoInfluence], time, ctx);
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& src, GpuResource& d) {
        return m.RunSplitToning(s, src, mask, d, ctx.region);
    });
}

CCColorOp::CCColorOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddImageInput("MaskIn");
    // Eight hues times three suffixes give 24 inputs, at positions 2 to 25.
    static const char* const kWords[8] = {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"};
    static const char* const kSuffixes[3] = {" HUE", " Saturation", " Luminance"};
    // Static, like ColorCorrection's names, so the strings outlive the constructor.
    static std::string names[8][3];
    for (int w = 0; w < 8; ++w)
        for (int s = 0; s < 3; ++s) {
            // For example, w = 5 and s = 1 give "Blue Saturation" at position 2 + 15 + 1 = 18.
            names[w][s] = std::string(kWords[w]) + kSuffixes[s];
            AddFloatInput(names[w][s].c_str(), 0.0f);
        }
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<CCColorFunction>());
    FinishDeclaration();
}

void CCColorOp::CCColorFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[CCColorInput::kImageIn]->Evaluate(time, ctx);
    GpuResource* mask = EvaluateImage(*sources[CCColorInput::kMaskIn], time, ctx);
    CCColorSettings s;
    // Hue w fills s.colors[w] from positions 2 + 3w to 4 + 3w.
    for (size_t w = 0; w < 8; ++w) ReadFloats(sources, CCColorInput::kRed + w * 3, s.colors[w], 3, time, ctx);
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& src, GpuResource& d) {
        return m.RunCCColor(s, src, mask, d, ctx.region);
    });
}

CCHSLOp::CCHSLOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddImageInput("MaskIn");
    AddFloatInput("HUE", 0.0f);
    AddFloatInput("Saturation", 0.0f);
    AddFloatInput("Luminance", 0.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<CCHSLFunction>());
    FinishDeclaration();
}

void CCHSLOp::CCHSLFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[CCHSLInput::kImageIn]->Evaluate(time, ctx);
    GpuResource* mask = EvaluateImage(*sources[CCHSLInput::kMaskIn], time, ctx);
    CCHslSettings s;
    // HUE, Saturation and Luminance fill s.hsl in that order, starting at position 2.
    ReadFloats(sources, CCHSLInput::kHue, s.hsl, 3, time, ctx);
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& src, GpuResource& d) {
        return m.RunCCHsl(s, src, mask, d, ctx.region);
    });
}

CCToneOp::CCToneOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddImageInput("MaskIn");
    // All six tone inputs start at 0.
    for (const char* name : {"Exposure", "Contrast", "Highlights", "Shadows", "Whites", "Blacks"})
        AddFloatInput(name, 0.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<CCToneFunction>());
    FinishDeclaration();
}

void CCToneOp::CCToneFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[CCToneInput::kImageIn]->Evaluate(time, ctx);
    GpuResource* mask = EvaluateImage(*sources[CCToneInput::kMaskIn], time, ctx);
    float v[6];
    ReadFloats(sources, CCToneInput::kExposure, v, 6, time, ctx);
    // v keeps the constructor's order, Exposure to Blacks, and the aggregate receives the values
    // in that order.
    const CCToneSettings t{v[0], v[1], v[2], v[3], v[4], v[5]};
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& src, GpuResource& d) {
        return m.RunCCTone(t, src, mask, d, ctx.region);
    });
}

SSAOOp::SSAOOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddFloatInput("Radius", 0.2f);
    AddFloatInput("FadeStart", 0.3f);
    AddFloatInput("FadeEnd", 8.0f);
    AddFloatInput("Power", 1.0f);
    AddFloatInput("SurfaceEpsilon", 0.08f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<SSAOFunction>());
    FinishDeclaration();
}

void SSAOOp::SSAOFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[SSAOInput::kImageIn]->Evaluate(time, ctx);
    SsaoSettings s;
    s.radius = EvaluateFloat(*sources[SSAOInput::kRadius], time, ctx);
    s.fadeStart = EvaluateFloat(*sources[SSAOInput::kFadeStart], time, ctx);
    s.fadeEnd = EvaluateFloat(*sources[SSAOInput::kFadeEnd], time, ctx);
    s.power = EvaluateFloat(*sources[SSAOInput::kPower], time, ctx);
    s.surfaceEpsilon = EvaluateFloat(*sources[SSAOInput::kSurfaceEpsilon], time, ctx);
    // Without a G-buffer or its normal target the image passes through; the settings are evaluated
    // either way.
    if (!ctx.gbuffer) return;
    GpuResource* normals = ctx.gbuffer->Target(GBufferSet::kNormal);
    if (!normals) return;
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& src, GpuResource& d) {
        // Besides the image, the pass receives the G-buffer normals and the context's camera.
        return m.RunSsao(s, src, *normals, ctx.camera, d, ctx.region);
    });
}

DOFOp::DOFOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddFloatInput("FocalLength", 0.45f);
    AddFloatInput("FocalPlane", 1.0f);
    AddFloatInput("Apreture", 0.075f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<DOFFunction>());
    FinishDeclaration();
}

void DOFOp::DOFFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[DOFInput::kImageIn]->Evaluate(time, ctx);
    DofSettings s;
    s.focalLength = EvaluateFloat(*sources[DOFInput::kFocalLength], time, ctx);
    s.focalPlane = EvaluateFloat(*sources[DOFInput::kFocalPlane], time, ctx);
    s.aperture = EvaluateFloat(*sources[DOFInput::kApreture], time, ctx);
    // Without a depth target the image passes through unchanged.
    if (!ctx.depthTarget) return;
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& src, GpuResource& d) {
        // The chain's depth target and camera go to the pass along with the image.
        return m.RunDof(s, src, *ctx.depthTarget, ctx.camera, d, ctx.region);
    });
}

MotionBlurOp::MotionBlurOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddImageInput("MaskIn");
    // Strength defaults to 10 and Alpha to 1; Alpha is the one Evaluate checks.
    AddFloatInput("Strength", 10.0f);
    AddFloatInput("Alpha", 1.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<MotionBlurFunction>());
    FinishDeclaration();
}

void MotionBlurOp::MotionBlurFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[MotionBlurInput::kImageIn]->Evaluate(time, ctx);
    // If no image is current after the input, the mask and the settings are not evaluated at all.
    if (!ctx.currentImage) return;
    GpuResource* mask = EvaluateImage(*sources[MotionBlurInput::kMaskIn], time, ctx);
    MotionBlurSettings s;
    s.strength = EvaluateFloat(*sources[MotionBlurInput::kStrength], time, ctx);
    s.alpha = EvaluateFloat(*sources[MotionBlurInput::kAlpha], time, ctx);
    // Alpha at or below zero, or a missing G-buffer, lets the image through.
    if (s.alpha <= 0.0f || !ctx.gbuffer) return;
    GpuResource* velocity = ctx.gbuffer->Target(GBufferSet::kVelocity);
    GpuResource* normals = ctx.gbuffer->Target(GBufferSet::kNormal);
    // Both the velocity target and the normal target must exist.
    if (!velocity || !normals) return;
    RunStep(ctx, [&](PostProcessManager& m, GpuResource& src, GpuResource& d) {
        return m.RunMotionBlur(s, src, mask, *velocity, *normals, d, ctx.region);
    });
}

#pragma once
#include <array>
#include <memory>

#include "graph/RenderContext.h"

class Adapter;
class GpuResource;
class Screen;
class ShaderProgram;
struct GBufferSet;

// The full-screen passes image operators run, with their programs, private targets and settings.
// One instance, created at start-up before the project loads. Each operator copies its properties
// into its pass's settings and then runs the pass from a source image into a destination over a
// region. A pass whose shader did not build is left out (logged once at start-up): its Run
// returns false and the operator lets its input image through.
class PostProcessManager {
public:
    struct DofSettings { float focalLength = 0.45f, focalPlane = 1.0f, aperture = 0.075f; };
    struct ToneMappingSettings { float exposure = 1.0f, sharpen = 0.0f; };
    struct SsaoSettings {
        float radius = 0.2f, fadeEnd = 8.0f, fadeStart = 0.3f, power = 1.0f, surfaceEpsilon = 0.08f;
        float farPlane = 1000.0f, fieldOfView = 45.0f;
    };
    struct BloomSettings { float extractThreshold = 0.25f, radiusX = 50.0f, radiusY = 50.0f, intensity = 1.0f; };
    struct GaussBlurSettings { float intensity = 2.0f, radius = 50.0f; };
    struct FeedbackSettings {
        float previousFrameInfluence = 0.1f, currentFrameIntensity = 1.2f;
        float noiseStrength = 0.0f, noiseFrequency = 0.0f, noisePhase = 0.0f;
    };
    struct GrainSettings { float strength = 16.0f, fadeIn = 0.0f, contrast = 0.0f, contrastStr = 0.0f; };
    struct RadialBlurSettings { float intensity = 2.0f, radius = 25.0f, center[3] = {}; };
    struct MotionBlurSettings { float strength = 10.0f, alpha = 1.0f; };
    struct InvertSettings { float intensity = 1.0f, useMaskImage = 0.0f; };
    struct ColorCorrectionSettings {
        float preAdd[3] = {}, mul[3] = {1, 1, 1}, pow[3] = {1, 1, 1}, postAdd[3] = {}, postMul[3] = {1, 1, 1};
        float min[3] = {}, max[3] = {1, 1, 1};
        float saturation = 1.0f, preview = 0.0f;
    };
    struct SplitToningSettings {
        float hi[3] = {1, 1, 1}, hiInfluence = 1.0f, balance = 0.5f, lo[3] = {}, loInfluence = 1.0f;
    };
    struct CCColorSettings { float colors[8][3] = {}; };  // red .. magenta: hue, saturation, luminance
    struct CCHslSettings { float hsl[3] = {}; };
    struct CCToneSettings {
        float exposure = 0, contrast = 0, highlights = 0, shadows = 0, whites = 0, blacks = 0;
    };

    // Programs, in start-up order.
    enum Program {
        kDofBlur0, kDofBlur1, kDofCoC, kDofCombine,
        kFxaa, kToneMapping,
        kSsao, kSsaoBlurV, kSsaoBlurH, kSsaoCombine,
        kBloomExtract, kBloomBlurV, kBloomBlurH, kBloomCombine,
        kInvert, kFeedback, kFeedbackCopy,
        kGrain, kColorCorrection, kSplitToning, kCCTone, kCCColor, kCCHsl, kRadialBlur,
        kMotionBlur, kMotionVelocity, kMotionDownsample, kMotionBlurV, kMotionBlurH,
        kProgramCount
    };

    PostProcessManager();
    ~PostProcessManager();
    PostProcessManager(const PostProcessManager&) = delete;
    PostProcessManager& operator=(const PostProcessManager&) = delete;

    // Builds every program and private target, logging each step.
    void Initialize(Adapter& adapter, Screen& screen);

    // The program, or null when its shader did not build.
    ShaderProgram* Get(Program program) const;

    DofSettings dof;
    ToneMappingSettings toneMapping;
    SsaoSettings ssao;
    BloomSettings bloom;
    GaussBlurSettings gaussBlur;
    FeedbackSettings feedback;
    GrainSettings grain;
    RadialBlurSettings radialBlur;
    MotionBlurSettings motionBlur;
    InvertSettings invert;
    ColorCorrectionSettings colorCorrection;
    SplitToningSettings splitToning;
    CCColorSettings ccColor;
    CCHslSettings ccHsl;
    CCToneSettings ccTone;

    // Passes from source into destination over region (pixels of the destination; the region
    // pair is taken relative to the source's size). False when the pass is left out.
    bool RunToneMapping(GpuResource& source, GpuResource& destination, const Region& region);
    bool RunFxaa(GpuResource& source, GpuResource& destination, const Region& region);
    bool RunBloom(GpuResource& source, GpuResource& destination, const Region& region);
    bool RunRadialBlur(GpuResource& source, GpuResource& destination, const Region& region);
    bool RunInvert(GpuResource& source, GpuResource* mask, GpuResource& destination, const Region& region);
    bool RunGrain(GpuResource& source, GpuResource& destination, const Region& region, float time);
    bool RunColorCorrection(GpuResource& source, GpuResource& destination, const Region& region);
    bool RunSplitToning(GpuResource& source, GpuResource* mask, GpuResource& destination, const Region& region);
    bool RunCCColor(GpuResource& source, GpuResource* mask, GpuResource& destination, const Region& region);
    bool RunCCHsl(GpuResource& source, GpuResource* mask, GpuResource& destination, const Region& region);
    bool RunCCTone(GpuResource& source, GpuResource* mask, GpuResource& destination, const Region& region);
    // Ambient occlusion from the G-buffer's normal target (world normal, linear view depth in w)
    // seen through the camera, multiplied into the source.
    bool RunSsao(GpuResource& source, GpuResource& normalTarget, const CameraBlock& camera, GpuResource& destination,
                 const Region& region);
    const std::array<float, 14 * 4>& SsaoOffsets() const { return ssaoOffsets_; }
    GpuResource* SsaoTarget(int i) const { return ssaoTargets_[i].get(); }
    // Depth of field from the depth target (device depth) with the camera's near and far.
    bool RunDof(GpuResource& source, GpuResource& depthTarget, const CameraBlock& camera, GpuResource& destination,
                const Region& region);
    // The velocity step: the motion targets follow the region's size, the G-buffer velocity becomes
    // pixel vectors, tile maxima and their neighbourhood maxima (the last motion target).
    bool RunVelocityStep(GpuResource& velocity, const Region& region);
    // The reconstruction from the neighbourhood maxima of the last velocity step.
    bool RunMotionBlur(GpuResource& source, GpuResource* mask, GpuResource& velocity, GpuResource& normalTarget,
                       GpuResource& destination, const Region& region);
    GpuResource* MotionTarget(int i) const { return motionTargets_[i].get(); }
    bool RunFeedback(GpuResource& source, GpuResource& destination, const Region& region, float time);
    // Clears the first-run flag's effect: the next feedback run ignores the history again.
    void ResetFeedbackHistory() { feedbackFirstRun_ = true; }

    // Private targets, for tests and the benchmark.
    GpuResource* BloomTarget(int i) const { return bloomTargets_[i].get(); }
    GpuResource* FeedbackTarget(int i) const { return feedbackTargets_[i].get(); }

private:
    struct Textures {
        GpuResource* t[4] = {};
    };
    // The common pass run: parameters already set, textures bound; binds the destination(s)
    // alone, clears to zero, sets viewport and scissor to the region, draws three vertices and
    // unbinds.
    void Draw(ShaderProgram& program, GpuResource& destination, const Region& region,
              GpuResource* secondDestination = nullptr);

    void EnsureMotionTargets(const Region& region);

    Adapter* adapter_ = nullptr;
    std::array<std::unique_ptr<ShaderProgram>, kProgramCount> programs_;
    std::array<std::unique_ptr<GpuResource>, 4> dofTargets_;
    std::unique_ptr<GpuResource> ssaoNoise_;
    std::array<std::unique_ptr<GpuResource>, 2> ssaoTargets_;
    std::array<float, 14 * 4> ssaoOffsets_{};
    std::array<std::unique_ptr<GpuResource>, 2> bloomTargets_;
    std::array<std::unique_ptr<GpuResource>, 2> feedbackTargets_;
    std::array<std::unique_ptr<GpuResource>, 3> motionTargets_;
    bool feedbackFirstRun_ = true;
};

// The process-wide manager, null before start-up created it and after shutdown.
PostProcessManager* CurrentPostProcessManager();
void SetCurrentPostProcessManager(std::unique_ptr<PostProcessManager> manager);

#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "graph/RenderContext.h"
#include "image/PostSettings.h"

class Adapter;
class ConstantBuffer;
class GpuResource;
class Screen;
class ShaderProgram;

// The full-screen passes image operators run, with their programs and private targets. One
// instance, created at start-up before the project loads. Each pass runs with the settings it is
// given from a source image into a destination over a region. A pass whose shader did not build
// is left out (logged once at start-up): its run returns false and the operator lets its input
// image through.
class PostProcessManager {
public:
    // Programs, in start-up order; each is one row of the program table.
    enum Program {
        kDofBlur0, kDofBlur1, kDofDownsample, kDofTileMax, kDofCombine,
        kFxaa, kToneMapping,
        kSsao, kSsaoBlurV, kSsaoBlurH, kSsaoCombine,
        kSsaoDownsample, kSsaoHalf, kSsaoHalfBlurV, kSsaoHalfBlurH, kSsaoUpsample,
        kBloomExtract, kBloomDownsample, kBloomUpsample, kBloomCombine,
        kInvert, kFeedback, kFeedbackCopy,
        kGrain, kColorCorrection, kSplitToning, kCCTone, kCCColor, kCCHsl, kRadialBlur,
        kMotionBlur, kMotionVelocity, kMotionDownsample, kMotionBlurV, kMotionBlurH,
        kProgramCount
    };

    // What a program reads and writes: the images of the run and the private targets, which are
    // kept in creation order.
    enum Image : uint8_t {
        // DOF at half the region's size (rounded up): colour and circle,
        // the two targets of the first blur pass, the hexagon; and the largest circle per tile.
        kDofHalf, kDofBlurA, kDofBlurB, kDofBlurC, kDofTiles,
        kSsaoNoise, kSsaoOcclusion, kSsaoTemp,
        // Half resolution from the targets' corner: one G-buffer normal texel of each 2 x 2 block,
        // the occlusion and the blur's intermediate.
        kSsaoHalfDepth, kSsaoHalfOcclusion, kSsaoHalfTemp,
        // The bloom chain: level k is the region halved k + 1 times (from the corner of targets
        // that only grow); its downsample and the sum of it and the levels below (none for the
        // coarsest level).
        kBloomDown0, kBloomDown1, kBloomDown2, kBloomDown3, kBloomDown4, kBloomDown5, kBloomDown6,
        kBloomUp0, kBloomUp1, kBloomUp2, kBloomUp3, kBloomUp4, kBloomUp5,
        kFeedbackHistory, kFeedbackResult,
        kMotionHalf, kMotionTiles, kMotionNeighbours,
        kPrivateCount,
        kNoImage = kPrivateCount,
        kSource, kDestination, kMaskOrSource, kDepth, kNormals, kVelocity, kCoarser,
    };
    static constexpr int kBloomLevels = kBloomUp0 - kBloomDown0;

    PostProcessManager();
    ~PostProcessManager();
    PostProcessManager(const PostProcessManager&) = delete;
    PostProcessManager& operator=(const PostProcessManager&) = delete;

    // Builds every program and private target, logging each step.
    void Initialize(Adapter& adapter, Screen& screen);

    // The program, or null when its shader did not build.
    ShaderProgram* Get(Program program) const;

    // Passes from source into destination over region (pixels of the destination; the region
    // pair is taken relative to the source's size). False when the pass is left out.
    bool RunToneMapping(const ToneMappingSettings& settings, GpuResource& source, GpuResource& destination,
                        const Region& region);
    bool RunFxaa(GpuResource& source, GpuResource& destination, const Region& region);
    bool RunBloom(const BloomSettings& settings, GpuResource& source, GpuResource& destination, const Region& region);
    bool RunRadialBlur(const RadialBlurSettings& settings, GpuResource& source, GpuResource& destination,
                       const Region& region);
    bool RunInvert(const InvertSettings& settings, GpuResource& source, GpuResource* mask, GpuResource& destination,
                   const Region& region);
    bool RunGrain(const GrainSettings& settings, GpuResource& source, GpuResource& destination, const Region& region,
                  float time);
    bool RunColorCorrection(const ColorCorrectionSettings& settings, GpuResource& source, GpuResource& destination,
                            const Region& region);
    bool RunSplitToning(const SplitToningSettings& settings, GpuResource& source, GpuResource* mask,
                        GpuResource& destination, const Region& region);
    bool RunCCColor(const CCColorSettings& settings, GpuResource& source, GpuResource* mask, GpuResource& destination,
                    const Region& region);
    bool RunCCHsl(const CCHslSettings& settings, GpuResource& source, GpuResource* mask, GpuResource& destination,
                  const Region& region);
    bool RunCCTone(const CCToneSettings& settings, GpuResource& source, GpuResource* mask, GpuResource& destination,
                   const Region& region);
    // Ambient occlusion from the G-buffer's normal target (world normal, linear view depth in w)
    // seen through the camera, multiplied into the source. Estimated and blurred at half
    // resolution and brought back guided by depth, unless the settings ask for full resolution.
    bool RunSsao(const SsaoSettings& settings, GpuResource& source, GpuResource& normalTarget,
                 const CameraBlock& camera, GpuResource& destination, const Region& region);
    const std::array<float, 14 * 4>& SsaoOffsets() const { return ssaoOffsets_; }
    GpuResource* SsaoTarget(int i) const { return targets_[size_t(kSsaoOcclusion + i)].get(); }
    // Depth of field from the depth target (device depth) with the camera's near and far.
    bool RunDof(const DofSettings& settings, GpuResource& source, GpuResource& depthTarget, const CameraBlock& camera,
                GpuResource& destination, const Region& region);
    // The velocity step: the motion targets follow the region's size, the G-buffer velocity becomes
    // pixel vectors, tile maxima and their neighbourhood maxima (the last motion target).
    bool RunVelocityStep(const MotionBlurSettings& settings, GpuResource& velocity, const Region& region);
    // The reconstruction from the neighbourhood maxima of the last velocity step.
    bool RunMotionBlur(const MotionBlurSettings& settings, GpuResource& source, GpuResource* mask,
                       GpuResource& velocity, GpuResource& normalTarget, GpuResource& destination,
                       const Region& region);
    GpuResource* MotionTarget(int i) const { return targets_[size_t(kMotionHalf + i)].get(); }
    bool RunFeedback(const FeedbackSettings& settings, GpuResource& source, GpuResource& destination,
                     const Region& region, float time);
    // Clears the first-run flag's effect: the next feedback run ignores the history again.
    void ResetFeedbackHistory() { feedbackFirstRun_ = true; }

    // Private targets, for tests and the benchmark.
    GpuResource* BloomTarget(int i) const { return targets_[size_t(kBloomDown0 + i)].get(); }
    GpuResource* FeedbackTarget(int i) const { return targets_[size_t(kFeedbackHistory + i)].get(); }

private:
    // The images of one run that the table's rows name.
    struct RunImages {
        GpuResource* source = nullptr;
        GpuResource* destination = nullptr;
        GpuResource* mask = nullptr;
        GpuResource* depth = nullptr;
        GpuResource* normals = nullptr;
        GpuResource* velocity = nullptr;
        GpuResource* coarser = nullptr;  // the coarser level a bloom upsample reads
    };

    // True when every listed program built and the private targets exist.
    bool Ready(std::initializer_list<Program> programs) const;
    GpuResource* Resolve(Image image, const RunImages& images) const;
    // The one way a program runs: parameters written by setParameters into its first constant
    // buffer, the row's inputs bound, its targets bound alone and cleared to zero, viewport and
    // scissor set to the region, three vertices drawn, everything unbound again.
    template <typename SetParameters>
    void RunProgram(Program program, const RunImages& images, const Region& region, SetParameters&& setParameters);

    void MakeSsaoNoise(Adapter& adapter);
    void EnsureBloomTargets(const Region& region);
    void EnsureDofTargets(const Region& region);
    void EnsureSsaoHalfTargets(const Region& region);
    // Recreates the pass's region-following targets whose size no longer matches the region.
    void EnsureRegionTargets(const Region& region, const char* pass);

    Adapter* adapter_ = nullptr;
    std::array<std::unique_ptr<ShaderProgram>, kProgramCount> programs_;
    std::array<std::unique_ptr<GpuResource>, kPrivateCount> targets_;
    std::array<float, 14 * 4> ssaoOffsets_{};
    bool feedbackFirstRun_ = true;
};

// The process-wide manager, null before start-up created it and after shutdown.
PostProcessManager* CurrentPostProcessManager();
void SetCurrentPostProcessManager(std::unique_ptr<PostProcessManager> manager);

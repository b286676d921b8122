/*
 * Owns the post-process GPU programs and private render targets, and runs each pass as a chain of
 * full-screen draws. Two constexpr tables drive everything: kPrograms gives each program its
 * shader, entry points, sampled inputs by slot and outputs, and kTargets gives each private target
 * its format, size shift and flags; static_asserts tie both to the manager's enums and pass names.
 * Initialize must run before any pass: it builds programs and targets pass by pass and leaves a
 * failed program's slot empty, so Ready and the pass's Run method report false. Each Run method
 * checks Ready, sizes any region-dependent targets, then calls RunProgram once per step.
 * RunProgram fills constant buffer 0 through a callback, binds inputs resolved from RunImages or
 * the target array, draws over the region and unbinds.
 */
#include "image/PostProcessManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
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
// The one manager reached through CurrentPostProcessManager. Assigning a new one through
// SetCurrentPostProcessManager destroys the previous instance.
std::unique_ptr<PostProcessManager> g_manager;

// The noise and the occlusion offsets come from a generator with the classic C library's
// sequence (linear congruential, seed 1, 15-bit results 0..32767), so every start and every
// platform gets the same values; glibc's rand() has a different range and sequence.
class ClassicRand {
public:
    // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus, and bits 16 to 30
    // form the result. From state 1 the first call gives 1 * 214013 + 2531011 = 2745024, and
    // 2745024 >> 16 = 41.
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return int((state_ >> 16) & 0x7FFFu);
    }

private:
    // Starts at 1 for every new generator, so each MakeSsaoNoise call replays the same sequence.
    uint32_t state_ = 1;
};

using Manager = PostProcessManager;

// The start-up notices, in order; every program and target row names the one it is built under.
constexpr const char* kPasses[] = {"DOF",   "FXAA",  "Tonemapping",     "SSAO",          "Bloom",  "GaussBlur",
                                   "Invert", "Feedback", "Grain", "ColorCorrection", "CCSplitToning", "CCTone",
                                   "CCColor", "CCHSL", "RadialBlur", "MotionBlur"};

// SamplerFor turns the first three into linear-wrap, linear-clamp and point-clamp samplers; kImage
// takes ImageSamplerDesc instead.
enum class Sampling : uint8_t { kLinearWrap, kLinearClamp, kPoint, kImage };

// A slot whose image is kNoImage ends the input list: RunProgram stops binding at the first such
// slot, so each row fills its slots from 0 without gaps.
struct Input {
    Manager::Image image = Manager::kNoImage;
    Sampling sampling = Sampling::kLinearClamp;
};

// The second output defaults to kNoImage, which Resolve turns into a null second colour target. In
// the table only the first DOF blur writes two targets.
struct Outputs {
    Manager::Image first = Manager::kNoImage;
    Manager::Image second = Manager::kNoImage;
};

// One full-screen program: where its shader comes from, what it samples (by texture slot) and
// which targets it draws into.
struct ProgramRow {
    // Must equal the row's index in kPrograms, because RunProgram looks rows up by program id;
    // ProgramTableIsWellFormed enforces this.
    Manager::Program program;
    // Must be one of kPasses. Initialize builds the row while handling that pass, so the row's
    // place in the start-up order follows the pass, not the table.
    const char* pass;
    // Rows sharing a shader differ only in entry points. The "copy" shader is not registered by
    // ManifestRegistration.
    const char* shader;
    ShaderEntryPoints entries;
    // Up to five inputs; the array index is the pixel-stage texture slot the input is bound to.
    std::array<Input, 5> inputs;
    Outputs outputs;
};

// Fills only the vertex and pixel entry points of ShaderEntryPoints and leaves the other four
// stages null, since every program here is a full-screen pixel pass.
constexpr ShaderEntryPoints Pixel(const char* vertex, const char* pixel) {
    return ShaderEntryPoints{vertex, nullptr, nullptr, nullptr, pixel, nullptr};
}

// Short names used throughout the program table.
constexpr Sampling kWrap = Sampling::kLinearWrap, kClamp = Sampling::kLinearClamp, kPoint = Sampling::kPoint;

// clang-format off
constexpr ProgramRow kPrograms[] = {
    {Manager::kDofBlur0, "DOF", "dof", Pixel("VS", "PSHexBlurPass0"),
        {{{Manager::kDofHalf, kClamp}, {Manager::kDofTiles, kPoint}}}, {Manager::kDofBlurA, Manager::kDofBlurB}},
    {Manager::kDofBlur1, "DOF", "dof", Pixel("VS", "PSHexBlurPass1"),
        {{{Manager::kDofBlurA, kClamp}, {Manager::kDofBlurB, kClamp}, {Manager::kDofTiles, kPoint}}},
        {Manager::kDofBlurC}},
    {Manager::kDofDownsample, "DOF", "dof", Pixel("VS", "PSDownsample"),
        {{{Manager::kSource, kClamp}, {Manager::kDepth, kPoint}}}, {Manager::kDofHalf}},
    {Manager::kDofTileMax, "DOF", "dof", Pixel("VS", "PSTileMax"),
        {{{Manager::kDofHalf, kPoint}}}, {Manager::kDofTiles}},
    {Manager::kDofCombine, "DOF", "dof", Pixel("VS", "PSCombine"),
        {{{Manager::kSource, kClamp}, {Manager::kDepth, kPoint}, {Manager::kDofBlurC, kPoint}}},
        {Manager::kDestination}},
    {Manager::kFxaa, "FXAA", "fxaa", Pixel("mainVS", "mainPS"),
        {{{Manager::kSource, kWrap}}}, {Manager::kDestination}},
    {Manager::kToneMapping, "Tonemapping", "toneMapping", Pixel("mainVS", "mainPS"),
        {{{Manager::kSource, kWrap}}}, {Manager::kDestination}},
    {Manager::kSsao, "SSAO", "ssao", Pixel("VS", "PS"),
        {{{Manager::kNormals, kClamp}, {Manager::kSsaoNoise, kWrap}}}, {Manager::kSsaoOcclusion}},
    {Manager::kSsaoBlurV, "SSAO", "ssaoBlur", Pixel("VS", "PSVertical"),
        {{{Manager::kSsaoOcclusion, kClamp}, {Manager::kNormals, kClamp}}}, {Manager::kSsaoTemp}},
    {Manager::kSsaoBlurH, "SSAO", "ssaoBlur", Pixel("VS", "PSHorizontal"),
        {{{Manager::kSsaoTemp, kClamp}, {Manager::kNormals, kClamp}}}, {Manager::kSsaoOcclusion}},
    {Manager::kSsaoCombine, "SSAO", "ssaoBlur", Pixel("VS", "PSCombine"),
        {{{Manager::kSource, kClamp}, {Manager::kSsaoOcclusion, kClamp}}}, {Manager::kDestination}},
    {Manager::kSsaoDownsample, "SSAO", "ssao", Pixel("VS", "PSDownsampleDepth"),
        {{{Manager::kNormals, kPoint}}}, {Manager::kSsaoHalfDepth}},
    {Manager::kSsaoHalf, "SSAO", "ssao", Pixel("VS", "PS"),
        {{{Manager::kSsaoHalfDepth, kClamp}, {Manager::kSsaoNoise, kWrap}}}, {Manager::kSsaoHalfOcclusion}},
    {Manager::kSsaoHalfBlurV, "SSAO", "ssaoBlur", Pixel("VS", "PSVertical"),
        {{{Manager::kSsaoHalfOcclusion, kClamp}, {Manager::kSsaoHalfDepth, kClamp}}}, {Manager::kSsaoHalfTemp}},
    {Manager::kSsaoHalfBlurH, "SSAO", "ssaoBlur", Pixel("VS", "PSHorizontal"),
        {{{Manager::kSsaoHalfTemp, kClamp}, {Manager::kSsaoHalfDepth, kClamp}}}, {Manager::kSsaoHalfOcclusion}},
    {Manager::kSsaoUpsample, "SSAO", "ssaoBlur", Pixel("VS", "PSUpsampleCombine"),
        {{{Manager::kSource, kClamp}, {Manager::kSsaoHalfOcclusion, kPoint}, {Manager::kNormals, kPoint},
          {Manager::kSsaoHalfDepth, kPoint}}}, {Manager::kDestination}},
    {Manager::kBloomExtract, "Bloom", "bloom", Pixel("VS", "PSExtract"),
        {{{Manager::kSource, kWrap}}}, {Manager::kBloomDown0}},
    // Run once per level, from the level above (or the one below) into the level's target.
    {Manager::kBloomDownsample, "Bloom", "bloomBlur", Pixel("VS", "PSDownsample"),
        {{{Manager::kSource, kClamp}}}, {Manager::kDestination}},
    {Manager::kBloomUpsample, "Bloom", "bloomBlur", Pixel("VS", "PSUpsample"),
        {{{Manager::kSource, kClamp}, {Manager::kCoarser, kClamp}}}, {Manager::kDestination}},
    {Manager::kBloomCombine, "Bloom", "bloom", Pixel("VS", "PSBloom"),
        {{{Manager::kSource, kWrap}, {Manager::kCoarser, kClamp}}}, {Manager::kDestination}},
    {Manager::kInvert, "Invert", "invert", Pixel("VS", "PS"),
        {{{Manager::kSource, kClamp}, {Manager::kMaskOrSource, kClamp}}}, {Manager::kDestination}},
    {Manager::kFeedback, "Feedback", "feedback", Pixel("VS", "PS"),
        {{{Manager::kSource, kClamp}, {Manager::kFeedbackHistory, kClamp}}}, {Manager::kFeedbackResult}},
    // Run twice: into the destination, then into the history.
    {Manager::kFeedbackCopy, "Feedback", "copy", Pixel("VS", "PS"),
        {{{Manager::kFeedbackResult, Sampling::kImage}}}, {Manager::kDestination}},
    {Manager::kGrain, "Grain", "grain", Pixel("VS", "PS"),
        {{{Manager::kSource, kClamp}}}, {Manager::kDestination}},
    {Manager::kColorCorrection, "ColorCorrection", "colorCorrection", Pixel("VS", "PS"),
        {{{Manager::kSource, kClamp}}}, {Manager::kDestination}},
    {Manager::kSplitToning, "CCSplitToning", "ccSplitToning", Pixel("VS", "PS"),
        {{{Manager::kSource, kClamp}, {Manager::kMaskOrSource, kClamp}}}, {Manager::kDestination}},
    {Manager::kCCTone, "CCTone", "ccTone", Pixel("VS", "PS"),
        {{{Manager::kSource, kClamp}, {Manager::kMaskOrSource, kClamp}}}, {Manager::kDestination}},
    {Manager::kCCColor, "CCColor", "ccColor", Pixel("VS", "PS"),
        {{{Manager::kSource, kClamp}, {Manager::kMaskOrSource, kClamp}}}, {Manager::kDestination}},
    {Manager::kCCHsl, "CCHSL", "ccHSL", Pixel("VS", "PS"),
        {{{Manager::kSource, kClamp}, {Manager::kMaskOrSource, kClamp}}}, {Manager::kDestination}},
    {Manager::kRadialBlur, "RadialBlur", "radialBlur", Pixel("VS", "PS"),
        {{{Manager::kSource, kClamp}}}, {Manager::kDestination}},
    {Manager::kMotionBlur, "MotionBlur", "motionBlur", Pixel("VS", "PS"),
        {{{Manager::kSource, kClamp}, {Manager::kMotionNeighbours, kPoint}, {Manager::kMaskOrSource, kClamp},
          {Manager::kVelocity, kPoint}, {Manager::kNormals, kPoint}}}, {Manager::kDestination}},
    {Manager::kMotionVelocity, "MotionBlur", "motionBlur", Pixel("VS", "PSVelocityFromView"),
        {{{Manager::kVelocity, kClamp}}}, {Manager::kMotionHalf}},
    {Manager::kMotionDownsample, "MotionBlur", "motionBlur", Pixel("VS", "PSDownsample"),
        {{{Manager::kMotionHalf, kClamp}}}, {Manager::kMotionTiles}},
    // The vertical half of the neighbourhood maximum; the horizontal half writes back into the
    // tile target and the two are swapped after it.
    {Manager::kMotionBlurV, "MotionBlur", "motionBlur", Pixel("VS", "PSBlurV"),
        {{{Manager::kMotionTiles, kPoint}}}, {Manager::kMotionNeighbours}},
    {Manager::kMotionBlurH, "MotionBlur", "motionBlur", Pixel("VS", "PSBlurH"),
        {{{Manager::kMotionNeighbours, kPoint}}}, {Manager::kMotionTiles}},
};

// The private targets, in creation order (the noise texture is made by hand). Sizes are the
// screen's (or for those that follow the region, the region's) shifted right by `shift`.
struct TargetRow {
    // Index into targets_; TargetTableIsWellFormed requires it to be below kPrivateCount.
    Manager::Image image;
    const char* pass;
    uint32_t format;
    // Size divisor as a power of two. For example, shift 4 on a 1920x1080 basis gives 120x67,
    // because 1080 >> 4 = 67, and MakeTarget keeps each side at least 1.
    uint32_t shift;
    // Copied as is into the resource description's flags2. Here only the full-resolution SSAO
    // targets and the feedback targets set kScreenFull.
    uint32_t flags2;
    // ORed into the texture, render-target and shader-resource flags MakeTarget always sets. Only
    // the motion-blur targets add unordered access.
    uint32_t extraFlags;
    // Only these rows are resized by EnsureRegionTargets. The others keep their Initialize size
    // from the screen unless their pass has its own Ensure method (bloom, DOF, half-resolution
    // SSAO).
    bool followsRegion;
};

// The bloom chain has seven downsample levels (shifts 1 to 7) but six upsample targets: the
// coarsest downsample level feeds the first upsample directly and never needs its own upsample
// target.
constexpr TargetRow kTargets[] = {
    {Manager::kDofHalf, "DOF", FormatCode::RGBA16F, 1, 0, 0, false},
    {Manager::kDofBlurA, "DOF", FormatCode::RGBA16F, 1, 0, 0, false},
    {Manager::kDofBlurB, "DOF", FormatCode::RGBA16F, 1, 0, 0, false},
    {Manager::kDofBlurC, "DOF", FormatCode::RGBA16F, 1, 0, 0, false},
    {Manager::kDofTiles, "DOF", FormatCode::RG16F, 4, 0, 0, false},
    {Manager::kSsaoOcclusion, "SSAO", FormatCode::RGBA8, 0, ResourceDesc::kScreenFull, 0, false},
    {Manager::kSsaoTemp, "SSAO", FormatCode::RGBA8, 0, ResourceDesc::kScreenFull, 0, false},
    {Manager::kSsaoHalfDepth, "SSAO", FormatCode::RGBA32F, 1, 0, 0, false},
    {Manager::kSsaoHalfOcclusion, "SSAO", FormatCode::RGBA8, 1, 0, 0, false},
    {Manager::kSsaoHalfTemp, "SSAO", FormatCode::RGBA8, 1, 0, 0, false},
    {Manager::kBloomDown0, "Bloom", FormatCode::RGBA16F, 1, 0, 0, false},
    {Manager::kBloomDown1, "Bloom", FormatCode::RGBA16F, 2, 0, 0, false},
    {Manager::kBloomDown2, "Bloom", FormatCode::RGBA16F, 3, 0, 0, false},
    {Manager::kBloomDown3, "Bloom", FormatCode::RGBA16F, 4, 0, 0, false},
    {Manager::kBloomDown4, "Bloom", FormatCode::RGBA16F, 5, 0, 0, false},
    {Manager::kBloomDown5, "Bloom", FormatCode::RGBA16F, 6, 0, 0, false},
    {Manager::kBloomDown6, "Bloom", FormatCode::RGBA16F, 7, 0, 0, false},
    {Manager::kBloomUp0, "Bloom", FormatCode::RGBA16F, 1, 0, 0, false},
    {Manager::kBloomUp1, "Bloom", FormatCode::RGBA16F, 2, 0, 0, false},
    {Manager::kBloomUp2, "Bloom", FormatCode::RGBA16F, 3, 0, 0, false},
    {Manager::kBloomUp3, "Bloom", FormatCode::RGBA16F, 4, 0, 0, false},
    {Manager::kBloomUp4, "Bloom", FormatCode::RGBA16F, 5, 0, 0, false},
    {Manager::kBloomUp5, "Bloom", FormatCode::RGBA16F, 6, 0, 0, false},
    {Manager::kFeedbackHistory, "Feedback", FormatCode::RGBA16F, 0, ResourceDesc::kScreenFull, 0, false},
    {Manager::kFeedbackResult, "Feedback", FormatCode::RGBA16F, 0, ResourceDesc::kScreenFull, 0, false},
    {Manager::kMotionHalf, "MotionBlur", FormatCode::RG16F, 1, 0, ResourceDesc::kUnorderedAccess, true},
    {Manager::kMotionTiles, "MotionBlur", FormatCode::RG16F, 2, 0, ResourceDesc::kUnorderedAccess, true},
    {Manager::kMotionNeighbours, "MotionBlur", FormatCode::RG16F, 2, 0, ResourceDesc::kUnorderedAccess, true},
};
// clang-format on

constexpr bool IsPass(const char* pass) {
    // string_view comparison is constexpr, which lets the static_asserts below check pass names at
    // compile time.
    for (const char* p : kPasses)
        if (std::string_view(p) == pass) return true;
    return false;
}
// The row count must equal kProgramCount, and row i must name program i, so that kPrograms[id] and
// programs_[id] always describe the same program.
constexpr bool ProgramTableIsWellFormed() {
    if (std::size(kPrograms) != size_t(Manager::kProgramCount)) return false;
    for (size_t i = 0; i < std::size(kPrograms); ++i)
        if (size_t(kPrograms[i].program) != i || !IsPass(kPrograms[i].pass)) return false;
    return true;
}
// A row naming a pass outside kPasses would never be created, because Initialize only visits the
// listed passes.
constexpr bool TargetTableIsWellFormed() {
    for (const TargetRow& row : kTargets)
        if (row.image >= Manager::kPrivateCount || !IsPass(row.pass)) return false;
    return true;
}
static_assert(ProgramTableIsWellFormed(), "program rows must follow PostProcessManager::Program and name a pass");
static_assert(TargetTableIsWellFormed(), "target rows must name a private target and a pass");

// The offline compiler writes every stage of these.
struct ManifestRegistration {
    // Runs during static initialization, before any manager exists, so every shader and
    // entry-point pair in kPrograms is registered before Initialize builds them.
    ManifestRegistration() {
        // "copy" is the G-buffer pass's and already listed.
        for (const ProgramRow& row : kPrograms)
            if (std::string_view(row.shader) != "copy") RegisterShaderProgram({row.shader, row.entries});
    }
} kManifest;

// The clamp addressing is packed once and shared by the linear-clamp and point cases.
SamplerDesc SamplerFor(Sampling sampling) {
    const uint32_t clamp = SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp);
    switch (sampling) {
        case Sampling::kLinearWrap:
            return DefaultSamplerDesc(SamplerFilter::Linear | SamplerAddress::Pack(SamplerAddress::Wrap,
                                                                                   SamplerAddress::Wrap,
                                                                                   SamplerAddress::Wrap));
        case Sampling::kLinearClamp: return DefaultSamplerDesc(SamplerFilter::Linear | clamp);
        case Sampling::kPoint: return DefaultSamplerDesc(SamplerFilter::Point | clamp);
        // Breaks out so kImage, like any value outside the enum, reaches the image sampler below.
        case Sampling::kImage: break;
    }
    return ImageSamplerDesc();
}

// Every target is both a render target and a shader resource, so one step can write it and a later
// step sample it. Each side is shifted and clamped to at least 1: width 100 with shift 7 gives 0,
// which becomes 1.
std::unique_ptr<GpuResource> MakeTarget(Adapter& adapter, const TargetRow& row, uint32_t width, uint32_t height) {
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                             ResourceDesc::kShaderResource | ResourceDesc::kUsageDefault |
                                             row.extraFlags,
                                         row.format, std::max(width >> row.shift, 1u),
                                         std::max(height >> row.shift, 1u));
    desc.flags2 = row.flags2;
    return std::make_unique<GpuResource>(&adapter, desc);
}

// The scale and offset come from ComputeRegionParameters for the region against this particular
// texture's size, so each call must pass the texture the program actually samples. Bloom and the
// SSAO upsample pass their own constant names.
void SetRegionPair(ConstantBuffer& cb, const Region& region, const GpuResource& source,
                   const char* scaleName = "gRegionScale", const char* offsetName = "gRegionOffset") {
    const RegionParameters p = ComputeRegionParameters(region, source.Width(), source.Height());
    cb.Set(scaleName, p.scale);
    cb.Set(offsetName, p.offset);
}

// Sends the region's size, not the target's or the screen's.
void SetScreenSize(ConstantBuffer& cb, const Region& region) {
    const float size[2] = {float(region.width), float(region.height)};
    cb.Set("gScreenSize", size);
}

// The parameters every masked colour pass shares.
void SetMaskedCommon(ConstantBuffer& cb, const Region& region, const GpuResource& source, const GpuResource* mask) {
    SetRegionPair(cb, region, source);
    SetScreenSize(cb, region);
    cb.Set("gMaskImageConnected", mask ? 1.0f : 0.0f);
}

// How many bloom levels the region gets: halvings while the smaller side keeps at least 8 texels
// (coarser levels would be mostly edge), at most the chain's length, at least one.
int BloomLevelCount(const Region& region) {
    // Level k covers side >> (k + 1), so another level is added while side >> (levels + 1) stays
    // at least 8. For a 1920x1080 region, side 1080 gives 270, 135, 67, 33, 16 and 8 for levels 2
    // to 7, then 4 stops it, so up to 7 levels within kBloomLevels. A 20-pixel side gives 20 >> 2
    // = 5, hence one level. An empty region counts as side 1.
    const int side = std::max(std::min(region.width, region.height), 1);
    int levels = 1;
    while (levels < Manager::kBloomLevels && (side >> (levels + 1)) >= 8) ++levels;
    return levels;
}

// The variance, per axis in half-resolution texels squared, of the glow one point leaves through
// level k alone: each downsample adds 1.75 texels squared of the finer level, each B-spline
// upsample 1/3 of the coarser level, so level j adds (1.75 / 4 + 1 / 3) 4^j, the extract from full
// resolution and the final upsample making up level 0's share. Summed: 0.771 (4^(k+1) - 1) / 3.
double BloomLevelVariance(int k) { return (1.75 / 4.0 + 1.0 / 3.0) * (std::pow(4.0, k + 1) - 1.0) / 3.0; }

// The levels' weights, summing to one so the glow keeps the extracted energy. The radius is three
// standard deviations of the glow in half-resolution texels, as it was for the Gaussian this
// chain replaced. The weights are a bell over the level index, one level wide, slid along
// the levels until the mixture of their glows has that variance: narrow enough that no faint wide
// tail carries the variance while the visible glow stays small, wide enough that each level's
// coarser neighbours round off the square edge of its own (separable) glow.
std::array<float, Manager::kBloomLevels> BloomLevelWeights(float radius, int levels) {
    // Three standard deviations make the radius, so the target variance is (radius / 3)^2. A
    // radius of 30 asks for 100 texels squared.
    const double variance = double(radius) * radius / 9.0;
    const double width = 1.0;
    // Normalises the bell's weights before mixing, so the returned variance is a weighted mean of
    // the level variances. Weights past the used levels stay zero.
    auto weights = [&](double centre) {
        std::array<double, Manager::kBloomLevels> w{};
        double sum = 0.0, mixed = 0.0;
        for (int k = 0; k < levels; ++k) {
            w[size_t(k)] = std::exp(-0.5 * (k - centre) * (k - centre) / (width * width));
            sum += w[size_t(k)];
        }
        for (int k = 0; k < levels; ++k) {
            w[size_t(k)] /= sum;
            mixed += w[size_t(k)] * BloomLevelVariance(k);
        }
        return std::pair{w, mixed};
    };
    // The mixture's variance rises with the bell's centre: bisect it.
    double lo = -2.0 * width - 1.0, hi = levels + 2.0 * width;
    // Fifty halvings shrink a bracket of about a dozen levels far below float precision, so the
    // loop needs no tolerance test.
    for (int i = 0; i < 50; ++i) {
        const double mid = 0.5 * (lo + hi);
        (weights(mid).second < variance ? lo : hi) = mid;
    }
    // Zero-filled, so levels beyond `levels` carry no weight.
    std::array<float, Manager::kBloomLevels> result{};
    const auto w = weights(0.5 * (lo + hi)).first;
    for (int k = 0; k < levels; ++k) result[size_t(k)] = float(w[size_t(k)]);
    return result;
}

// Level k of the bloom chain covers the region halved k + 1 times, from the targets' corner.
Region BloomLevelRegion(const Region& region, int k) {
    // For a 1920x1080 region, level 0 is 960x540 and level 6 is 15x8. The origin is always the
    // target's corner, whatever the region's own x and y.
    return Region{0, 0, std::max(region.width >> (k + 1), 1), std::max(region.height >> (k + 1), 1)};
}

// The scale from a level's UV (0..1 over its region) into its target's UV.
void SetLevelScale(ConstantBuffer& cb, const char* name, const Region& level, const GpuResource& target) {
    // Targets can be larger than the level because the bloom chain only grows. A 960x540 level in
    // a 1000x600 target gives a scale of 0.96 by 0.9.
    const float scale[2] = {float(level.width) / float(target.Width()), float(level.height) / float(target.Height())};
    cb.Set(name, scale);
}

// The half-resolution blur's Gaussian, in half texels: the full-resolution kernel's sigma of 2
// pixels, less what each half texel's 2-pixel footprint and the bilinear upsample already spread.
constexpr float kSsaoHalfBlurSigma = 0.75f;

// Used where a step must cover its whole target: the DOF tile pass, the motion-blur targets and
// the feedback copies.
Region Whole(const GpuResource& target) { return Region{0, 0, int32_t(target.Width()), int32_t(target.Height())}; }
}  // namespace

PostProcessManager* CurrentPostProcessManager() { return g_manager.get(); }
// Passing a new manager releases the old one first, together with all its programs and targets.
void SetCurrentPostProcessManager(std::unique_ptr<PostProcessManager> manager) { g_manager = std::move(manager); }

// Creates nothing: programs, targets and the adapter pointer come from Initialize.
PostProcessManager::PostProcessManager() = default;

PostProcessManager::~PostProcessManager() {
    // Reverse of creation: targets of the later passes first, then the programs.
    for (size_t i = targets_.size(); i-- > 0;) targets_[i].reset();
    for (size_t i = programs_.size(); i-- > 0;) programs_[i].reset();
}

// A program that exists but did not link counts as absent, so callers test a single pointer.
ShaderProgram* PostProcessManager::Get(Program program) const {
    ShaderProgram* p = programs_[program].get();
    return p && p->Linked() ? p : nullptr;
}

// An empty list is ready. Every Run method calls this before touching programs_, because
// RunProgram dereferences the slot unconditionally.
bool PostProcessManager::Ready(std::initializer_list<Program> programs) const {
    // Programs are built with the targets, so a built program means its targets exist.
    for (Program program : programs)
        if (!Get(program)) return false;
    return true;
}

// Stores the adapter for the Ensure methods, which reallocate targets later. The screen size is
// clamped to at least 1 so a zero-sized screen still yields 1x1 targets. Work goes pass by pass in
// kPasses order: that pass's programs, then for SSAO the noise, then its targets. A program that
// fails is logged and its slot left empty, but the pass's targets are still created.
void PostProcessManager::Initialize(Adapter& adapter, Screen& screen) {
    adapter_ = &adapter;
    // One copy render state, fetched once and shared by every program built below.
    const RenderState* state = adapter.GetRenderState(CopyRenderStateDesc());
    const uint32_t w = uint32_t(std::max(screen.Width(), 1)), h = uint32_t(std::max(screen.Height(), 1));

    LogText("Initializing PostProcessManager\n");
    for (const char* pass : kPasses) {
        Log("Initializing %s\n", pass);
        for (const ProgramRow& row : kPrograms) {
            if (std::string_view(row.pass) != pass) continue;
            auto program = std::make_unique<ShaderProgram>();
            // Both a failed build and an unlinked result leave the pass out. The slot stays empty,
            // so Ready reports the pass missing.
            if (!BuildBuiltInProgram(row.shader, row.entries, *program) || !program->Linked()) {
                LogLine("Pass left out: shader %s entry %s did not build", row.shader, row.entries.pixel);
                continue;
            }
            program->renderState = state;
            programs_[row.program] = std::move(program);
        }
        // The noise texture is not a kTargets row, so it is created here, during the SSAO pass's
        // turn.
        if (std::string_view(pass) == "SSAO") MakeSsaoNoise(adapter);
        for (const TargetRow& row : kTargets)
            if (std::string_view(row.pass) == pass) targets_[row.image] = MakeTarget(adapter, row, w, h);
    }
    LogText("Initializing PostProcessManager done\n");
}

// A fresh generator's first 64 draws fill the 4x4 RGBA8 noise texture, and the next 14 give the
// offset lengths, so the order of the two loops fixes both.
void PostProcessManager::MakeSsaoNoise(Adapter& adapter) {
    ClassicRand rand;
    uint8_t noise[16 * 4];
    for (uint8_t& v : noise) v = uint8_t(float(rand.Next()) * 0.00778222f);
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                             ResourceDesc::kUsageImmutable,
                                         FormatCode::RGBA8, 4, 4);
    // Immutable with its data given at creation, so it cannot be redrawn into later.
    targets_[kSsaoNoise] = std::make_unique<GpuResource>(&adapter, desc, noise);
    // The eight corners of a cube and the six axis directions, normalised below.
    static const float kDirections[14][3] = {{1, 1, 1},   {-1, -1, -1}, {-1, 1, 1},  {1, -1, -1}, {1, 1, -1},
                                             {-1, -1, 1}, {-1, 1, -1},  {1, -1, 1},  {-1, 0, 0},  {1, 0, 0},
                                             {0, -1, 0},  {0, 1, 0},    {0, 0, -1},  {0, 0, 1}};
    for (int i = 0; i < 14; ++i) {
        const float* d = kDirections[i];
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // rand / 32767 spans 0 to 1, so the length lands between 0.24 and 1.0 after dividing by
        // the direction's length. For the corner (1, 1, 1) with length about 1.732 and a draw of
        // 32767, each component becomes 0.577, a unit-length offset.
        const float s = (0.24f + 0.76f * float(rand.Next()) / 32767.0f) / len;
        for (int c = 0; c < 3; ++c) ssaoOffsets_[size_t(i * 4 + c)] = d[c] * s;
        // Each offset is stored as four floats with w zero, 14 * 4 values in all, matching the
        // shader's float4 layout that gOffsets is sent as.
        ssaoOffsets_[size_t(i * 4 + 3)] = 0.0f;
    }
}

void PostProcessManager::EnsureBloomTargets(const Region& region) {
    // Grown, never shrunk: regions of different sizes in one frame must not reallocate each frame.
    const uint32_t w = uint32_t(std::max(region.width, 1)), h = uint32_t(std::max(region.height, 1));
    const GpuResource* top = targets_[kBloomDown0].get();
    // Down0 has shift 1, so it is large enough when it holds half the region on each side.
    if (top && top->Width() >= std::max(w >> 1, 1u) && top->Height() >= std::max(h >> 1, 1u)) return;
    // Doubling the current top level recovers the full-size basis it was made from, so growing one
    // axis never shrinks the other. Example: a 960x540 top from 1920x1080 and a new 2000x500
    // region rebuild from 2000x1080, giving a 1000x540 top.
    const uint32_t keepW = top ? top->Width() * 2 : 0, keepH = top ? top->Height() * 2 : 0;
    for (const TargetRow& row : kTargets)
        if (std::string_view(row.pass) == "Bloom")
            targets_[row.image] = MakeTarget(*adapter_, row, std::max(w, keepW), std::max(h, keepH));
}

void PostProcessManager::EnsureDofTargets(const Region& region) {
    // Sized to the region halved (and tiled) rounding up, so the last row and column keep their
    // texels and clamped taps land on the region's own edge.
    const uint32_t w = uint32_t(std::max(region.width, 1)), h = uint32_t(std::max(region.height, 1));
    for (const TargetRow& row : kTargets) {
        if (std::string_view(row.pass) != "DOF") continue;
        const uint32_t unit = 1u << row.shift;
        // Rounds up: a 1001x601 region with unit 2 gives 501x301. MakeTarget is then given
        // 1002x602 so its shift yields exactly that. For the 16-pixel tiles, 1001 gives 63 tiles.
        const uint32_t tw = (w + unit - 1) / unit, th = (h + unit - 1) / unit;
        std::unique_ptr<GpuResource>& target = targets_[row.image];
        // Unlike bloom, DOF targets match the rounded region exactly and are rebuilt whenever it
        // changes.
        if (target && target->Width() == tw && target->Height() == th) continue;
        target = MakeTarget(*adapter_, row, tw * unit, th * unit);
    }
}

void PostProcessManager::EnsureSsaoHalfTargets(const Region& region) {
    // Grown, never shrunk, like the bloom chain's; a half texel per started pair of pixels.
    const uint32_t w = uint32_t(std::max(region.width, 1)) + 1, h = uint32_t(std::max(region.height, 1)) + 1;
    const GpuResource* depth = targets_[kSsaoHalfDepth].get();
    if (depth && depth->Width() >= w / 2 && depth->Height() >= h / 2) return;
    const uint32_t keepW = depth ? depth->Width() * 2 : 0, keepH = depth ? depth->Height() * 2 : 0;
    for (const TargetRow& row : kTargets)
        if (row.image == kSsaoHalfDepth || row.image == kSsaoHalfOcclusion || row.image == kSsaoHalfTemp)
            targets_[row.image] = MakeTarget(*adapter_, row, std::max(w, keepW), std::max(h, keepH));
}

// Resizes only the rows marked followsRegion for the named pass. The check compares the shifted
// size, while MakeTarget receives the unshifted size and applies the shift itself.
void PostProcessManager::EnsureRegionTargets(const Region& region, const char* pass) {
    const uint32_t w = uint32_t(std::max(region.width, 1)), h = uint32_t(std::max(region.height, 1));
    for (const TargetRow& row : kTargets) {
        if (!row.followsRegion || std::string_view(row.pass) != pass) continue;
        std::unique_ptr<GpuResource>& target = targets_[row.image];
        const uint32_t tw = std::max(w >> row.shift, 1u), th = std::max(h >> row.shift, 1u);
        if (target && target->Width() == tw && target->Height() == th) continue;
        target = MakeTarget(*adapter_, row, w, h);
    }
}

// The special images come from the caller's RunImages and may be null when a run does not set
// them; every other value indexes the private targets.
GpuResource* PostProcessManager::Resolve(Image image, const RunImages& images) const {
    switch (image) {
        case kNoImage: return nullptr;
        case kSource: return images.source;
        case kDestination: return images.destination;
        // With no mask, the source fills the mask slot, so masked programs always sample a bound
        // texture.
        case kMaskOrSource: return images.mask ? images.mask : images.source;
        case kDepth: return images.depth;
        case kNormals: return images.normals;
        case kVelocity: return images.velocity;
        case kCoarser: return images.coarser;
        default: return targets_[image].get();
    }
}

// The program must exist, because it is dereferenced: every caller checks Ready first. When the
// program has no constant buffer 0, the parameter callback is not called at all.
template <typename SetParameters>
void PostProcessManager::RunProgram(Program id, const RunImages& images, const Region& region,
                                    SetParameters&& setParameters) {
    const ProgramRow& row = kPrograms[id];
    ShaderProgram& program = *programs_[id];
    if (ConstantBuffer* cb = program.GetConstantBuffer(0)) {
        cb->Begin();
        setParameters(*cb);
        cb->End();
    }
    // Stops at the first unused slot or after five.
    for (uint32_t slot = 0; slot < row.inputs.size() && row.inputs[slot].image != kNoImage; ++slot)
        program.SetShaderResource(kPixelStage, slot, Resolve(row.inputs[slot].image, images),
                                  SamplerFor(row.inputs[slot].sampling));

    DrawContext& draw = adapter_->GetDrawContext();
    TargetSet set;
    // A null second target comes from kNoImage, so single-output programs bind one colour target.
    set.colorTargets[0] = Resolve(row.outputs.first, images);
    set.colorTargets[1] = Resolve(row.outputs.second, images);
    // The target rectangle is the region, right and bottom exclusive: a region at x 100 with width
    // 50 spans 100 to 150.
    set.left = region.x;
    set.top = region.y;
    set.right = region.x + region.width;
    set.bottom = region.y + region.height;
    // Every step asks for a colour clear of its targets before drawing.
    set.clearFlags = TargetSet::kClearColor;
    draw.BindTargets(set);
    // Three vertices for the full-screen draw.
    draw.DrawFullScreen(program, 3);
    // Clears every pixel-stage view the program holds, so a texture sampled here is no longer
    // attached when a later step binds it as an output.
    for (auto& view : program.resources[kPixelStage]) view = nullptr;
    draw.UnbindTargets();
}

// Returns false without drawing when the program did not build.
bool PostProcessManager::RunToneMapping(const ToneMappingSettings& settings, GpuResource& source,
                                        GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: ToneMapping");
    if (!Ready({kToneMapping})) return false;
    // RunImages takes source, destination and then mask in that order, and the other images stay
    // unset.
    RunProgram(kToneMapping, {&source, &destination}, region, [&](ConstantBuffer& cb) {
        cb.Set("gExposure", settings.exposure);
        cb.Set("gSharpen", settings.sharpen);
        SetRegionPair(cb, region, source);
    });
    return true;
}

bool PostProcessManager::RunFxaa(GpuResource& source, GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: FXAA");
    if (!Ready({kFxaa})) return false;
    RunProgram(kFxaa, {&source, &destination}, region, [&](ConstantBuffer& cb) { SetRegionPair(cb, region, source); });
    return true;
}

bool PostProcessManager::RunBloom(const BloomSettings& settings, GpuResource& source, GpuResource& destination,
                                  const Region& region) {
    ProfilePass profilePass("Post: Bloom");
    if (!Ready({kBloomExtract, kBloomDownsample, kBloomUpsample, kBloomCombine})) return false;
    // Must run before the down and up lambdas read the targets, because it may replace them.
    EnsureBloomTargets(region);
    // The same passes whatever the radius: it only moves weight between the levels.
    const int levels = BloomLevelCount(region);
    // NaN becomes 0 and the range is clamped to 0..1e6, so the bisection always gets a finite,
    // non-negative variance.
    auto clean = [](float r) { return std::isnan(r) ? 0.0f : std::clamp(r, 0.0f, 1e6f); };
    const float radiusX = clean(settings.radiusX), radiusY = clean(settings.radiusY);
    const float longer = std::max(radiusX, radiusY);
    const std::array<float, kBloomLevels> weights = BloomLevelWeights(longer, levels);
    // The shorter axis reconstructs its levels linearly rather than by the B-spline: a mild
    // stretch, as a wider filter would leave gaps between its taps.
    const float spread[2] = {longer > 0.0f ? radiusX / longer : 1.0f, longer > 0.0f ? radiusY / longer : 1.0f};
    auto down = [&](int k) { return targets_[size_t(kBloomDown0 + k)].get(); };
    auto up = [&](int k) { return targets_[size_t(kBloomUp0 + k)].get(); };
    auto level = [&](int k) { return BloomLevelRegion(region, k); };

    // The extract writes half resolution into level 0, with the region pair taken against the
    // full-size source.
    RunProgram(kBloomExtract, {&source, down(0)}, level(0), [&](ConstantBuffer& cb) {
        cb.Set("gExtractThreshold", settings.extractThreshold);
        SetRegionPair(cb, region, source, "gExtractRegionScale", "gExtractRegionOffset");
    });
    // With one level this loop and the upsample loop below are skipped, and the combine reads
    // down(0) directly.
    for (int k = 1; k < levels; ++k)
        RunProgram(kBloomDownsample, {down(k - 1), down(k)}, level(k),
                   [&](ConstantBuffer& cb) { SetLevelScale(cb, "gLevelScale", level(k - 1), *down(k - 1)); });
    // Up the chain: each level adds its weighted downsample to the smoothed sum below it.
    GpuResource* top = down(levels - 1);
    // The coarsest level enters with its own weight in the first upsample. Every later sum already
    // holds its weights, so topWeight becomes 1 after that.
    float topWeight = weights[size_t(levels - 1)];
    for (int k = levels - 2; k >= 0; --k) {
        // Source is this level's downsample and destination its upsample target; coarser carries
        // the running sum from the level below.
        RunImages images{down(k), up(k)};
        images.coarser = top;
        RunProgram(kBloomUpsample, images, level(k), [&](ConstantBuffer& cb) {
            cb.Set("gLevelWeight", weights[size_t(k)]);
            cb.Set("gCoarserWeight", topWeight);
            cb.Set("gSpread", spread);
            SetLevelScale(cb, "gLevelScale", level(k), *down(k));
            SetLevelScale(cb, "gCoarserScale", level(k + 1), *top);
        });
        top = up(k);
        topWeight = 1.0f;
    }
    RunImages images{&source, &destination};
    images.coarser = top;
    RunProgram(kBloomCombine, images, region, [&](ConstantBuffer& cb) {
        const float origin[2] = {0.0f, 0.0f};
        // When only one level exists, no upsample applied the level weight, so it is applied here;
        // it is then weights[0], which normalisation makes 1.
        cb.Set("gIntensity", settings.intensity * topWeight);
        cb.Set("gSpread", spread);
        SetRegionPair(cb, region, source, "gExtractRegionScale", "gExtractRegionOffset");
        SetLevelScale(cb, "gBloomRegionScale", level(0), *top);
        // The bloom chain's targets always start at the corner, so the offset is zero.
        cb.Set("gBloomRegionOffset", origin);
    });
    return true;
}

bool PostProcessManager::RunRadialBlur(const RadialBlurSettings& settings, GpuResource& source,
                                       GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: RadialBlur");
    if (!Ready({kRadialBlur})) return false;
    RunProgram(kRadialBlur, {&source, &destination}, region, [&](ConstantBuffer& cb) {
        cb.Set("gRadius", settings.radius);
        cb.Set("gIntensity", settings.intensity);
        cb.Set("gCenter", settings.center);
        SetRegionPair(cb, region, source);
    });
    return true;
}

bool PostProcessManager::RunInvert(const InvertSettings& settings, GpuResource& source, GpuResource* mask,
                                   GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: Invert");
    if (!Ready({kInvert})) return false;
    RunProgram(kInvert, {&source, &destination, mask}, region, [&](ConstantBuffer& cb) {
        cb.Set("gIntensity", settings.intensity);
        // Set to 1 only when the settings ask for the mask and a mask was passed. Without a mask,
        // slot 1 holds the source anyway.
        cb.Set("gUseMaskImage", settings.useMaskImage > 0.0f && mask ? 1.0f : 0.0f);
        SetRegionPair(cb, region, source);
    });
    return true;
}

bool PostProcessManager::RunGrain(const GrainSettings& settings, GpuResource& source, GpuResource& destination,
                                  const Region& region, float time) {
    ProfilePass profilePass("Post: Grain");
    if (!Ready({kGrain})) return false;
    RunProgram(kGrain, {&source, &destination}, region, [&](ConstantBuffer& cb) {
        cb.Set("gStrength", settings.strength);
        // The fade-in is always sent as 0.
        cb.Set("gFadeIn", 0.0f);
        cb.Set("gTime", time);
        cb.Set("gContrast", settings.contrast);
        cb.Set("gContrastStr", settings.contrastStr);
        SetRegionPair(cb, region, source);
        SetScreenSize(cb, region);
    });
    return true;
}

bool PostProcessManager::RunColorCorrection(const ColorCorrectionSettings& settings, GpuResource& source,
                                            GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: ColorCorrection");
    if (!Ready({kColorCorrection})) return false;
    RunProgram(kColorCorrection, {&source, &destination}, region, [&](ConstantBuffer& cb) {
        cb.Set("gPreAdd", settings.preAdd);
        cb.Set("gMul", settings.mul);
        cb.Set("gPow", settings.pow);
        cb.Set("gPostAdd", settings.postAdd);
        cb.Set("gPostMul", settings.postMul);
        cb.Set("gMin", settings.min);
        cb.Set("gMax", settings.max);
        cb.Set("gSaturation", settings.saturation);
        // Thresholded at 0.5 into exactly 0 or 1.
        cb.Set("gPreview", settings.preview > 0.5f ? 1.0f : 0.0f);
        SetRegionPair(cb, region, source);
        SetScreenSize(cb, region);
    });
    return true;
}

bool PostProcessManager::RunSplitToning(const SplitToningSettings& settings, GpuResource& source, GpuResource* mask,
                                        GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: CCSplitToning");
    if (!Ready({kSplitToning})) return false;
    RunProgram(kSplitToning, {&source, &destination, mask}, region, [&](ConstantBuffer& cb) {
        cb.Set("gHi", settings.hi);
        cb.Set("gHiInfluence", settings.hiInfluence);
        cb.Set("gBalance", settings.balance);
        cb.Set("gLo", settings.lo);
        cb.Set("gLoInfluence", settings.loInfluence);
        SetMaskedCommon(cb, region, source, mask);
    });
    return true;
}

bool PostProcessManager::RunCCColor(const CCColorSettings& settings, GpuResource& source, GpuResource* mask,
                                    GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: CCColor");
    if (!Ready({kCCColor})) return false;
    // Paired by index with settings.colors, so the order must match the settings' colour array.
    static const char* const kNames[8] = {"gRed", "gOrange", "gYellow", "gGreen", "gAqua", "gBlue", "gPurple", "gMagenta"};
    RunProgram(kCCColor, {&source, &destination, mask}, region, [&](ConstantBuffer& cb) {
        for (int i = 0; i < 8; ++i) cb.Set(kNames[i], settings.colors[i]);
        SetMaskedCommon(cb, region, source, mask);
    });
    return true;
}

bool PostProcessManager::RunCCHsl(const CCHslSettings& settings, GpuResource& source, GpuResource* mask,
                                  GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: CCHSL");
    if (!Ready({kCCHsl})) return false;
    RunProgram(kCCHsl, {&source, &destination, mask}, region, [&](ConstantBuffer& cb) {
        cb.Set("gHSL", settings.hsl);
        SetMaskedCommon(cb, region, source, mask);
    });
    return true;
}

bool PostProcessManager::RunCCTone(const CCToneSettings& settings, GpuResource& source, GpuResource* mask,
                                   GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: CCTone");
    if (!Ready({kCCTone})) return false;
    RunProgram(kCCTone, {&source, &destination, mask}, region, [&](ConstantBuffer& cb) {
        cb.Set("gExposure", settings.exposure);
        cb.Set("gContrast", settings.contrast);
        cb.Set("gHighlights", settings.highlights);
        cb.Set("gShadows", settings.shadows);
        cb.Set("gWhites", settings.whites);
        cb.Set("gBlacks", settings.blacks);
        SetMaskedCommon(cb, region, source, mask);
    });
    return true;
}

bool PostProcessManager::RunFeedback(const FeedbackSettings& settings, GpuResource& source, GpuResource& destination,
                                     const Region& region, float time) {
    ProfilePass profilePass("Post: Feedback");
    if (!Ready({kFeedback, kFeedbackCopy})) return false;
    // No history exists on the first run, so the previous frame gets no weight then. The flag is
    // cleared before drawing, even though the later steps always run.
    const float influence = feedbackFirstRun_ ? 0.0f : settings.previousFrameInfluence;
    feedbackFirstRun_ = false;
    // Draws into the feedback result target, which the table routes there instead of the
    // destination, so that one image can feed both copies below.
    RunProgram(kFeedback, {&source, &destination}, region, [&](ConstantBuffer& cb) {
        cb.Set("gPreviousFrameInfluence", influence);
        cb.Set("gCurrentFrameIntensity", settings.currentFrameIntensity);
        cb.Set("gTime", time);
        cb.Set("gNoiseStrength", settings.noiseStrength);
        cb.Set("gNoiseFrequency", settings.noiseFrequency);
        cb.Set("gNoisePhase", settings.noisePhase);
        SetRegionPair(cb, region, source);
    });
    const GpuResource& result = *targets_[kFeedbackResult];
    // Copies the result twice: into the destination for output, then into the history the next run
    // samples. The feedback step must come first, because it reads the history before this copy
    // overwrites it.
    for (GpuResource* to : {&destination, targets_[kFeedbackHistory].get()}) {
        // Each copy covers its whole target, while the region pair maps into the part of the
        // result this run drew. The copy program reads only the result, so the source given here
        // is not sampled.
        RunProgram(kFeedbackCopy, {&source, to}, Whole(*to), [&](ConstantBuffer& cb) {
            const float resolution[2] = {float(region.width), float(region.height)};
            cb.Set("gScale", 1.0f);
            cb.Set("gResolution", resolution);
            SetRegionPair(cb, region, result);
        });
    }
    return true;
}

bool PostProcessManager::RunSsao(const SsaoSettings& settings, GpuResource& source, GpuResource& normalTarget,
                                 const CameraBlock& camera, GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: SSAO");
    // Only the full-resolution chain is checked here. The half-resolution chain has its own check
    // below.
    if (settings.fullResolution && !Ready({kSsao, kSsaoBlurV, kSsaoBlurH, kSsaoCombine})) return false;
    const float farPlane = camera.farDistance;
    // The field of view is halved and turned into radians: fov * pi / 360. At 90 degrees the
    // tangent is 1, so the far-plane corner is (aspect * far, far, far).
    const float t = std::tan(camera.fieldOfView * 3.14159265f / 360.0f);
    // Guards against dividing by a zero-height region.
    const float aspect = region.height > 0 ? float(region.width) / float(region.height) : 1.0f;
    const float corner[4] = {aspect * t * farPlane, t * farPlane, farPlane, 0.0f};
    const Matrix4 projection = camera.projection.Transposed();
    const Matrix4 view = Matrix4::ViewFromCamera(camera.camera).Transposed();
    // Every program of the pass reads the same block; the region pair follows what it samples.
    auto set = [&](ConstantBuffer& cb, const GpuResource& reference) {
        cb.Set("gFrustumCorner", corner);
        cb.Set("gOffsets", ssaoOffsets_);
        cb.Set("gProj", projection.m);
        cb.Set("gView", view.m);
        SetScreenSize(cb, region);
        cb.Set("gOcclusionFadeEnd", settings.fadeEnd);
        cb.Set("gOcclusionFadeStart", settings.fadeStart);
        cb.Set("gOcclusionRadius", settings.radius);
        cb.Set("gSurfaceEpsilon", settings.surfaceEpsilon);
        cb.Set("gOcclusionPower", settings.power);
        SetRegionPair(cb, region, reference);
    };
    RunImages images{&source, &destination};
    images.normals = &normalTarget;
    // Occlusion is estimated into its target, blurred vertically into the temporary target and
    // horizontally back into occlusion, then combined with the source into the destination.
    if (settings.fullResolution) {
        RunProgram(kSsao, images, region, [&](ConstantBuffer& cb) {
            set(cb, normalTarget);
            cb.Set("gHalfResolution", 0.0f);
        });
        auto setBlur = [&](ConstantBuffer& cb, const GpuResource& reference) {
            set(cb, reference);
            cb.Set("gBlurSigma", 0.0f);
        };
        RunProgram(kSsaoBlurV, images, region, [&](ConstantBuffer& cb) { setBlur(cb, *targets_[kSsaoOcclusion]); });
        RunProgram(kSsaoBlurH, images, region, [&](ConstantBuffer& cb) { setBlur(cb, *targets_[kSsaoTemp]); });
        RunProgram(kSsaoCombine, images, region, [&](ConstantBuffer& cb) { set(cb, source); });
        return true;
    }
    // A quarter of the pixels estimate and blur; the upsample puts the edges back from the
    // full-resolution depth.
    if (!Ready({kSsaoDownsample, kSsaoHalf, kSsaoHalfBlurV, kSsaoHalfBlurH, kSsaoUpsample})) return false;
    EnsureSsaoHalfTargets(region);
    // Rounds up like EnsureSsaoHalfTargets: 1001 pixels give 501 half texels.
    const Region half{0, 0, (region.width + 1) / 2, (region.height + 1) / 2};
    GpuResource& halfDepth = *targets_[kSsaoHalfDepth];
    // The region pair here is taken against the full-size normals, which this step reads at the
    // half region.
    RunProgram(kSsaoDownsample, images, half, [&](ConstantBuffer& cb) { set(cb, normalTarget); });
    auto setHalf = [&](ConstantBuffer& cb) {
        set(cb, halfDepth);
        SetRegionPair(cb, half, halfDepth);  // over the half region, not the full one
    };
    auto setHalfBlur = [&](ConstantBuffer& cb) {
        setHalf(cb);
        cb.Set("gBlurSigma", kSsaoHalfBlurSigma);
    };
    RunProgram(kSsaoHalf, images, half, [&](ConstantBuffer& cb) {
        setHalf(cb);
        cb.Set("gHalfResolution", 1.0f);
    });
    RunProgram(kSsaoHalfBlurV, images, half, setHalfBlur);
    RunProgram(kSsaoHalfBlurH, images, half, setHalfBlur);
    // Returns to the full region and writes the destination. The normals get their own constant
    // pair because they are sampled at full resolution alongside the half-resolution images.
    RunProgram(kSsaoUpsample, images, region, [&](ConstantBuffer& cb) {
        set(cb, source);
        SetRegionPair(cb, region, normalTarget, "gNormalScale", "gNormalOffset");
    });
    return true;
}

bool PostProcessManager::RunDof(const DofSettings& settings, GpuResource& source, GpuResource& depthTarget,
                                const CameraBlock& camera, GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: DOF");
    if (!Ready({kDofDownsample, kDofTileMax, kDofBlur0, kDofBlur1, kDofCombine})) return false;
    // In the thin-lens circle A F (z - P) / (z (P - F)), substituting 1 / z = 1 / n - d (f - n) /
    // (n f) makes it linear in d. Its slope and intercept times k are the scale and bias below, so
    // scale * d + bias gives that circle for depth d, which is 0 at the near plane and 1 at the
    // far plane.
    const float n = camera.nearDistance, f = camera.farDistance;
    const float F = settings.focalLength, P = settings.focalPlane, A = settings.aperture;
    const float k = 1.0f / 0.0186f;
    float scale = 0.0f, bias = 0.0f;
    // A focal plane at the focal length (or a degenerate camera) has no finite circle: no blur.
    if (std::fabs(P - F) > 1e-6f && n > 0.0f && f > 0.0f) {
        scale = P * F * A * (f - n) / ((P - F) * n * f) * k;
        bias = (n - P) * F * A / ((P - F) * n) * k;
    }
    // Sizes the DOF targets to this region before any step reads them or their sizes.
    EnsureDofTargets(region);
    const GpuResource& half = *targets_[kDofHalf];
    const Region halfRegion{0, 0, (region.width + 1) / 2, (region.height + 1) / 2};
    const Region tileRegion = Whole(*targets_[kDofTiles]);
    // One parameter block serves all five steps. gHalfScale is the used half region over the half
    // target's size, which can differ when odd sizes round up.
    auto set = [&](ConstantBuffer& cb) {
        const float halfScale[2] = {float(halfRegion.width) / float(half.Width()),
                                    float(halfRegion.height) / float(half.Height())};
        const float fullSize[2] = {float(region.width), float(region.height)};
        const float halfSize[2] = {float(halfRegion.width), float(halfRegion.height)};
        cb.Set("gCoCScale", scale);
        cb.Set("gCoCBias", bias);
        SetRegionPair(cb, region, source);
        cb.Set("gHalfScale", halfScale);
        cb.Set("gFullSize", fullSize);
        cb.Set("gHalfSize", halfSize);
    };
    RunImages images{&source, &destination};
    images.depth = &depthTarget;
    // Each step reads the previous one's output: downsample, tile maximum, two hexagonal blurs,
    // then the combine at full resolution. Changing the order would sample stale targets.
    RunProgram(kDofDownsample, images, halfRegion, set);
    RunProgram(kDofTileMax, images, tileRegion, set);
    RunProgram(kDofBlur0, images, halfRegion, set);
    RunProgram(kDofBlur1, images, halfRegion, set);
    RunProgram(kDofCombine, images, region, set);
    return true;
}

bool PostProcessManager::RunVelocityStep(const MotionBlurSettings& settings, GpuResource& velocity,
                                         const Region& region) {
    ProfilePass profilePass("Post: MotionBlur velocity");
    if (!Ready({kMotionVelocity, kMotionDownsample, kMotionBlurV, kMotionBlurH})) return false;
    // Resizes the motion targets to this region, so their whole extents are the half and tile
    // regions used below.
    EnsureRegionTargets(region, "MotionBlur");
    auto set = [&](ConstantBuffer& cb, const Region& r, const GpuResource& reference) {
        cb.Set("gStrength", settings.strength);
        cb.Set("gAlpha", settings.alpha);
        SetRegionPair(cb, r, reference);
        // The screen size is always the full region, whatever resolution the step runs at.
        SetScreenSize(cb, region);
    };
    RunImages images;
    images.velocity = &velocity;
    const GpuResource& half = *targets_[kMotionHalf];
    const Region halfRegion = Whole(half);
    const Region tileRegion = Whole(*targets_[kMotionTiles]);
    RunProgram(kMotionVelocity, images, halfRegion, [&](ConstantBuffer& cb) { set(cb, region, velocity); });
    RunProgram(kMotionDownsample, images, tileRegion, [&](ConstantBuffer& cb) { set(cb, halfRegion, half); });
    RunProgram(kMotionBlurV, images, tileRegion,
               [&](ConstantBuffer& cb) { set(cb, tileRegion, *targets_[kMotionTiles]); });
    // The horizontal half reads the vertical half's output and writes back into the tile target,
    // so the final neighbourhood maximum ends up there.
    RunProgram(kMotionBlurH, images, tileRegion,
               [&](ConstantBuffer& cb) { set(cb, tileRegion, *targets_[kMotionNeighbours]); });
    // After the swap, kMotionNeighbours, which the blur program samples, holds the finished
    // maximum. The other buffer becomes the tile target the next run writes into.
    std::swap(targets_[kMotionTiles], targets_[kMotionNeighbours]);
    return true;
}

bool PostProcessManager::RunMotionBlur(const MotionBlurSettings& settings, GpuResource& source, GpuResource* mask,
                                       GpuResource& velocity, GpuResource& normalTarget, GpuResource& destination,
                                       const Region& region) {
    ProfilePass profilePass("Post: MotionBlur");
    // An alpha of zero or below returns false before any velocity work, just as a missing blur
    // program does.
    if (!Ready({kMotionBlur}) || settings.alpha <= 0.0f) return false;
    // The velocity step must succeed first, because the blur samples its neighbourhood target.
    if (!RunVelocityStep(settings, velocity, region)) return false;
    RunImages images{&source, &destination, mask};
    images.velocity = &velocity;
    images.normals = &normalTarget;
    RunProgram(kMotionBlur, images, region, [&](ConstantBuffer& cb) {
        cb.Set("gStrength", settings.strength);
        cb.Set("gAlpha", settings.alpha);
        SetRegionPair(cb, region, source);
        SetScreenSize(cb, region);
        cb.Set("gMaskImageConnected", mask ? 1.0f : 0.0f);
    });
    return true;
}

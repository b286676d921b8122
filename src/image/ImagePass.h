#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "device/SamplerDesc.h"
#include "device/ShaderProgram.h"
#include "graph/RenderContext.h"

class ConstantBuffer;
class GpuResource;
struct ImageResources;
struct Property;

// The context's image pools, created on first use; null while no Screen exists.
ImageResources* GetImageResources(RenderContext& ctx);

// The chain size (the depth target's), the reference for region scaling; the screen's when the
// chain has no depth target yet.
void ChainSize(const RenderContext& ctx, int32_t& width, int32_t& height);

// An image width or height an operator asks for: zero or negative means the back buffer's, and
// anything beyond the device's limit is clamped; both are logged once per process.
int32_t ImageExtent(int32_t requested, int32_t backBuffer);

// The region limited to the target's rectangle; an empty or inverted region comes back with zero
// width or height (nothing is drawn).
Region ClampRegion(const Region& region, const GpuResource& target);

// gRegionScale, gRegionOffset (against the chain size), gResolution and gScreenSize (region size in
// pixels) and gAspect for the context's region; names the shader lacks are ignored. Call between
// Begin and End.
void SetRegionParameters(ConstantBuffer& cb, const RenderContext& ctx);

// The next swap-ring buffer that is not the current image; null without a ring.
GpuResource* NextSwapImage(RenderContext& ctx);

// Where a pass that composites inputs into the image found on entry draws: that image, unless
// there is none or it is one of the inputs (a texture cannot be read and drawn at once); then the
// next swap-ring buffer that is none of the inputs. Null when there is no such buffer.
GpuResource* CompositeDestination(RenderContext& ctx, GpuResource* entry,
                                  std::initializer_list<const GpuResource*> inputs);

// Draws program over the region of destination (clamped to it; an empty region draws nothing),
// without depth and without clearing. Nothing is drawn while loading. False when nothing was drawn.
bool DrawImagePass(RenderContext& ctx, ShaderProgram& program, GpuResource& destination, const Region& region);

// The protocol every image operator that produces a new image follows, in two halves:
// BeginImageStep evaluates the image input (an unconnected one leaves the current image as it is)
// and takes the next swap-ring buffer that is not the resulting source; the caller then sets its
// parameters and binds its textures; FinishImageStep draws over the region into that buffer and
// makes it the current image.
struct ImageStep {
    GpuResource* source = nullptr;
    GpuResource* destination = nullptr;
};
ImageStep BeginImageStep(Property* input, float time, RenderContext& ctx);
bool FinishImageStep(RenderContext& ctx, ShaderProgram& program, const ImageStep& step);

// Point filtering and wrapping (ImageSamplerDesc) and linear filtering with clamping.
SamplerDesc LinearClampSamplerDesc();

// A built-in program by bare name with entries "VS" and "PS", built when a device first exists
// and then kept (a failed build is not retried).
class BuiltInImageProgram {
public:
    explicit BuiltInImageProgram(const char* name);
    ~BuiltInImageProgram();
    // Null when there is no device or the program did not build.
    ShaderProgram* Get();

private:
    const char* name_;
    std::unique_ptr<ShaderProgram> program_;
    bool tried_ = false;
};


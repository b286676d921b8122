#pragma once
#include <memory>
#include <string>

#include "graph/Function.h"
#include "graph/Operator.h"
#include "image/SsrSettings.h"

class GpuResource;
class HiZReflectionTracer;
class ShaderProgram;
struct CameraBlock;

// Image operators that read the G-buffer and the depth target: distance fog and engraving lines.
// Each loads its shader from its "Shader" path on first evaluation (and again when the path
// changes); without a usable shader the input image passes through.

struct FogSettings {
    float maxDistance = 1000.0f;
    float color[3] = {0.4f, 0.6f, 0.7f};
    float time = 0.0f;
};
// The fog pass: image, G-buffer normal and material targets and the depth target (device depth)
// seen through the camera, into destination over region.
void RunFogPass(ShaderProgram& program, GpuResource& image, GpuResource& normal, GpuResource& material,
                GpuResource& depth, const CameraBlock& camera, const FogSettings& settings, GpuResource& destination,
                const Region& region);

class FogOp : public Operator {
public:
    FogOp();
    class FogFunction : public Function {
    public:
        FogFunction();
        ~FogFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::unique_ptr<ShaderProgram> program_;
        std::string path_;
        bool loaded_ = false;
    };
};

struct EngraverSettings {
    float scale = 0.8f, rotation = 1.0f, power = 1.0f, distortionType = 0.0f, distortionScale = 0.0f,
          lineCenter = 0.5f;
};
void RunEngraverPass(ShaderProgram& program, GpuResource& image, GpuResource* normalDepth,
                     const EngraverSettings& settings, GpuResource& destination, const Region& region);

class EngraverOp : public Operator {
public:
    EngraverOp();
    class EngraverFunction : public Function {
    public:
        EngraverFunction();
        ~EngraverFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::unique_ptr<ShaderProgram> program_;
        std::string path_;
        bool loaded_ = false;
    };
};

// Reflection, two guided blurs and the composite: the reflection is traced into reflection, blurred
// horizontally into destination and vertically back into reflection, then destination receives
// the image (opaque) with the reflection blended over it by its alpha. All targets the image's size.
// With a usable tracer (and settings not asking for the full-resolution march) the tracer does all
// of it, the blurs at half resolution and the composite in its upsample; reflection is left alone.
void RunSsrPasses(ShaderProgram& reflect, ShaderProgram& blur, ShaderProgram& copy, GpuResource& image,
                  GpuResource& normal, GpuResource& material, GpuResource& albedo, const CameraBlock& camera,
                  const SsrSettings& settings, GpuResource& reflection, GpuResource& destination,
                  const Region& region, HiZReflectionTracer* tracer = nullptr);

class SSROp : public Operator {
public:
    SSROp();
    class SSRFunc : public Function {
    public:
        SSRFunc();
        ~SSRFunc() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::unique_ptr<ShaderProgram> reflect_, blur_, copy_;
        std::unique_ptr<HiZReflectionTracer> tracer_;
        std::unique_ptr<GpuResource> reflection_;
        std::string reflectPath_, blurPath_;
        bool reflectLoaded_ = false, blurLoaded_ = false;
    };
};

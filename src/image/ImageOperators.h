#pragma once
#include "graph/Operator.h"

class GpuResource;

// "Image": a pool target (of a given size or the back buffer's), optionally cleared, made the
// current image while its input (normally a scene) renders into it.
class ImageOp : public Operator {
public:
    ImageOp();
    class ImageFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        // The target of the current frame (owned by the pool).
        GpuResource* target = nullptr;
        int32_t sizeX = 0, sizeY = 0;
    };
};

// "ImageEval": evaluates its image input only for Start <= t <= End.
class ImageEvalOp : public Operator {
public:
    ImageEvalOp();
    class ImageEvalFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "ImageGroup": evaluates every image connection in order (EvalIndex negative) or just one.
class ImageGroupOp : public Operator {
public:
    ImageGroupOp();
    class GroupFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "GBuffer": begins a further screen-sized chain (fresh G-buffer) for its input.
class GBufferOp : public Operator {
public:
    GBufferOp();
    class GBufferFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "SplitGBuffer": after its input, each output makes one G-buffer target the current image
// (albedo, normal, material, emissive).
class SplitGBufferOp : public Operator {
public:
    SplitGBufferOp();
    class SplitFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

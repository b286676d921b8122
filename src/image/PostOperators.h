/*
 * Declares one graph Operator subclass for each post-process pass, sixteen in all, one for each
 * name in the manager's pass list. Every operator has a default constructor and a nested Function
 * subclass that overrides Evaluate, which receives the evaluation time, the upstream sources and
 * the render context. FeedbackFunction alone also overrides HasHistory and Rewind, because its
 * result mixes in earlier frames through the manager's history target.
 */
#pragma once
#include "graph/Function.h"
#include "graph/Operator.h"

// The image operators that run the post-process manager's passes. Each reads its properties
// into its pass's settings every evaluation, then draws from the current image into the next
// swap-ring buffer over the region and makes that buffer current. A pass that is left out (its
// shader did not build) lets the input image through.

class FXAAOp : public Operator {
public:
    FXAAOp();
    // Each operator nests its function type, so the pass's per-evaluation work lives in the nested
    // class's Evaluate. The same shape repeats for every pass below.
    class FXAAFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class ToneMappingOp : public Operator {
public:
    ToneMappingOp();
    class ToneMappingFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// The bloom pass needs four programs (extract, downsample, upsample and combine), and RunBloom
// returns false unless all four built.
class BloomOp : public Operator {
public:
    BloomOp();
    class BloomFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class GaussBlurOp : public Operator {
public:
    GaussBlurOp();
    class GaussBlurFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class RadialBlurOp : public Operator {
public:
    RadialBlurOp();
    class RadialBlurFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class InvertOp : public Operator {
public:
    InvertOp();
    class InvertFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class GrainOp : public Operator {
public:
    GrainOp();
    class GrainFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class FeedbackOp : public Operator {
public:
    FeedbackOp();
    class FeedbackFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        // Returns true, and it is the only function declared here that does. The manager blends
        // each feedback result with a history target kept from the previous run.
        bool HasHistory() const override { return true; }
        // Declared together with HasHistory. On the manager's side, the first RunFeedback after
        // construction uses zero previous-frame influence, since no history has been written yet.
        void Rewind() override;
    };
};

class ColorCorrectionOp : public Operator {
public:
    ColorCorrectionOp();
    class ColorCorrectionFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class CCSplitToningOp : public Operator {
public:
    CCSplitToningOp();
    class CCSplitToningFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class CCColorOp : public Operator {
public:
    CCColorOp();
    class CCColorFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class CCHSLOp : public Operator {
public:
    CCHSLOp();
    class CCHSLFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class CCToneOp : public Operator {
public:
    CCToneOp();
    class CCToneFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// The SSAO pass has a full-resolution and a half-resolution program chain. RunSsao requires only
// the chain that the settings' fullResolution flag selects.
class SSAOOp : public Operator {
public:
    SSAOOp();
    class SSAOFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class DOFOp : public Operator {
public:
    DOFOp();
    class DOFFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// Motion blur needs the four programs of the velocity step plus the blur program. RunMotionBlur
// also returns false when the settings' alpha is not positive.
class MotionBlurOp : public Operator {
public:
    MotionBlurOp();
    class MotionBlurFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

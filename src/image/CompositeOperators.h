#pragma once
#include "graph/Operator.h"
#include "image/ImagePass.h"

// "MaskImage": the source where the mask's selected channels pass the threshold, else nothing.
class MaskImageOp : public Operator {
public:
    MaskImageOp();
    class MaskFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        BuiltInImageProgram program_{"mask"};
    };
};

// "Blend": image B over image A, optionally masked, with the colour and alpha rules chosen.
class BlendOp : public Operator {
public:
    enum ColorMode { kNormal = 0, kAdd, kMul, kDiff };
    enum AlphaMode { kAlphaNormal = 0, kMaskA, kMaskB, kOpaque };
    BlendOp();
    class BlendFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        BuiltInImageProgram program_{"blend"};
    };
};

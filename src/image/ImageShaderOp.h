#pragma once
#include <memory>

#include "graph/Operator.h"

class ShaderProgram;

// "ImageShader": a shader from a file drawn over the region of the current image, reading the
// image input (if connected) as texture 0.
class ImageShaderOp : public Operator {
public:
    ImageShaderOp();
    class ShaderFunction : public Function {
    public:
        ShaderFunction();
        ~ShaderFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::unique_ptr<ShaderProgram> program_;
        bool first_ = true;
    };
};

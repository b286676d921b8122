#pragma once
#include <memory>
#include <string>

#include "graph/Function.h"
#include "graph/Operator.h"

class ShaderProgram;

// Renders a scene with a forward shader straight over the current image, optionally tested
// against and writing the chain's depth. The context the scene sees is restored afterwards, so
// siblings keep drawing into the G-buffer.
class ForwardOp : public Operator {
public:
    ForwardOp();
    class ForwardFunction : public Function {
    public:
        ForwardFunction();
        ~ForwardFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::unique_ptr<ShaderProgram> depthProgram_, flatProgram_;
        std::string path_;
        bool loaded_ = false;
    };
};

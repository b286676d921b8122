#pragma once
#include <memory>
#include <string>

#include "graph/Operator.h"

class ShaderProgram;

// Draws a full-screen program into the G-buffer as a mesh would: the shader marches rays and
// writes the surfaces it finds with their depth.
class RayMarchingOp : public Operator {
public:
    RayMarchingOp();

    class RayMarchFunction : public Function {
    public:
        RayMarchFunction();
        ~RayMarchFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::unique_ptr<ShaderProgram> program_;
        std::string path_;
        bool loaded_ = false;
    };
};

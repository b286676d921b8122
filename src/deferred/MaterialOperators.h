#pragma once
#include <memory>
#include <string>

#include "graph/Operator.h"

class ShaderProgram;

// Declares the inputs both material operators share, "AlbedoTex" to "EmissiveBrightness".
class MaterialOperatorBase : public Operator {
protected:
    void DeclareMaterialBlock();
};

// Sets the material for everything its scene input draws, then restores the one before.
class MaterialOp : public MaterialOperatorBase {
public:
    MaterialOp();

    class MaterialFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// A material drawn with the operator's own program (default "data\\shaders\\gbufferAnim.hlsl"),
// which receives "gParam1".."gParam3" in constant buffer 1.
class CustomMaterialOp : public MaterialOperatorBase {
public:
    CustomMaterialOp();

    class MaterialFunction : public Function {
    public:
        MaterialFunction();
        ~MaterialFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        ShaderProgram* Program() const { return program_.get(); }

    private:
        std::unique_ptr<ShaderProgram> program_;
        std::string path_;
        bool loaded_ = false;
    };
};

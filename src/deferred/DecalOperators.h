#pragma once
#include <memory>
#include <string>

#include "graph/Operator.h"

class LoadedMeshBuffers;
class ShaderProgram;

// Adds light to the G-buffer's emissive target where the scene's surfaces lie inside a unit box
// placed by the world transform (positions rebuilt from the depth target). DecalOp rasterises the
// box; FSDecalOp runs its shader over the whole region.
class DecalOp : public Operator {
public:
    DecalOp();

    class DecalFunction : public Function {
    public:
        explicit DecalFunction(bool fullScreen);
        ~DecalFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        bool fullScreen_;
        std::unique_ptr<ShaderProgram> program_;
        std::unique_ptr<LoadedMeshBuffers> box_;
        std::string path_;
        bool loaded_ = false;
    };
};

class FSDecalOp : public Operator {
public:
    FSDecalOp();
};

#pragma once
#include <memory>

#include "base/Matrix4.h"
#include "graph/Operator.h"

class LoadedMeshBuffers;
class ShaderProgram;

// "Sprite": a textured quad drawn over the current image with alpha blending, placed in region
// coordinates ((-1, -1) the region's top-left corner, (1, 1) the bottom-right) and sized against a
// 1080-pixel-high reference.
class SpriteOp : public Operator {
public:
    enum Pivot { kCenter = 0, kLeft, kRight, kBottom, kBottomLeft, kBottomRight, kTop, kTopLeft, kTopRight };
    SpriteOp();

    // The quad's world transform for a texture of tw x th pixels in a region of rw x rh, and the
    // projection onto that region: unit quad corner (u, v) lands at pixel (u, v) x world x
    // projection, y counting down from the region's top.
    static Matrix4 World(float px, float py, float sx, float sy, int pivot, float tw, float th, float rw, float rh);
    static Matrix4 Projection(float rw, float rh);

    class SpriteFunction : public Function {
    public:
        SpriteFunction();
        ~SpriteFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::unique_ptr<ShaderProgram> program_;
        std::unique_ptr<LoadedMeshBuffers> quad_;
        bool first_ = true;
    };
};

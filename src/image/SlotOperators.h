#pragma once
#include <map>
#include <memory>

#include "graph/Operator.h"

class ImageBuffer;

// "SlotIn": renders its input in a chain of its own into a persistent image and stores that image
// in the slot table under its ID, for "SlotOut" in this frame or the next.
class SlotInOp : public Operator {
public:
    SlotInOp();
    class SlotInFunction : public Function {
    public:
        ~SlotInFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        ImageBuffer* Image() const { return image_.get(); }

    private:
        void Forget();
        std::unique_ptr<ImageBuffer> image_;
        std::weak_ptr<std::map<int32_t, GpuResource*>> table_;
        int32_t sizeX_ = 0, sizeY_ = 0;
    };
};

// "SlotOut": the image stored under its ID becomes the current image; an ID never stored changes
// nothing.
class SlotOutOp : public Operator {
public:
    SlotOutOp();
    class SlotOutFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

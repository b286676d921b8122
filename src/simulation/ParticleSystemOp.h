#pragma once
#include <memory>

#include "graph/Operator.h"
#include "simulation/SimulationSupport.h"

class GpuResource;

// Owns one GPU particle buffer. Each evaluation publishes it in the render context, lets the
// emitter and affector inputs act on it, advances it by the time since the previous evaluation
// (at most 0.1 s, so a stall is not replayed) and hands it to the renderer input.
class ParticleSysOp : public Operator {
public:
    ParticleSysOp();

    class ParticleSysFunction : public Function {
    public:
        ParticleSysFunction();
        ~ParticleSysFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        bool HasHistory() const override { return true; }
        void Rewind() override;

        GpuResource* Buffer() const { return buffer_.get(); }

    private:
        bool EnsureBuffer();

        std::unique_ptr<GpuResource> buffer_;
        BuiltInProgram update_;
        float lastTime_ = 0.0f;
        bool hasLastTime_ = false;
    };
};

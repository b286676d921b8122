#pragma once
#include "graph/Operator.h"
#include "simulation/SimulationSupport.h"

// What both emitters remember between frames, and the spawn-count rule they share.
struct EmitterState {
    float lastEmission = 0.0f;
    float carry = 0.0f;
    bool lastLoop = true;

    // The number of particles to spawn at time t with rate r (negative: the whole buffer), or -1
    // when this frame emits nothing. Updates the carry; MarkEmitted records t afterwards.
    int64_t SpawnCount(float t, int32_t rate);
    void MarkEmitted(float t, bool loopOn) {
        if (std::isfinite(t)) lastEmission = t;
        lastLoop = loopOn;
    }
};

// Spawns particles inside a sphere ("Radius") around the current world origin.
class SphereEmitterOp : public Operator {
public:
    SphereEmitterOp();
};

// Spawns particles inside a box ("SizeX", "SizeY", "SizeZ") centred on the current world origin.
class BoxEmitterOp : public Operator {
public:
    BoxEmitterOp();
};

// Both emitters' evaluation; the shape's parameters are the first inputs (one for the sphere,
// three for the box), then "MaxLifetime", "Speed", "Loop", "SpawnRate".
class EmitterFunction : public Function {
public:
    EmitterFunction(bool box);
    void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    const EmitterState& State() const { return state_; }
    // The spawn clock and its carry decide when the next particles are born.
    bool HasHistory() const override { return true; }
    void Rewind() override { state_ = EmitterState{}; }

private:
    bool box_;
    BuiltInProgram program_;
    EmitterState state_;
};

#pragma once
#include <cstdint>
#include <vector>

class ArchiveCursor;
class IValue;
struct Property;
struct RenderContext;

using SourceList = std::vector<Property*>;

// Computes one property's value at a time. For an output, sources are its operator's inputs in
// declaration order; for an input, the upstream outputs connected to it.
class Function {
public:
    virtual ~Function() = default;
    virtual void Evaluate(float time, const SourceList& sources, RenderContext& ctx) = 0;
    virtual void Store(RenderContext& ctx, float time) {}
    virtual IValue* GetValue() { return nullptr; }
    virtual void Exchange(const char* name, const ArchiveCursor& cursor) {}
    virtual void Reserved() {}
    // True for functions whose result depends on earlier evaluations (simulations, feedback): a
    // seek brings them to a time by rewinding them and evaluating every frame from their clip's
    // start.
    virtual bool HasHistory() const { return false; }
    // Back to the state before the first evaluation: at rest, with no time stepped yet.
    virtual void Rewind() {}

    // The float a plain float input reads when unconnected and keeps from its connection; null for
    // every other function. Lets the pull take such inputs without a call.
    float* PlainFloat() const { return plainFloat_; }

    int32_t outputIndex = 0;

protected:
    float* plainFloat_ = nullptr;
};

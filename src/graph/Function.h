#pragma once
#include <cstdint>
#include <vector>

#include "graph/SourceList.h"

class ArchiveCursor;
class IValue;
struct Property;
struct RenderContext;

// Computes one property's value at a time. For an output, sources are its operator's inputs in
// declaration order; for an input, the upstream outputs connected to it.
class Function {
public:
    // What a property calls to evaluate the function: Evaluate through the virtual table, unless
    // the function names its own Evaluate with Direct.
    using Pull = void (*)(Function&, float, const SourceList&, RenderContext&);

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
    Pull PullEntry() const { return pull_; }

    int32_t outputIndex = 0;

protected:
    // For a final function whose Evaluate reads nothing of the object: set pull_ to Direct<Self>,
    // so a property's pull calls Evaluate without loading the object and its virtual table (long
    // chains of value operators are bound by those loads).
    template <class F>
    static void Direct(Function& f, float time, const SourceList& sources, RenderContext& ctx) {
        static_cast<F&>(f).F::Evaluate(time, sources, ctx);
    }

    float* plainFloat_ = nullptr;
    Pull pull_ = &Virtual;

private:
    static void Virtual(Function& f, float time, const SourceList& sources, RenderContext& ctx) {
        f.Evaluate(time, sources, ctx);
    }
};

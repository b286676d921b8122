#include "graph/ValueFunction.h"

#include "graph/Property.h"
#include "graph/RenderContext.h"

void ValueFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    IValue* value = value_.get();
    if (!value) return;
    // Floats are nearly every input pulled per frame: the same ReadFrom/WriteTo without the
    // virtual calls.
    if (value->valueType == PropertyType::Float) {
        auto* f = static_cast<Float*>(value);
        if (!sources.empty()) {
            sources.front()->Evaluate(time, ctx);
            f->value = ctx.resultRegister;
        } else {
            ctx.resultRegister = f->value;
        }
        return;
    }
    // A scene is only the empty tag: nothing to read or write (every level of a scene chain
    // passes through here). Scenes act by what they publish, so an input that takes several
    // connections evaluates each, in order.
    if (value->valueType == PropertyType::Scene) {
        if (sources.size() == 1) {
            sources.front()->Evaluate(time, ctx);
        } else if (sources.size() > 1) {
            // A copy: evaluating a scene may change what is connected.
            const SourceList scenes = sources;
            for (Property* scene : scenes) scene->Evaluate(time, ctx);
        }
        return;
    }
    if (!sources.empty()) {
        sources.front()->Evaluate(time, ctx);
        value->ReadFrom(ctx);
    }
    value->WriteTo(ctx);
}

void ValueFunction::Store(RenderContext& ctx, float) {
    if (value_) value_->ReadFrom(ctx);
}

void ValueFunction::Exchange(const char* name, const ArchiveCursor& cursor) {
    if (value_) value_->Exchange(name, cursor);
}

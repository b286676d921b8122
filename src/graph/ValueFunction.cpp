#include "graph/ValueFunction.h"

#include "graph/Property.h"

void ValueFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    if (!value_) return;
    if (!sources.empty()) {
        sources.front()->Evaluate(time, ctx);
        value_->ReadFrom(ctx);
    }
    value_->WriteTo(ctx);
}

void ValueFunction::Store(RenderContext& ctx, float) {
    if (value_) value_->ReadFrom(ctx);
}

void ValueFunction::Exchange(const char* name, const ArchiveCursor& cursor) {
    if (value_) value_->Exchange(name, cursor);
}

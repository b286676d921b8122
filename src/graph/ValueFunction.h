#pragma once
#include <memory>

#include "graph/Function.h"
#include "graph/Value.h"

// The function of a plain input: the upstream result when connected (and remembered), otherwise
// the stored value.
class ValueFunction : public Function {
public:
    explicit ValueFunction(std::unique_ptr<IValue> value) : value_(std::move(value)) {}
    void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    void Store(RenderContext& ctx, float time) override;
    IValue* GetValue() override { return value_.get(); }
    void Exchange(const char* name, const ArchiveCursor& cursor) override;

    // Hands the held value to another function (used when a curve takes a property over).
    std::unique_ptr<IValue> TakeValue() { return std::move(value_); }

protected:
    std::unique_ptr<IValue> value_;
};

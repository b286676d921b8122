#pragma once
#include <memory>
#include <typeinfo>

#include "graph/Function.h"
#include "graph/Property.h"
#include "graph/Value.h"

// The function of a plain input: the upstream result when connected (and remembered), otherwise
// the stored value. A scene input evaluates every connection, in order.
class ValueFunction : public Function {
public:
    explicit ValueFunction(std::unique_ptr<IValue> value) : value_(std::move(value)) {
        if (value_ && value_->valueType == PropertyType::Float) plainFloat_ = &static_cast<Float*>(value_.get())->value;
    }
    void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    void Store(RenderContext& ctx, float time) override;
    IValue* GetValue() override { return value_.get(); }
    void Exchange(const char* name, const ArchiveCursor& cursor) override;

    // Hands the held value to another function (used when a curve takes a property over).
    std::unique_ptr<IValue> TakeValue() {
        plainFloat_ = nullptr;
        return std::move(value_);
    }
    IValue* HeldValue() const { return value_.get(); }

protected:
    std::unique_ptr<IValue> value_;
};

// The stored float of a plain float input without curve or connection: what evaluating it at any
// time gives, read without the call. Null for every other property. For operators that read
// many inputs per evaluation (transforms) the calls cost more than the arithmetic.
inline const float* ConstantFloat(const Property& input) {
    if (input.curve || !input.sources.empty() || !input.function) return nullptr;
    const Function& f = *input.function;
    if (typeid(f) != typeid(ValueFunction)) return nullptr;
    const IValue* v = static_cast<const ValueFunction&>(f).HeldValue();
    if (!v || v->valueType != PropertyType::Float) return nullptr;
    return &static_cast<const Float*>(v)->value;
}

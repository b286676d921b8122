#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graph/EnumDataProvider.h"
#include "graph/Function.h"
#include "graph/PropertyTypes.h"
#include "graph/RenderContext.h"

class CurveFunction;
class Operator;
class Profiler;
extern Profiler* g_profiler;

// One input or output slot of an operator. Aligned so that what a pull reads, which comes first,
// takes one cache line: long chains of value operators are bound by those lines.
struct alignas(64) Property {
    std::unique_ptr<Function> function;
    SourceList sources;
    // function->PlainFloat() and function->PullEntry() as of plainOf, so that the pull reads them
    // without touching the function; refreshed whenever function is another object.
    Function* plainOf = nullptr;
    float* plain = nullptr;
    Function::Pull pull = nullptr;
    PropertyType type = PropertyType::Float;
    // Outputs are what the profiler counts as an operator's evaluation.
    bool output = false;
    // Set when the property is animated; then the same object as function.
    CurveFunction* curve = nullptr;
    std::string name;
    int32_t flags = 0;
    std::vector<std::pair<Property*, int32_t>> sourceOrder;
    std::vector<std::string> choices;
    Operator* owner = nullptr;
    std::unique_ptr<IEnumDataProvider> enumProvider;

    // Runs the function with this property's own sources; a float result is then in the
    // context's result register.
    void Evaluate(float time, RenderContext& ctx) {
        if (g_profiler && output) [[unlikely]] {
            EvaluateProfiled(time, ctx);
            return;
        }
        // Plain float inputs are most of what a frame pulls: what ValueFunction does for them,
        // without its call and its stack frame.
        Function* f = function.get();
        if (f != plainOf) [[unlikely]]
            Refresh(f);
        if (plain) {
            if (sources.empty()) {
                ctx.resultRegister = *plain;
            } else {
                sources.front()->EvaluateFunction(time, ctx);
                *plain = ctx.resultRegister;
            }
            return;
        }
        pull(*f, time, sources, ctx);
    }
    // Evaluate without the plain-float shortcut: not recursive, so it inlines into the shortcut.
    void EvaluateFunction(float time, RenderContext& ctx) {
        if (g_profiler && output) [[unlikely]] {
            EvaluateProfiled(time, ctx);
            return;
        }
        Function* f = function.get();
        if (f != plainOf) [[unlikely]]
            Refresh(f);
        pull(*f, time, sources, ctx);
    }
    // Reads the function's shortcuts (when it is another object than last time).
    void Refresh(Function* f) {
        plainOf = f;
        plain = f->PlainFloat();
        pull = f->PullEntry();
    }
    // Evaluate timed for the profiler (defined with it).
    void EvaluateProfiled(float time, RenderContext& ctx);

    // Adds source with an ordering index (-1 appends at the end); an existing source only has its
    // index replaced.
    void AddSource(Property* source, int32_t index);
    // Removes every occurrence of source from both lists.
    void RemoveSource(Property* source);
    void ClearSources();
    // Rebuilds sources in ascending ordering index (stable for equal indices).
    void SortSources();
    bool HasFlag(int32_t flag) const { return (flags & flag) != 0; }
};

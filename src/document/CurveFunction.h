#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "graph/ValueFunction.h"

// One key of an animation curve. shape is the interpolation of the segment that ends at this key;
// the handles are (time, value) offsets from the key.
struct CurveKey {
    float time = 0.0f;
    float value = 0.0f;
    int32_t shape = 0;
    float cp1[2] = {0.0f, 0.0f};
    float cp2[2] = {0.0f, 0.0f};
};

namespace CurveShape {
constexpr int32_t Linear = 0;
constexpr int32_t Bezier = 1;
constexpr int32_t Hermite = 2;
constexpr int32_t Step = 3;
}  // namespace CurveShape

namespace CurveMode {
constexpr int32_t Zero = 0;
constexpr int32_t Hold = 1;
constexpr int32_t Repeat = 2;
constexpr int32_t PingPong = 3;
}  // namespace CurveMode

// A float property driven by keys over time instead of a constant. The held Float is the constant
// used while there are no keys and receives every evaluated value.
class CurveFunction : public ValueFunction {
public:
    // Takes over the value of the function it replaces; starts holding on both sides, no keys.
    explicit CurveFunction(std::unique_ptr<IValue> value);

    void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    void Store(RenderContext& ctx, float time) override;
    void Exchange(const char* name, const ArchiveCursor& cursor) override;

    // The curve at time x; keys must not be empty.
    float ValueAt(float x) const;

    std::vector<CurveKey> keys;
    int32_t before = CurveMode::Hold;
    int32_t after = CurveMode::Hold;

    // Bisection steps of a Bezier segment; float time has fewer than 64 bits of resolution to halve.
    static constexpr int kMaxBisectionSteps = 64;
};

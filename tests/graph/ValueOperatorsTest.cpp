/*
 * Checks the built-in value operators by creating them by name, setting float inputs and reading
 * what an output leaves in the result register. Make, Set and Out wrap creation, input assignment
 * through the Float held by each input's function, and one evaluation with a fresh RenderContext;
 * Binary and Unary do the same for operators whose first inputs are the operands. Expected values
 * use the same float operations as the operators, so comparisons are exact except for the HSV
 * sector cases.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "graph/SignalOperators.h"
#include "graph/Value.h"

namespace {

// EXPECT records a non-fatal failure naming the type and still returns the null pointer, as ASSERT
// cannot be used in a function returning a value.
std::unique_ptr<Operator> Make(const char* type) {
    auto op = OperatorRegistry::Create(type);
    EXPECT_NE(op, nullptr) << type;
    return op;
}

// The input's function must hold a Float value, because the cast is unchecked.
void Set(Operator& op, const char* input, float value) {
    Property* p = op.FindInput(input);
    ASSERT_NE(p, nullptr) << input;
    static_cast<Float*>(p->function->GetValue())->value = value;
}

// A fresh context per call means no register value carries over; state kept inside the operator,
// as CameraShake's is, still does.
float Out(Operator& op, float t = 0.0f, size_t output = 0) {
    RenderContext ctx;
    op.outputs[output].Evaluate(t, ctx);
    return ctx.resultRegister;
}

float Binary(const char* type, float a, float b) {
    auto op = Make(type);
    static_cast<Float*>(op->inputs[0].function->GetValue())->value = a;
    static_cast<Float*>(op->inputs[1].function->GetValue())->value = b;
    return Out(*op);
}

float Unary(const char* type, float a) {
    auto op = Make(type);
    static_cast<Float*>(op->inputs[0].function->GetValue())->value = a;
    return Out(*op);
}

// Mirrors Rand: one mt19937 draw seeded with the integer seed, divided by 2^32 into a unit
// fraction, then mapped onto low to high.
float ExpectedRand(int32_t seed, float low, float high) {
    std::mt19937 g{uint32_t(seed)};
    return float(uint32_t(g())) / 4294967296.0f * (high - low) + low;
}

}  // namespace

TEST(ValueOperators, DeclarationsAndDefaults) {
    auto sin = Make("Sin");
    ASSERT_EQ(sin->inputs.size(), 5u);
    EXPECT_EQ(sin->inputs[2].name, "Frequency");
    EXPECT_EQ(sin->category, OperatorCategory::Value);
    auto hsv = Make("HSV2RGB");
    EXPECT_EQ(hsv->inputs[2].name, "value");
    EXPECT_EQ(hsv->outputs[2].function->outputIndex, 2);
    auto lerp = Make("RGBALerp");
    ASSERT_EQ(lerp->inputs.size(), 9u);
    // Value plus two RGBA colours make nine inputs, the last being A 2.
    EXPECT_EQ(lerp->inputs[8].name, "A 2");
    EXPECT_EQ(Make("Time")->inputs.size(), 0u);
    // Every output pulls every input in declaration order.
    for (const Property& out : lerp->outputs) EXPECT_EQ(out.sources.size(), 9u);
}

TEST(ValueOperators, SinTimeVar) {
    auto sin = Make("Sin");
    // Value defaults to 0 and t is not used, so the output is 0 at any time.
    for (float t : {0.0f, 3.0f, -7.0f}) EXPECT_EQ(Out(*sin, t), 0.0f);
    // Near pi/2, giving exactly 1 with the remaining inputs at their defaults.
    Set(*sin, "Value", 1.5707964f);
    EXPECT_EQ(Out(*sin), 1.0f);
    Set(*sin, "Value", 0.5f);
    Set(*sin, "Amplitude", 2.0f);
    Set(*sin, "Frequency", 3.0f);
    Set(*sin, "Phase", 0.25f);
    Set(*sin, "Offset", -1.0f);
    // sin(0.5 × 3 + 0.25) × 2 - 1: Frequency scales Value, Phase is added inside, Amplitude scales
    // and Offset shifts the result.
    EXPECT_EQ(Out(*sin), std::sin(0.5f * 3.0f + 0.25f) * 2.0f + -1.0f);

    auto time = Make("Time");
    EXPECT_EQ(Out(*time, 12.25f), 12.25f);
    auto var = Make("Var");
    Set(*var, "Value", 6.5f);
    EXPECT_EQ(Out(*var, 1.0f), 6.5f);
}

TEST(ValueOperators, Arithmetic) {
    EXPECT_EQ(Binary("Add", 1.25f, 2.5f), 3.75f);
    EXPECT_EQ(Binary("Sub", 1.0f, 2.5f), -1.5f);
    EXPECT_EQ(Binary("Mul", 0.1f, 3.0f), 0.1f * 3.0f);
    EXPECT_EQ(Binary("Div", 1.0f, 3.0f), 1.0f / 3.0f);
    EXPECT_TRUE(std::isinf(Binary("Div", 2.0f, 0.0f)));
    EXPECT_TRUE(std::isnan(Binary("Div", 0.0f, 0.0f)));
    // Mod keeps the dividend's sign, as fmod does: -5 mod 3 is -2 and 5.5 mod -2 is 1.5.
    EXPECT_EQ(Binary("Mod", -5.0f, 3.0f), -2.0f);
    EXPECT_EQ(Binary("Mod", 5.5f, -2.0f), 1.5f);
    EXPECT_EQ(Binary("Pow", -2.0f, 3.0f), 8.0f);
    EXPECT_EQ(Binary("Pow", 9.0f, 0.5f), 3.0f);

    EXPECT_EQ(Unary("Floor", -0.5f), -1.0f);
    EXPECT_EQ(Unary("Floor", 2.0f), 2.0f);
    EXPECT_EQ(Unary("Floor", 2.75f), 2.0f);
    EXPECT_EQ(Unary("Floor", -3.0f), -3.0f);
    // Values beyond the int32 range come back unchanged, as do NaN and infinity.
    EXPECT_EQ(Unary("Floor", 3.0e9f), 3.0e9f);
    EXPECT_EQ(Unary("Floor", -3.0e9f), -3.0e9f);
    EXPECT_TRUE(std::isnan(Unary("Floor", std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(Unary("Floor", std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());

    // Checked bitwise, because -0 compares equal to 0; Abs must give +0.
    EXPECT_EQ(std::bit_cast<uint32_t>(Unary("Abs", -0.0f)), 0u);
    EXPECT_EQ(Unary("Abs", -4.5f), 4.5f);
    EXPECT_EQ(Unary("Sign", 0.0f), -1.0f);
    EXPECT_EQ(Unary("Sign", -0.0f), -1.0f);
    EXPECT_EQ(Unary("Sign", 1e-30f), 1.0f);
    EXPECT_EQ(Unary("Sign", std::numeric_limits<float>::quiet_NaN()), 1.0f);

    auto clamp = Make("Clamp");
    Set(*clamp, "Value", 5.0f);
    // Default range is 0 to 1.
    EXPECT_EQ(Out(*clamp), 1.0f);
    Set(*clamp, "Value", -5.0f);
    EXPECT_EQ(Out(*clamp), 0.0f);
    Set(*clamp, "Min", 2.0f);
    // With Min above Max every value comes out as Min, 2.
    Set(*clamp, "Max", 1.0f);
    for (float v : {-10.0f, 1.5f, 10.0f}) {
        Set(*clamp, "Value", v);
        EXPECT_EQ(Out(*clamp), 2.0f);
    }
}

TEST(ValueOperators, RandIsAPureFunctionOfItsSeed) {
    auto rand = Make("Rand");
    EXPECT_EQ(Out(*rand), ExpectedRand(0, -1.0f, 1.0f));
    // 42.9 truncates to 42, so another Rand seeded 42.0 gives the same value.
    Set(*rand, "Seed", 42.9f);
    Set(*rand, "Min", 2.0f);
    Set(*rand, "Max", 6.0f);
    const float first = Out(*rand, 0.0f);
    EXPECT_EQ(first, ExpectedRand(42, 2.0f, 6.0f));
    // Time has no effect on the result.
    EXPECT_EQ(Out(*rand, 100.0f), first);
    auto other = Make("Rand");
    Set(*other, "Seed", 42.0f);
    Set(*other, "Min", 2.0f);
    Set(*other, "Max", 6.0f);
    EXPECT_EQ(Out(*other), first);
    Set(*rand, "Seed", -3.7f);
    // -3.7 truncates toward zero, to -3.
    EXPECT_EQ(Out(*rand), ExpectedRand(-3, 2.0f, 6.0f));
    Set(*rand, "Min", 3.0f);
    Set(*rand, "Max", 2.0f);
    // Min above Max yields Min itself, not a draw mapped onto the reversed range.
    EXPECT_EQ(Out(*rand), 3.0f);
    // Seeds beyond the integer range are defined too.
    Set(*rand, "Max", 4.0f);
    Set(*rand, "Seed", std::numeric_limits<float>::quiet_NaN());
    // A NaN seed is drawn as INT32_MIN.
    EXPECT_EQ(Out(*rand), ExpectedRand(INT32_MIN, 3.0f, 4.0f));
}

TEST(ValueOperators, ColourOperators) {
    auto lerp = Make("RGBALerp");
    Set(*lerp, "Value", 0.25f);
    Set(*lerp, "R 1", 0.0f);
    Set(*lerp, "G 2", 0.0f);
    Set(*lerp, "A 1", 0.5f);
    // At 0.25: R goes 0 to 1 (0.25), G 1 to 0 (0.75), B stays 1, A 0.5 to 1 (0.625).
    EXPECT_EQ(Out(*lerp, 0, 0), 0.25f);
    EXPECT_EQ(Out(*lerp, 0, 1), 0.75f);
    EXPECT_EQ(Out(*lerp, 0, 2), 1.0f);
    EXPECT_EQ(Out(*lerp, 0, 3), 0.75f * 0.5f + 0.25f);

    auto hsv = Make("HSV2RGB");
    auto rgb = [&] { return std::array<float, 3>{Out(*hsv, 0, 0), Out(*hsv, 0, 1), Out(*hsv, 0, 2)}; };
    Set(*hsv, "Saturation", 0.0f);
    Set(*hsv, "value", 0.4f);
    // Zero saturation gives grey at the value.
    EXPECT_EQ(rgb(), (std::array<float, 3>{0.4f, 0.4f, 0.4f}));
    Set(*hsv, "Saturation", 1.0f);
    Set(*hsv, "value", 1.0f);
    Set(*hsv, "Hue", 0.0f);
    EXPECT_EQ(rgb(), (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    // Hue wraps at 1, so 1 gives red like 0.
    Set(*hsv, "Hue", 1.0f);
    EXPECT_EQ(rgb(), (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    // Sectors 1 to 5 at their middles, with saturation 0.5 and value 0.8.
    Set(*hsv, "Saturation", 0.5f);
    Set(*hsv, "value", 0.8f);
    // p = V(1 - S) = 0.4; at a sector's middle the rising and falling channels both equal V(1 -
    // S/2) = 0.6.
    const float p = 0.4f, mid = (1.0f - 0.5f * 0.5f) * 0.8f;
    struct Case {
        float hue;
        std::array<float, 3> rgb;
    };
    for (const Case& c : {Case{1.5f / 6, {mid, 0.8f, p}}, Case{2.5f / 6, {p, 0.8f, mid}}, Case{3.5f / 6, {p, mid, 0.8f}},
                          Case{4.5f / 6, {mid, p, 0.8f}}, Case{5.5f / 6, {0.8f, p, mid}}}) {
        Set(*hsv, "Hue", c.hue);
        const auto got = rgb();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[size_t(k)], c.rgb[size_t(k)], 1e-6f) << c.hue << " " << k;
    }
    // A negative hue falls into the last branch.
    Set(*hsv, "Hue", -0.25f);
    // fmod keeps the sign, so h6 = -1.5, int truncates it to -1 and f = -0.5, making blue (1 +
    // 0.25) × 0.8 = 1.0.
    const float h6 = std::fmod(-0.25f, 1.0f) * 6.0f, f = h6 - float(int(h6));
    EXPECT_EQ(rgb(), (std::array<float, 3>{0.8f, p, (1.0f - f * 0.5f) * 0.8f}));
}

TEST(ValueOperators, CameraShakeEasesTowardSeededTargets) {
    auto shake = Make("CameraShake");
    Set(*shake, "Intensity", 2.0f);
    Set(*shake, "Speed", 3.0f);
    EXPECT_EQ(Out(*shake, 1.0f, 0), 0.0f);  // first evaluation: dt = 0
    EXPECT_EQ(Out(*shake, 1.0f, 1), 0.0f);

    // 1/60 s later: eases a quarter of a 1/15 s step toward the target of 20 * t.
    const float t = 1.0f + 1.0f / 60.0f;
    const float dt = t - 1.0f;
    // Targets are seeded by the truncated t × 20, with y's seed offset by 10 so the axes differ,
    // then scaled into plus or minus Intensity.
    const float x = (2.0f * FirstUnitDraw(uint32_t(int32_t(t * 20.0f))) - 1.0f) * 2.0f;
    const float y = (2.0f * FirstUnitDraw(uint32_t(int32_t(10.0f + t * 20.0f))) - 1.0f) * 2.0f;
    const float px = Out(*shake, t, 0);
    // Moves from the previous position 0 by dt × Speed = 0.05 of the way to the target.
    EXPECT_EQ(px, (x - 0.0f) * (dt * 3.0f) + 0.0f);
    EXPECT_EQ(Out(*shake, t, 1), (y - 0.0f) * (dt * 3.0f) + 0.0f);
    EXPECT_NE(px, Out(*shake, t, 1));

    // Long gaps are limited to 1/15 s.
    const float later = 5.0f;
    const float xl = (2.0f * FirstUnitDraw(uint32_t(int32_t(later * 20.0f))) - 1.0f) * 2.0f;
    // The 4 s gap is cut to 0.06666667, so the fraction is 0.2, starting from px.
    EXPECT_EQ(Out(*shake, later, 0), (xl - px) * (0.06666667f * 3.0f) + px);
    // Time going backwards yields 0 for that frame.
    EXPECT_EQ(Out(*shake, 4.0f, 0), 0.0f);
    // Negative time restarts the clock.
    EXPECT_EQ(Out(*shake, -10.0f, 0), 0.0f);
}

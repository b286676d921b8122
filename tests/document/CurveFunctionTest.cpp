/*
 * Checks CurveFunction, an animated float built from time-sorted keys with per-segment shapes and
 * before/after extrapolation modes, around a held Float constant. Evaluate puts the result in the
 * RenderContext result register and in the held Float, while ValueAt is sampled directly. Store
 * writes the register back as a key, and Exchange moves keys, modes and the constant through an
 * ArchiveCursor. One test swaps a graph input between a plain value and a curve to show what the
 * operator's evaluation then reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document/ArchiveCursor.h"
#include "document/CurveFunction.h"
#include "document/PropertyArchive.h"
#include "graph/ArithmeticOperators.h"
#include "graph/RenderContext.h"
#include "graph/SignalOperators.h"

namespace {

CurveKey Key(float time, float value, int32_t shape = CurveShape::Linear) {
    CurveKey k;
    k.time = time;
    k.value = value;
    k.shape = shape;
    return k;
}

// The held Float starts at zero and both modes default to Hold.
CurveFunction Curve(std::vector<CurveKey> keys, int32_t before = CurveMode::Hold, int32_t after = CurveMode::Hold) {
    CurveFunction c(std::make_unique<Float>(0.0f));
    c.keys = std::move(keys);
    c.before = before;
    c.after = after;
    return c;
}

// Assumes the held value is a Float.
float Held(CurveFunction& c) { return static_cast<Float*>(c.GetValue())->value; }

}  // namespace

TEST(CurveFunction, NoKeysYieldsTheConstantAndKeysDriveTheHeldValue) {
    CurveFunction c(std::make_unique<Float>(7.0f));
    RenderContext ctx;
    c.Evaluate(3.0f, {}, ctx);
    // Without keys the constant is the result.
    EXPECT_EQ(ctx.resultRegister, 7.0f);
    c.keys = {Key(0, 0), Key(2, 10)};
    c.Evaluate(1.0f, {}, ctx);
    // Linear from (0,0) to (2,10): at t=1 the result is 5.
    EXPECT_EQ(ctx.resultRegister, 5.0f);
    EXPECT_EQ(Held(c), 5.0f);
}

// The pull reads plain float inputs without calling their function; a curve that takes an input
// over after it was pulled (as loading and editing do), or hands it back, must still be heard.
TEST(CurveFunction, TakingAnInputOverOrHandingItBackChangesWhatItsPullYields) {
    AddOp add;
    TimeOp time;
    Property& animated = add.inputs[1];
    static_cast<Float*>(add.inputs[0].function->GetValue())->value = 3.0f;
    static_cast<Float*>(animated.function->GetValue())->value = 2.0f;
    RenderContext ctx;
    // 3 + 2 from the two plain inputs.
    EXPECT_EQ(EvaluateFloat(add.outputs[0], 1.0f, ctx), 5.0f);

    // TakeValue moves the held value into the curve. The raw pointer is taken before the
    // unique_ptr is moved, because afterwards curve is empty.
    auto curve = std::make_unique<CurveFunction>(static_cast<ValueFunction&>(*animated.function).TakeValue());
    curve->keys = {Key(0, 0), Key(2, 10)};
    animated.curve = curve.get();
    animated.function = std::move(curve);
    // 3 plus the curve at t=1 (5).
    EXPECT_EQ(EvaluateFloat(add.outputs[0], 1.0f, ctx), 8.0f);
    EXPECT_EQ(Held(*animated.curve), 5.0f);

    // The right side runs first, so the curve is still alive when its value is taken. It is
    // destroyed only when function is reassigned.
    animated.function = std::make_unique<ValueFunction>(animated.curve->TakeValue());
    animated.curve = nullptr;
    // 5 is the value held from the last evaluation; the curve at 1.5 would have given 7.5.
    EXPECT_EQ(EvaluateFloat(add.outputs[0], 1.5f, ctx), 8.0f);  // the last value the curve gave
    static_cast<Float*>(animated.function->GetValue())->value = 1.0f;
    // 3 + 1.
    EXPECT_EQ(EvaluateFloat(add.outputs[0], 1.5f, ctx), 4.0f);

    // A connected input keeps what its connection gave.
    Connection c;
    c.sourceOperator = &time;
    c.sourceProperty = &time.outputs[0];
    c.targetOperator = &add;
    c.targetProperty = &add.inputs[0];
    add.AddConnection(c);
    // Time at 6 feeds input 0: 6 + 1 = 7, and that input keeps 6.
    EXPECT_EQ(EvaluateFloat(add.outputs[0], 6.0f, ctx), 7.0f);
    EXPECT_EQ(static_cast<Float*>(add.inputs[0].function->GetValue())->value, 6.0f);
}

TEST(CurveFunction, ExtrapolationModes) {
    auto c = Curve({Key(0, 0), Key(2, 10)});
    EXPECT_EQ(c.ValueAt(1.0f), 5.0f);
    EXPECT_EQ(c.ValueAt(-1.0f), 0.0f);
    EXPECT_EQ(c.ValueAt(3.0f), 10.0f);
    c.after = CurveMode::Repeat;
    // Repeat wraps by the key range of 2: 3 maps to 1 (5), and 4.5 maps to 0.5 (2.5).
    EXPECT_EQ(c.ValueAt(3.0f), 5.0f);
    EXPECT_EQ(c.ValueAt(4.5f), 2.5f);
    c.after = CurveMode::PingPong;
    // PingPong mirrors at the last key: 3 maps to 1 (5) and 2.5 to 1.5 (7.5). 4.5 is more than one
    // range past the end, so it maps forward to 0.5 (2.5).
    EXPECT_EQ(c.ValueAt(3.0f), 5.0f);
    EXPECT_EQ(c.ValueAt(2.5f), 7.5f);
    EXPECT_EQ(c.ValueAt(4.5f), 2.5f);  // the second repetition runs forwards again
    c.after = CurveMode::Zero;
    EXPECT_EQ(c.ValueAt(2.5f), 0.0f);
    // The last key's own time is never extrapolated.
    for (int32_t mode : {0, 1, 2, 3}) {
        c.after = mode;
        EXPECT_EQ(c.ValueAt(2.0f), 10.0f) << mode;
    }

    c.before = CurveMode::Zero;
    EXPECT_EQ(c.ValueAt(-0.5f), 0.0f);
    c.before = CurveMode::Repeat;
    // -0.5 wraps to 1.5, giving 7.5.
    EXPECT_EQ(c.ValueAt(-0.5f), 7.5f);
    c.before = CurveMode::PingPong;
    EXPECT_EQ(c.ValueAt(-0.5f), 2.5f);  // mirrored at the first key
    EXPECT_EQ(c.ValueAt(-2.5f), 7.5f);  // one range further back: forwards again
    // Unknown mode codes hold.
    c.before = 9;
    c.after = -4;
    EXPECT_EQ(c.ValueAt(-3.0f), 0.0f);
    EXPECT_EQ(c.ValueAt(30.0f), 10.0f);
}

TEST(CurveFunction, SingleKeyHoldsOrGivesZeroOutsideItsTime) {
    auto c = Curve({Key(1, 4)});
    // With one key the range has zero length, so these modes hold its value at every time.
    for (int32_t mode : {1, 2, 3}) {
        c.before = c.after = mode;
        for (float t : {-5.0f, 1.0f, 1.5f, 100.0f}) EXPECT_EQ(c.ValueAt(t), 4.0f) << mode << " " << t;
    }
    c.before = c.after = CurveMode::Zero;
    EXPECT_EQ(c.ValueAt(0.0f), 0.0f);
    // Zero mode still gives the key's value at its exact time.
    EXPECT_EQ(c.ValueAt(1.0f), 4.0f);
    EXPECT_EQ(c.ValueAt(2.0f), 0.0f);
}

TEST(CurveFunction, SegmentShapes) {
    // Step holds the start key up to the end key's time.
    auto step = Curve({Key(0, 1), Key(1, 3, CurveShape::Step)});
    EXPECT_EQ(step.ValueAt(0.999f), 1.0f);
    EXPECT_EQ(step.ValueAt(1.0f), 3.0f);

    // Hermite with stored tangents, unscaled by the segment length.
    CurveKey a = Key(0, 0), b = Key(2, 1, CurveShape::Hermite);
    // The start key's outgoing tangent is 2 and the end key's incoming tangent is -1.
    a.cp2[1] = 2.0f;
    b.cp1[1] = -1.0f;
    auto hermite = Curve({a, b});
    const float u = 0.25f, u2 = u * u, u3 = u2 * u;
    // t=0.5 over a length-2 segment gives u=0.25, and the terms 0.15625 + 0.28125 - 0.046875 give
    // 0.390625.
    const float expected = (3 * u2 - 2 * u3) * 1.0f + (u3 - 2 * u2 + u) * 2.0f - (u3 - u2) * -1.0f;
    EXPECT_FLOAT_EQ(hermite.ValueAt(0.5f), expected);
    EXPECT_FLOAT_EQ(hermite.ValueAt(2.0f), 1.0f);

    // Bezier whose time polynomial is a straight line: the parameter is the normalised time.
    CurveKey s = Key(0, 0), e = Key(3, 8, CurveShape::Bezier);
    // Handles are offsets from their key: time points 0, 1, 2, 3 are evenly spaced, so time is
    // linear in the parameter. The value points are 0, 4, 10 and 8.
    s.cp2[0] = 1.0f;
    s.cp2[1] = 4.0f;
    e.cp1[0] = -1.0f;
    e.cp1[1] = 2.0f;
    auto bezier = Curve({s, e});
    for (float x : {0.3f, 1.0f, 1.7f, 2.9f}) {
        const float t = x / 3.0f, it = 1 - t;
        const float value = 3 * it * it * t * 4.0f + 3 * it * t * t * 10.0f + t * t * t * 8.0f;
        // A tolerance is used because the parameter is found by searching, not exactly.
        EXPECT_NEAR(bezier.ValueAt(x), value, 0.0005f) << x;
    }

    // Shape codes outside 0-3 hold the start key.
    auto odd = Curve({Key(0, 2), Key(1, 6, 17)});
    EXPECT_EQ(odd.ValueAt(0.5f), 2.0f);
    odd.keys[1].shape = -1;
    EXPECT_EQ(odd.ValueAt(0.5f), 2.0f);
}

TEST(CurveFunction, BezierBisectionEndsForAnyTime) {
    // Handles far outside the segment make the time curve non-monotonic; large key times leave
    // float spacing far above the tolerance; NaN times never compare close.
    CurveKey s = Key(1.0e6f, 0), e = Key(1.0e6f + 1.0f, 1, CurveShape::Bezier);
    s.cp2[0] = 50.0f;
    e.cp1[0] = -80.0f;
    auto c = Curve({s, e});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float x : {1.0e6f + 0.3f, 1.0e6f + 0.7f, nan}) {
        const float v = c.ValueAt(x);
        if (!std::isnan(x)) {
            // Only finite output is required; for NaN input the call must just return.
            EXPECT_TRUE(std::isfinite(v));
        }
    }
    c.after = c.before = CurveMode::Repeat;
    (void)c.ValueAt(nan);
    (void)c.ValueAt(std::numeric_limits<float>::infinity());
}

TEST(CurveFunction, StoreUpdatesNearbyKeysOrAppendsSorted) {
    auto c = Curve({Key(0, 0), Key(2, 10)});
    RenderContext ctx;
    ctx.resultRegister = 4.0f;
    // 2.1 lies near the key at 2, so that key's value is replaced and no key is added; the held
    // value follows.
    c.Store(ctx, 2.1f);
    ASSERT_EQ(c.keys.size(), 2u);
    EXPECT_EQ(c.keys[1].value, 4.0f);
    EXPECT_EQ(Held(c), 4.0f);
    ctx.resultRegister = 6.0f;
    // 1.0 is near neither key, so a key is inserted between them, keeping the list sorted.
    c.Store(ctx, 1.0f);
    ASSERT_EQ(c.keys.size(), 3u);
    EXPECT_EQ(c.keys[1].time, 1.0f);
    EXPECT_EQ(c.keys[1].value, 6.0f);
    EXPECT_EQ(c.keys[1].shape, 0);
    // The new key gets time handles of -1 and +1.
    EXPECT_EQ(c.keys[1].cp1[0], -1.0f);
    EXPECT_EQ(c.keys[1].cp2[0], 1.0f);
}

TEST(CurveFunction, ExchangeRoundTripsAndZeroesTheConstantWhenAnimated) {
    CurveKey s = Key(0.5f, 1.5f, CurveShape::Hermite);
    s.cp1[0] = -0.25f;
    s.cp2[1] = 3.0f;
    auto c = Curve({s, Key(4, -2, CurveShape::Bezier)}, CurveMode::PingPong, CurveMode::Repeat);
    // The constant is set to 9 to show that writing an animated value zeroes it.
    static_cast<Float*>(c.GetValue())->value = 9.0f;
    PropertyArchive archive;
    ArchiveCursor property(archive.Root().Child("input", 0, true), true);
    c.Exchange("Amplitude", property);
    EXPECT_EQ(Held(c), 0.0f);

    auto bytes = archive.WriteToBytes();
    PropertyArchive read;
    ASSERT_TRUE(read.Read(bytes.data(), bytes.size()));
    CurveFunction loaded(std::make_unique<Float>(5.0f));
    // Read back into a curve whose constant starts at 5; the keys make it 0.
    loaded.Exchange("Amplitude", ArchiveCursor(read.Root().Child("input", 0, false), false));
    EXPECT_EQ(loaded.before, CurveMode::PingPong);
    EXPECT_EQ(loaded.after, CurveMode::Repeat);
    ASSERT_EQ(loaded.keys.size(), 2u);
    EXPECT_EQ(loaded.keys[0].time, 0.5f);
    EXPECT_EQ(loaded.keys[0].value, 1.5f);
    EXPECT_EQ(loaded.keys[0].shape, CurveShape::Hermite);
    EXPECT_EQ(loaded.keys[0].cp1[0], -0.25f);
    EXPECT_EQ(loaded.keys[0].cp2[1], 3.0f);
    EXPECT_EQ(loaded.keys[1].shape, CurveShape::Bezier);
    EXPECT_EQ(Held(loaded), 0.0f);

    // A track without keys leaves the list empty and the constant in use.
    PropertyArchive bare;
    ArchiveNode* node = bare.Root().Child("input", 0, true);
    // A hand-built node: an empty track and a plain Amplitude value of 2.5.
    node->Child("track", 0, true);
    const float v = 2.5f;
    node->Child("Amplitude", 0, true)->SetValue(ValueType::Float, &v, 4);
    CurveFunction empty(std::make_unique<Float>());
    empty.Exchange("Amplitude", ArchiveCursor(node, false));
    EXPECT_TRUE(empty.keys.empty());
    // With no keys, the named value becomes the constant.
    EXPECT_EQ(Held(empty), 2.5f);
}

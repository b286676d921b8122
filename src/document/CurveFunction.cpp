/*
 * Evaluates, records and serializes a keyed float curve. Evaluate puts the curve value for a time
 * into the context's result register and passes it to the held value. Store takes the register
 * back into a key at that time. ValueAt maps times outside the keys through the before and after
 * modes, then interpolates the segment found by binary search using the end key's shape, so keys
 * must stay sorted by time.
 */
#include "document/CurveFunction.h"

#include <algorithm>
#include <cmath>

#include "document/ArchiveCursor.h"
#include "graph/RenderContext.h"

CurveFunction::CurveFunction(std::unique_ptr<IValue> value) : ValueFunction(std::move(value)) {
    // The keys decide the value, not the stored constant or a connection.
    plainFloat_ = nullptr;
}

void CurveFunction::Evaluate(float time, const SourceList&, RenderContext& ctx) {
    if (!value_) return;
    if (keys.empty()) {
        value_->WriteTo(ctx);
        return;
    }
    ctx.resultRegister = ValueAt(time);
    value_->ReadFrom(ctx);
}

void CurveFunction::Store(RenderContext& ctx, float time) {
    if (value_) value_->ReadFrom(ctx);
    const float value = ctx.resultRegister;
    bool close = false;
    // Every key within 0.1 takes the value, so two close keys can both change. With keys at 1.0
    // and 2.0, storing at 1.05 updates the first and storing at 1.5 inserts between them.
    for (CurveKey& key : keys) {
        if (std::fabs(key.time - time) <= 0.1f) {
            key.value = value;
            close = true;
        }
    }
    if (close) return;
    CurveKey key;
    key.time = time;
    key.value = value;
    key.cp1[0] = -1.0f;
    key.cp2[0] = 1.0f;
    keys.push_back(key);
    std::stable_sort(keys.begin(), keys.end(), [](const CurveKey& a, const CurveKey& b) { return a.time < b.time; });
}

void CurveFunction::Exchange(const char* name, const ArchiveCursor& cursor) {
    if (!value_) return;
    // A keyed Float is written with a constant of 0, which overwrites the held value itself.
    if (cursor.IsWriting() && value_->valueType == PropertyType::Float && !keys.empty())
        static_cast<Float*>(value_.get())->value = 0.0f;
    value_->Exchange(name, cursor);
    ArchiveCursor track = cursor.Child("track", 0);
    track.ExchangeInt32("before", before);
    track.ExchangeInt32("after", after);
    // Reading replaces all keys with one default key per indexed "key" child; they are taken in
    // index order and not re-sorted.
    if (!cursor.IsWriting()) keys.assign(size_t(track.CountIndexed("key")), CurveKey{});
    for (size_t i = 0; i < keys.size(); ++i) {
        ArchiveCursor k = track.Child("key", int32_t(i));
        CurveKey& key = keys[i];
        k.ExchangeFloat("time", &key.time);
        k.ExchangeFloat("value", &key.value);
        k.ExchangeVec2("cp1", key.cp1);
        k.ExchangeVec2("cp2", key.cp2);
        k.ExchangeInt32("shape", key.shape);
    }
}

namespace {

// Power-basis form of a cubic Bezier with control points p0..p3, evaluated by Horner's rule.
struct Cubic {
    float c3, c2, c1, p0;
    Cubic(float p0_, float p1, float p2, float p3) {
        c1 = 3.0f * (p1 - p0_);
        c2 = 3.0f * (p2 - p1) - c1;
        c3 = p3 - p0_ - c1 - c2;
        p0 = p0_;
    }
    float At(float t) const { return ((c3 * t + c2) * t + c1) * t + p0; }
};

float BezierSegment(const CurveKey& k, const CurveKey& m, float x) {
    const Cubic timeCurve(k.time, k.time + k.cp2[0], m.time + m.cp1[0], m.time);
    const Cubic valueCurve(k.value, k.value + k.cp2[1], m.value + m.cp1[1], m.value);
    // Bisection assumes segment time rises with t. A NaN x never satisfies x < at, so t climbs
    // toward 1.
    float low = 0.0f, high = 1.0f, t = 0.5f;
    // Bounded: at large times float precision may never come within the tolerance, and a NaN
    // time never compares close at all.
    for (int step = 0; step < CurveFunction::kMaxBisectionSteps; ++step) {
        const float at = timeCurve.At(t);
        if (std::fabs(at - x) <= 0.0001f) break;
        if (!(x < at))
            low = t;
        else
            high = t;
        t = (low + high) * 0.5f;
    }
    return valueCurve.At(t);
}

}  // namespace

float CurveFunction::ValueAt(float x) const {
    const CurveKey& first = keys.front();
    const CurveKey& last = keys.back();
    const float a = first.time, b = last.time, d = b - a;
    if (x > b) {
        switch (after) {
            case CurveMode::Zero: return 0.0f;
            case CurveMode::Hold: return last.value;
            // With keys at 0 and 4, x = 10 becomes 2. A single key makes d 0 and x NaN, and the
            // search below then lands on that key.
            case CurveMode::Repeat: x = a + std::fmod(x - a, d); break;
            case CurveMode::PingPong: {
                const float wrapped = a + std::fmod(x - a, d);
                const float turns = std::trunc((x - a) / d);
                // Odd passes mirror: x = 6 is one pass with wrapped 2, so it becomes 4 - 2 = 2; x
                // = 5 gives 3.
                x = std::fmod(turns, 2.0f) != 0.0f ? b - (wrapped - a) : wrapped;
                break;
            }
            default: return last.value;
        }
    } else if (x < a) {
        switch (before) {
            case CurveMode::Zero: return 0.0f;
            case CurveMode::Hold: return first.value;
            // fmod keeps the sign of x - b: x = -1 becomes 4 + fmod(-5, 4) = 3.
            case CurveMode::Repeat: x = b + std::fmod(x - b, d); break;
            case CurveMode::PingPong: {
                const float wrapped = b + std::fmod(x - b, d);
                const float turns = std::trunc(std::fabs(x - b) / d);
                // For x = -1, wrapped is 3 and there is one pass (odd), so x becomes 4 - 3 = 1.
                x = std::fmod(turns, 2.0f) != 0.0f ? b - (wrapped - a) : wrapped;
                break;
            }
            default: return first.value;
        }
    }
    // Last key whose time is not above x.
    const auto upper = std::upper_bound(keys.begin(), keys.end(), x,
                                        [](float t, const CurveKey& key) { return t < key.time; });
    const size_t i = upper == keys.begin() ? 0 : size_t(upper - keys.begin()) - 1;
    const CurveKey& k = keys[i];
    // i is the last key at or before x, so m lies strictly after x and the divisor below is
    // positive. An x before every key returns key 0's value.
    if (x < k.time || i + 1 == keys.size()) return k.value;
    const CurveKey& m = keys[i + 1];
    const float u = (x - k.time) / (m.time - k.time);
    switch (m.shape) {
        case CurveShape::Linear: return k.value + (m.value - k.value) * u;
        case CurveShape::Bezier: return BezierSegment(k, m, x);
        case CurveShape::Hermite: {
            const float u2 = u * u, u3 = u2 * u;
            const float h01 = 3.0f * u2 - 2.0f * u3;
            const float h10 = u3 - 2.0f * u2 + u;
            const float h11 = u3 - u2;
            // h00 equals 1 - h01. The value handles serve as unscaled tangents, with m.cp1 negated
            // since it points back in time.
            return (1.0f - h01) * k.value + h01 * m.value + h10 * k.cp2[1] - h11 * m.cp1[1];
        }
        default: return k.value;  // step, and any unknown shape, holds the start key
    }
}

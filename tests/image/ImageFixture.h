/*
 * Test helpers for image operators: wiring and evaluating operators by name, converting between
 * float and 16-bit half floats, and building and reading back small textures of known content.
 * FixedImageOp stands in for an upstream image operator, so a test can feed any texture into an
 * input and count how often it was pulled. ImageTest extends the G-buffer fixture. Image encodes
 * each pixel with FloatToHalf before upload and Pixels decodes the readback, so values compared in
 * tests are already rounded to half precision.
 */
#pragma once
#include "deferred/GBufferFixture.h"

#include <cmath>
#include <functional>

#include "graph/OperatorRegistry.h"
#include "graph/Value.h"
#include "image/ImageBuffer.h"
#include "image/ImagePass.h"

// An image operator that leaves a fixed texture as the current image and counts its evaluations.
class FixedImageOp : public Operator {
public:
    // The output is added before FinishDeclaration. image_ may be null, and then evaluation only
    // counts.
    explicit FixedImageOp(GpuResource* image) {
        AddOutput(PropertyType::Image, "ImageOut", std::make_unique<ImageFunction>(this));
        FinishDeclaration();
        image_ = image;
    }
    int evaluations = 0;
    float lastTime = 0.0f;
    GpuResource* image_ = nullptr;

private:
    class ImageFunction : public Function {
    public:
        explicit ImageFunction(FixedImageOp* owner) : owner_(owner) {}
        // Counts the call and records its time; with a null image_ the current image stays as it
        // was.
        void Evaluate(float time, const SourceList&, RenderContext& ctx) override {
            ++owner_->evaluations;
            owner_->lastTime = time;
            if (owner_->image_) ctx.currentImage = owner_->image_;
        }

    private:
        FixedImageOp* owner_;
    };
};

// Adds the chosen output of source as a source of the named input, storing that output's address.
// FindInput's result is used unchecked, so the name must exist.
inline void Connect(Operator& target, const char* input, Operator& source, int output = 0) {
    target.FindInput(input)->AddSource(&source.outputs[size_t(output)], -1);
}
// The input's value is cast to Float without a check, so use this only on inputs that hold one;
// SetText has the same rule for Text.
inline void SetFloat(Operator& op, const char* name, float value) {
    static_cast<Float*>(op.FindInput(name)->function->GetValue())->value = value;
}
inline void SetText(Operator& op, const char* name, const std::string& value) {
    static_cast<Text*>(op.FindInput(name)->function->GetValue())->value = value;
}
// A failed creation is reported, but null is still returned and callers dereference it.
inline std::unique_ptr<Operator> Create(const char* type) {
    auto op = OperatorRegistry::Create(type);
    EXPECT_TRUE(op) << type;
    return op;
}
// Evaluates one output of op directly, at time 0 unless a time is given.
inline void Evaluate(Operator& op, RenderContext& ctx, float time = 0.0f, int output = 0) {
    op.outputs[size_t(output)].Evaluate(time, ctx);
}

inline float HalfBitsToFloat(uint16_t h) {
    // Bit 15 is the sign, bits 10-14 the exponent and the low 10 bits the mantissa. Exponent 0 is
    // subnormal, the mantissa times 2^-24, and 31 is infinity or NaN. Otherwise the hidden bit is
    // added: 0x3C00 has exponent 15 and mantissa 0, giving 1024 x 2^-10 = 1.0.
    const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float value = exponent == 0    ? std::ldexp(float(mantissa), -24)
                  : exponent == 31 ? (mantissa ? NAN : INFINITY)
                                   : std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -value : value;
}

inline uint16_t FloatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    // Rebias from float's 127 to half's 15: 1.0f has exponent 127, which gives 15 and so 0x3C00.
    int32_t exponent = int32_t((x >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = x & 0x7FFFFF;
    // Values too small for a normal half become signed zero, since no subnormals are produced.
    // Values too large, and NaN, become signed infinity.
    if (exponent <= 0) return uint16_t(sign);
    if (exponent >= 31) return uint16_t(sign | 0x7C00);
    // Round to nearest even.
    uint32_t h = sign | uint32_t(exponent) << 10 | mantissa >> 13;
    const uint32_t rest = mantissa & 0x1FFF;
    // The 13 dropped bits round up above the halfway point 0x1000, and at exactly halfway only
    // when h is odd; a carry out of the mantissa moves into the exponent.
    if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) ++h;
    return uint16_t(h);
}

// Image tests: the 64 x 32 screen with a fresh chain (swap ring, pools) and helpers for RGBA16F
// images of known content.
class ImageTest : public GBufferTest {
protected:
    using Pixel4 = std::array<float, 4>;

    // An RGBA16F render target filled with one colour, or per pixel by fill(x, y).
    std::unique_ptr<GpuResource> Image(uint32_t w, uint32_t h, const std::function<Pixel4(uint32_t, uint32_t)>& fill) {
        // Four half channels per texel, rows in order, the layout Pixels decodes.
        std::vector<uint16_t> data(size_t(w) * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const Pixel4 p = fill(x, y);
                for (int c = 0; c < 4; ++c) data[(size_t(y) * w + x) * 4 + size_t(c)] = FloatToHalf(p[size_t(c)]);
            }
        return Texture(0x50304, w, h, ResourceDesc::kUsageDefault, data.data());
    }
    std::unique_ptr<GpuResource> Solid(uint32_t w, uint32_t h, Pixel4 color) {
        // color is captured by reference and is only read while Image runs.
        return Image(w, h, [&](uint32_t, uint32_t) { return color; });
    }

    // Every texel of an RGBA16F or RGBA8 texture as floats.
    std::vector<Pixel4> Pixels(GpuResource& texture) {
        const std::vector<uint8_t> bytes = ReadBack(texture);
        // Only the format Image creates is decoded as half, at 8 bytes a texel; any other is read
        // as 4 unsigned bytes a texel, scaled to 0-1.
        const bool half = texture.Desc().format == 0x50304;
        const size_t n = size_t(texture.Width()) * texture.Height();
        std::vector<Pixel4> out(n);
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < 4; ++c) {
                if (half) {
                    uint16_t h;
                    std::memcpy(&h, &bytes[i * 8 + c * 2], 2);
                    out[i][c] = HalfToFloat(h);
                } else {
                    out[i][c] = bytes[i * 4 + c] / 255.0f;
                }
            }
        return out;
    }
    // Reads back the whole texture on every call, so loops over many pixels should call Pixels
    // once instead.
    Pixel4 PixelAt(GpuResource& texture, uint32_t x, uint32_t y) { return Pixels(texture)[size_t(y) * texture.Width() + x]; }
};

inline ::testing::AssertionResult PixelNear(const std::array<float, 4>& actual, const std::array<float, 4>& expected,
                                           double tolerance) {
    for (size_t c = 0; c < 4; ++c)
        if (!(std::fabs(double(actual[c]) - double(expected[c])) <= tolerance))
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                                                 << actual[3] << ") vs (" << expected[0] << ", " << expected[1]
                                                 << ", " << expected[2] << ", " << expected[3] << ")";
    return ::testing::AssertionSuccess();
}
#define EXPECT_PIXEL_NEAR(actual, expected, tolerance) EXPECT_TRUE(PixelNear((actual), (expected), (tolerance)))

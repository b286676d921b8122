/*
 * Gives tests a shared device and one post-process manager, built on the first suite setup and
 * reused while it stays current, plus helpers for CPU pictures in RGBA float. A test builds a
 * picture with Fill, uploads it as a 32-bit float texture, runs a pass into a 16-bit float Target,
 * reads it back with Read and checks it with At or ExpectSame. Full and the default sizes tie all
 * of this to the 64 x 32 screen.
 */
#pragma once
#include "device/DeviceFixture.h"

#include <functional>

#include "device/FormatTable.h"
#include "image/PostProcessManager.h"

// The shared 64 x 32 device with one post-process manager built for it (once per executable), and
// helpers to make float images and read them back.
class PostTest : public DeviceTest {
protected:
    static constexpr uint32_t kW = 64, kH = 32;
    using Image = std::vector<float>;  // RGBA, row-major, kW x kH unless said otherwise

    static void SetUpTestSuite() {
        // The base setup must run first, because the manager is initialised from the current
        // screen and its adapter.
        DeviceTest::SetUpTestSuite();
        if (!CurrentPostProcessManager()) {
            auto manager = std::make_unique<PostProcessManager>();
            manager->Initialize(CurrentScreen()->GetAdapter(), *CurrentScreen());
            SetCurrentPostProcessManager(std::move(manager));
        }
    }

    PostProcessManager& manager() { return *CurrentPostProcessManager(); }

    std::unique_ptr<GpuResource> Upload(const Image& pixels, uint32_t w = kW, uint32_t h = kH) {
        return Texture(FormatCode::RGBA32F, w, h, 0, pixels.data());
    }
    // Pass results land in 16-bit floats, so every value read back is rounded to half precision,
    // which is why comparisons use HalfTolerance.
    std::unique_ptr<GpuResource> Target(uint32_t w = kW, uint32_t h = kH) {
        return Texture(FormatCode::RGBA16F, w, h);
    }
    Image Read(GpuResource& texture) {
        const std::vector<uint8_t> bytes = ReadBack(texture);
        const uint32_t w = texture.Width(), h = texture.Height();
        // The row pitch is taken from the byte count, so padded rows still work. Only the first w
        // × 4 halves of each row are read, at 2 bytes each, which is 512 bytes for width 64. The
        // texture must hold 16-bit floats, as Target makes.
        const size_t rowPitch = bytes.size() / h;
        Image out(size_t(w) * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t i = 0; i < w * 4; ++i) {
                uint16_t half;
                std::memcpy(&half, &bytes[y * rowPitch + i * 2], 2);
                out[size_t(y) * w * 4 + i] = HalfToFloat(half);
            }
        return out;
    }
    static Image Fill(const std::function<std::array<float, 4>(uint32_t, uint32_t)>& f, uint32_t w = kW,
                      uint32_t h = kH) {
        Image img(size_t(w) * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const auto c = f(x, y);
                for (int k = 0; k < 4; ++k) img[(size_t(y) * w + x) * 4 + size_t(k)] = c[size_t(k)];
            }
        return img;
    }
    static float At(const Image& img, uint32_t x, uint32_t y, int c, uint32_t w = kW) {
        return img[(size_t(y) * w + x) * 4 + size_t(c)];
    }
    static Region Full(uint32_t w = kW, uint32_t h = kH) { return Region{0, 0, int32_t(w), int32_t(h)}; }

    // An HDR test picture: gradients across 0..4 with a few saturated colours.
    static Image Varied() {
        return Fill([](uint32_t x, uint32_t y) -> std::array<float, 4> {
            return {float(x) / 16.0f, float(y) / 8.0f, float((x * 7 + y * 3) % 11) / 5.0f, 1.0f};
        });
    }

    // Max channel difference allowed between values that went through a 16-bit float.
    static float HalfTolerance(float v) { return std::max(std::fabs(v) / 1024.0f, 1e-3f); }
    // Reporting stops after five mismatches. The reported x,y assume width kW: index 1029 is pixel
    // 257, so x 1, y 4, channel 1. The tolerance is about one half-float step, so 4.0 allows
    // 0.0039, while values below 1.0 get the 1e-3 floor.
    void ExpectSame(const Image& expected, const Image& actual) {
        ASSERT_EQ(expected.size(), actual.size());
        int failures = 0;
        for (size_t i = 0; i < expected.size() && failures < 5; ++i)
            if (std::fabs(expected[i] - actual[i]) > HalfTolerance(expected[i])) {
                ADD_FAILURE() << "at " << i / 4 % kW << "," << i / 4 / kW << " channel " << i % 4 << ": expected "
                              << expected[i] << " got " << actual[i];
                ++failures;
            }
    }
};

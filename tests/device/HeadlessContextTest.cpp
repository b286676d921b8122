/*
 * Exercises a headless context directly, without the shared fixture, by building its own small
 * Screen. Each test clears the back buffer, then reads it back as tightly packed RGBA8 bytes
 * through Screen::ReadBackBuffer, and checks the bytes against the clear colour, once before
 * Present and across three presented frames.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "device/DisplaySettings.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "platform/GraphicsContext.h"

TEST(HeadlessContext, ClearsTheBackBufferAndReadsItBack) {
    std::string error;
    auto context = CreateHeadlessContext(error);
    ASSERT_TRUE(context) << error;
    DisplaySettings settings;
    settings.width = 8;
    settings.height = 4;
    Screen screen(*context, settings);
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    screen.GetAdapter().GetDrawContext().ClearTarget(*screen.BackBuffer(), orange);
    std::vector<uint8_t> pixels = screen.ReadBackBuffer();
    // 8 x 4 pixels at 4 bytes each gives 128 bytes, with no row padding.
    ASSERT_EQ(pixels.size(), 8u * 4u * 4u);
    EXPECT_EQ(pixels[0], 255);
    // 0.5 * 255 = 127.5, so a conversion rounding either way is accepted.
    EXPECT_NEAR(pixels[1], 128, 1);
    EXPECT_EQ(pixels[2], 0);
    EXPECT_EQ(pixels[3], 255);
    screen.Present(1);
}

// Present no longer finishes the frame, so a read-back after it must still see all of the frame.
TEST(HeadlessContext, ReadBackAfterPresentHoldsTheWholeFrame) {
    std::string error;
    auto context = CreateHeadlessContext(error);
    ASSERT_TRUE(context) << error;
    DisplaySettings settings;
    settings.width = 16;
    settings.height = 8;
    Screen screen(*context, settings);
    for (int frame = 0; frame < 3; ++frame) {
        const float color[4] = {0.25f * float(frame + 1), 0.5f, 1.0f, 1.0f};
        screen.GetAdapter().GetDrawContext().ClearTarget(*screen.BackBuffer(), color);
        screen.Present(0);
        const std::vector<uint8_t> pixels = screen.ReadBackBuffer();
        ASSERT_EQ(pixels.size(), 16u * 8u * 4u);
        // The red byte changes every frame (64, 128, 191), so a read-back showing an earlier frame
        // fails. For example, frame 2 gives 0.75 * 255 = 191.25, which rounds to 191.
        const uint8_t red = uint8_t(std::lround(0.25f * float(frame + 1) * 255.0f));
        for (size_t i = 0; i < pixels.size(); i += 4) {
            ASSERT_EQ(pixels[i], red) << "frame " << frame << " byte " << i;
            ASSERT_EQ(pixels[i + 2], 255) << "frame " << frame << " byte " << i;
        }
    }
}

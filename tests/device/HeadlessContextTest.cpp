#include <gtest/gtest.h>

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
    ASSERT_EQ(pixels.size(), 8u * 4u * 4u);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_NEAR(pixels[1], 128, 1);
    EXPECT_EQ(pixels[2], 0);
    EXPECT_EQ(pixels[3], 255);
    screen.Present(1);
}

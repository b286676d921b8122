/*
 * Checks that ApplyWindowResize rebuilds the screen's back buffer, staging and depth targets only
 * for a real, non-zero change of size on a window that is not minimized, and reports whether it
 * did. It also checks that installing a second Screen logs warnings but leaves the current Adapter
 * in place and usable.
 */
#include "DeviceFixture.h"

#include "app/WindowResize.h"

using WindowResize = DeviceTest;

TEST_F(WindowResize, OnlyARealChangeOfSizeTouchesTheTargets) {
    WindowEvent event;
    event.type = WindowEvent::Type::Resized;
    event.width = screen().Width();
    event.height = screen().Height();
    GpuResource* back = screen().BackBuffer();
    // Same size as now: nothing happens and the back buffer object stays the same.
    EXPECT_FALSE(ApplyWindowResize(&screen(), event));
    EXPECT_EQ(screen().BackBuffer(), back);

    event.width = 20;
    event.height = 10;
    // A minimized window is ignored even with a new size.
    event.minimized = true;
    EXPECT_FALSE(ApplyWindowResize(&screen(), event));
    EXPECT_EQ(screen().BackBuffer(), back);
    EXPECT_FALSE(ApplyWindowResize(nullptr, event));

    event.minimized = false;
    // A zero width is refused.
    event.width = 0;
    EXPECT_FALSE(ApplyWindowResize(&screen(), event));

    event.width = 20;
    // All three targets take the new size.
    EXPECT_TRUE(ApplyWindowResize(&screen(), event));
    EXPECT_EQ(screen().BackBuffer()->Width(), 20u);
    EXPECT_EQ(screen().Staging()->Height(), 10u);
    EXPECT_EQ(screen().Depth()->Width(), 20u);

    event.width = 64;
    event.height = 32;
    EXPECT_TRUE(ApplyWindowResize(&screen(), event));
    EXPECT_EQ(screen().Width(), 64);
}

TEST_F(WindowResize, ReplacingTheScreenWarnsAndKeepsTheAdapter) {
    Adapter* before = &adapter();
    DisplaySettings settings;
    settings.width = 64;
    settings.height = 32;
    ::testing::internal::CaptureStderr();
    // The replacement is built on the existing adapter's context.
    auto replacement = std::make_unique<Screen>(adapter().Context(), settings);
    SetCurrentScreen(std::move(replacement));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Warning: Adapter already created\n"), std::string::npos);
    EXPECT_NE(log.find("Warning: screen already created\n"), std::string::npos);
    EXPECT_EQ(CurrentAdapter(), before);
    EXPECT_EQ(&adapter(), before);
    // The device still works through the new Screen.
    const float blue[4] = {0, 0, 1, 1};
    draw().ClearTarget(*screen().BackBuffer(), blue);
    // The blue channel (index 2) of the cleared back buffer reads back as 255.
    EXPECT_EQ(screen().ReadBackBuffer()[2], 255);
}

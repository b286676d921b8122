/*
 * Checks the logging helpers: FatalError prints its message and exits with status 1, LogLine adds
 * a newline that Log omits, and over-long messages die.
 */
#include <gtest/gtest.h>

#include "base/Diagnostics.h"

TEST(Diagnostics, FatalErrorLogsAndExitsWithOne) {
    EXPECT_EXIT(FatalError("boom"), ::testing::ExitedWithCode(1), "Fatal error: boom\n\n");
}

TEST(Diagnostics, LogLineAppendsNewline) {
    ::testing::internal::CaptureStderr();
    LogLine("value %d", 7);
    Log("x");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "value 7\nx");
}

TEST(Diagnostics, OverlongLogMessageIsAProgrammingError) {
    std::string huge(5000, 'a');
    EXPECT_DEATH(Log("%s", huge.c_str()), "longer than 4095");
}

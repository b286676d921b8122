#include "app/ResidentMemory.h"

#include <gtest/gtest.h>

TEST(ResidentMemory, ReadsVmRssFromAStatusText) {
    EXPECT_EQ(ParseResidentKilobytes("Name:\tquolm\nVmPeak:\t  900 kB\nVmRSS:\t  123456 kB\nRssAnon:\t 1 kB\n"), 123456);
    EXPECT_EQ(ParseResidentKilobytes("VmRSS:\t7 kB"), 7);  // last line without a newline
    // VmRSS must start the line; a longer key or a missing number is not it.
    EXPECT_EQ(ParseResidentKilobytes("XVmRSS:\t5 kB\n"), -1);
    EXPECT_EQ(ParseResidentKilobytes("VmRSS:\tkB\n"), -1);
    EXPECT_EQ(ParseResidentKilobytes(""), -1);
}

TEST(ResidentMemory, ThisProcessHasSomeResidentMemory) {
    EXPECT_GT(ResidentKilobytes(), 0);
}

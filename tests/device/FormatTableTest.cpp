/*
 * Checks the format table from outside. Unknown codes end the process with exit code 1 and a fatal
 * message, and every code in the list resolves to an entry carrying that same code. Storage
 * format, block edge and element bit size are pinned to fixed values for chosen codes.
 */
#include <gtest/gtest.h>

#include "device/FormatTable.h"

TEST(FormatTableDeathTest, UnknownCodesAreFatal) {
    // EXPECT_EXIT runs the call in a child process and needs both exit code 1 and a stderr match
    // for the regex.
    EXPECT_EXIT(LookupFormat(0x10202), ::testing::ExitedWithCode(1), "Fatal error: Could not find format");
    EXPECT_EXIT(LookupFormat(0x50403), ::testing::ExitedWithCode(1), "Could not find format");
    // EXPECT_DEATH accepts any abnormal end whose stderr matches, so here the exit code is not
    // pinned.
    EXPECT_DEATH(FormatElementBits(0x10208), "no element size");
    EXPECT_DEATH(FormatElementBits(0x10600), "no element size");
}

TEST(FormatTable, EveryCodeOfTheTableResolves) {
    const uint32_t codes[] = {0x00000, 0x10201, 0x10203, 0x10204, 0x10207, 0x10301, 0x10506, 0x11103,
                              0x11204, 0x11304, 0x20304, 0x40301, 0x50302, 0x50304, 0x50401, 0x50402,
                              0x50404, 0x50405, 0x70207, 0x71103, 0x71204, 0x71304};
    // A lookup is accepted only if the returned entry's code equals the one asked for.
    for (uint32_t code : codes) EXPECT_EQ(LookupFormat(code).code, code);
    // Three 8-bit components are stored as RGBA8 (GL_RGBA8), like four.
    EXPECT_EQ(LookupFormat(0x10203).resourceFormat, 0x8058u);
    EXPECT_EQ(LookupFormat(0x10204).resourceFormat, 0x8058u);
    EXPECT_EQ(LookupFormat(0x11103).blockEdge, 4u);
    EXPECT_EQ(LookupFormat(0x71304).blockEdge, 4u);
    EXPECT_EQ(LookupFormat(0x50404).blockEdge, 1u);
}

// The sizes come from FormatElementBits alone, which also answers for a code LookupFormat has no
// entry for.
TEST(FormatTable, ElementBitsFollowClassAndLayout) {
    EXPECT_EQ(FormatElementBits(0x10201), 8u);
    EXPECT_EQ(FormatElementBits(0x10203), 24u);
    EXPECT_EQ(FormatElementBits(0x10207), 32u);
    EXPECT_EQ(FormatElementBits(0x50304), 64u);
    EXPECT_EQ(FormatElementBits(0x50404), 128u);
    EXPECT_EQ(FormatElementBits(0x50402), 64u);
    EXPECT_EQ(FormatElementBits(0x10506), 32u);
    EXPECT_EQ(FormatElementBits(0x50405), 32u);
    EXPECT_EQ(FormatElementBits(0x11103), 4u);
    EXPECT_EQ(FormatElementBits(0x11204), 8u);
    EXPECT_EQ(FormatElementBits(0x71304), 8u);
    EXPECT_EQ(FormatElementBits(0x00101), 4u);  // 4-bit class, not in the table but sized
}


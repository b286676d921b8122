/*
 * Checks NameHash as CRC-32 with bit 0 flipped; zero buffers of different lengths must differ.
 */
#include <gtest/gtest.h>

#include "base/NameHash.h"

TEST(NameHash, IsCrc32WithTheLowestBitFlipped) {
    EXPECT_EQ(NameHash("abc"), 0x352441C3u);
    EXPECT_EQ(NameHash(""), 0x00000001u);
    EXPECT_EQ(NameHash("123456789"), 0xCBF43926u ^ 1u);
    const uint8_t zeros[64] = {};
    EXPECT_NE(NameHash(zeros, 64), NameHash(zeros, 40));
}

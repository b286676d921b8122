#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/ConfigFile.h"

namespace {

ConfigSettings Read(const std::string& text) {
    std::istringstream in(text);
    return ReadConfig(in);
}

void ExpectDefaults(const ConfigSettings& s) {
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 1080);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_TRUE(s.vsync);
    EXPECT_EQ(s.framedump, 0);
}

}  // namespace

TEST(ConfigFile, EmptyMissingOrUnknownOnlyKeepsDefaults) {
    ExpectDefaults(Read(""));
    ExpectDefaults(Read("   \n\t  \n"));
    ExpectDefaults(Read("colour blue depth 24 antialias 4"));
    ExpectDefaults(ReadConfigFile("/nonexistent/config.ini"));
}

TEST(ConfigFile, ReadsAllKeysInAnyLayout) {
    ConfigSettings s = Read("width 1280\nheight\t720 fullscreen 1\n\nvsync 0 framedump 3");
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 720);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_FALSE(s.vsync);
    EXPECT_EQ(s.framedump, 3);
    EXPECT_EQ(s.ToJson(), "{\"width\":1280,\"height\":720,\"fullscreen\":1,\"vsync\":0,\"framedump\":3}");
}

TEST(ConfigFile, KeysAreCaseSensitiveAndExactLength) {
    ConfigSettings s = Read("Width 800 HEIGHT 600 widths 10 vsync0 1 vsync 0");
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 1080);
    EXPECT_FALSE(s.vsync);
}

TEST(ConfigFile, UnknownWordsAndTheirValuesAreSkipped) {
    ConfigSettings s = Read("gamma 2.2 width 640 title \"demo\" height 480");
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
}

TEST(ConfigFile, UnparsableValueEndsReadingKeepingEarlierValues) {
    ConfigSettings s = Read("width 1024 height abc vsync 0");
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.height, 1080);  // not zeroed by the failed extraction
    EXPECT_TRUE(s.vsync);       // never reached

    // Digits followed by letters: the number is taken, the letters are an unknown word.
    s = Read("width 800px height 600");
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 600);

    // A boolean is 0 or 1 only.
    s = Read("fullscreen 1 vsync 2 width 640");
    EXPECT_TRUE(s.fullscreen);
    EXPECT_TRUE(s.vsync);
    EXPECT_EQ(s.width, 1920);

    // A key at the very end with no value.
    s = Read("height 700 width");
    EXPECT_EQ(s.height, 700);
    EXPECT_EQ(s.width, 1920);
}

TEST(ConfigFile, OutOfRangeNumbersFailTheExtraction) {
    ConfigSettings s = Read("framedump 2 width 99999999999 height 600");
    EXPECT_EQ(s.framedump, 2);
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 1080);
    s = Read("framedump -2147483649");
    EXPECT_EQ(s.framedump, 0);
    s = Read("framedump -2147483648");
    EXPECT_EQ(s.framedump, -2147483647 - 1);
}

TEST(ConfigFile, UnusableWindowSizesKeepTheDefault) {
    ConfigSettings s = Read("width 0 height -5 vsync 0");
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 1080);
    EXPECT_FALSE(s.vsync);  // reading continued
}

TEST(ConfigFile, ArbitraryBytesNeverHangOrCrash) {
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    Read(binary);
    std::string withKeys = std::string("width\0 12", 9) + binary + "height 300";
    Read(withKeys);
    ConfigSettings s = Read(std::string("\xff\xfe\x00\x01 width 333", 16));
    EXPECT_EQ(s.width, 333);
}

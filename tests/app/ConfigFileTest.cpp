/*
 * Tests ReadConfig and ReadConfigFile, which turn whitespace-separated key and value pairs into a
 * ConfigSettings whose defaults are 1920x1080, windowed, vsync on and framedump 0. Most tests
 * parse a string literal through an istringstream and compare fields or the ToJson text. Others
 * collect problems into a vector, or capture what the file reader prints to standard error.
 * Together they pin down the parser's tolerance: unknown words, bad values, out-of-range numbers,
 * missing values and arbitrary bytes leave earlier values in place, and reading goes on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestScratch.h"
#include "app/ConfigFile.h"

namespace {

// Lets each test parse a literal without a file; no problem list is passed, so problems are only
// counted by their effect on the fields.
ConfigSettings Read(const std::string& text) {
    std::istringstream in(text);
    return ReadConfig(in);
}

// The values each field keeps when nothing valid sets it.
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
    // Each unknown word takes the following word with it, so none of these six words sets
    // anything.
    ExpectDefaults(Read("colour blue depth 24 antialias 4"));
    // A path that cannot be opened gives the defaults rather than an error.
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
    // Only the final exact "vsync 0" applies; "vsync0" is unknown and takes its "1" with it.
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

TEST(ConfigFile, UnparsableValueKeepsThePreviousValueAndReadingGoesOn) {
    ConfigSettings s = Read("width 1024 height abc vsync 0");
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.height, 1080);  // not zeroed by the failed extraction
    EXPECT_FALSE(s.vsync);      // read after the bad value

    // Digits followed by letters: the number is taken.
    s = Read("width 800px height 600");
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 600);

    // A boolean is 0 or 1 only.
    s = Read("fullscreen 1 vsync 2 width 640");
    EXPECT_TRUE(s.fullscreen);
    EXPECT_TRUE(s.vsync);
    EXPECT_EQ(s.width, 640);

    // A key at the very end with no value, and one whose value is the next line's key.
    s = Read("height 700 width");
    EXPECT_EQ(s.height, 700);
    EXPECT_EQ(s.width, 1920);
    // A key on the next line is not taken as the missing value, so height is still read as a key.
    s = Read("width\nheight 700");
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 700);
}

TEST(ConfigFile, OutOfRangeNumbersFailTheExtraction) {
    // 99999999999 does not fit the field, so width keeps 1920 while the neighbours on both sides
    // are read.
    ConfigSettings s = Read("framedump 2 width 99999999999 height 600");
    EXPECT_EQ(s.framedump, 2);
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 600);
    s = Read("framedump -2147483649");
    EXPECT_EQ(s.framedump, 0);
    s = Read("framedump -2147483648");
    // Written as a subtraction because the literal 2147483648 alone does not fit an int.
    EXPECT_EQ(s.framedump, -2147483647 - 1);
}

// Each problem is one message naming its line; the words that belong to it are not reported again.
TEST(ConfigFile, EveryProblemIsReportedWithItsLineAndTheRestIsRead) {
    std::istringstream in(
        "width banana\n"        // 1
        "heigth 600 extra\n"    // 2: misspelled, its value and the rest of the line skipped
        "height=500\n"          // 3
        "vsync 7 fullscreen 1\n"  // 4
        "width 800px\n"         // 5
        "height 0\n"            // 6
        "framedump 2\n"
        "vsync");                // 8
    std::vector<ConfigProblem> problems;
    const ConfigSettings s = ReadConfig(in, &problems);
    // Booleans print as 1 or 0; the failed and rejected values leave height and vsync at their
    // defaults.
    EXPECT_EQ(s.ToJson(), "{\"width\":800,\"height\":1080,\"fullscreen\":1,\"vsync\":1,\"framedump\":2}");
    std::vector<std::string> lines;
    for (const ConfigProblem& p : problems) lines.push_back(std::to_string(p.line) + ": " + p.Describe());
    const std::vector<std::string> expected = {
        "1: width banana is not a whole number, keeping 1920",
        "2: unknown setting 'heigth' ignored",
        "3: height=500 ignored: write it as 'height 500'",
        "4: vsync 7 is not 0 or 1, keeping 1",
        "5: width: 'px' after the number ignored",
        "6: height 0 is outside 1..16384, keeping 1080",
        "8: vsync has no value",
    };
    EXPECT_EQ(lines, expected);
}

TEST(ConfigFile, TheFileReaderPrintsOneLinePerProblemNamingTheFile) {
    const std::string path = TestScratch() + "config.ini";
    // The temporary stream is flushed and closed at the end of the statement, before the file is
    // read.
    std::ofstream(path) << "width banana\nheight 480\nsize=3\n";
    ::testing::internal::CaptureStderr();
    const ConfigSettings s = ReadConfigFile(path);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(printed, path + ":1: width banana is not a whole number, keeping 1920\n" + path +
                           ":3: unknown setting 'size=3' ignored\n");

    // Garbage gives a bounded number of lines.
    std::string garbage;
    // One hundred unknown words, each on its own line and each a separate problem.
    for (int i = 0; i < 100; ++i) garbage += "word" + std::to_string(i) + "\n";
    std::ofstream(path) << garbage;
    ::testing::internal::CaptureStderr();
    ReadConfigFile(path);
    const std::string flood = ::testing::internal::GetCapturedStderr();
    // Eight problems plus one summary line; 100 - 8 = 92 are left unshown.
    EXPECT_EQ(std::count(flood.begin(), flood.end(), '\n'), 9) << flood;
    EXPECT_NE(flood.find(path + ": 92 more problems not shown"), std::string::npos) << flood;
}

TEST(ConfigFile, UnusableWindowSizesKeepTheDefault) {
    ConfigSettings s = Read("width 0 height -5 vsync 0");
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 1080);
    EXPECT_FALSE(s.vsync);  // reading continued
}

TEST(ConfigFile, ArbitraryBytesNeverHangOrCrash) {
    std::string binary;
    // A fixed byte pattern, so any failure reproduces on every run.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    Read(binary);
    // The explicit length keeps the NUL after "width".
    std::string withKeys = std::string("width\0 12", 9) + binary + "height 300";
    Read(withKeys);
    ConfigSettings s = Read(std::string("\xff\xfe\x00\x01 width 333", 16));
    EXPECT_EQ(s.width, 333);
}

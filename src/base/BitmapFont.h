#pragma once
#include <cstdint>
#include <string_view>

// A fixed 5 x 7 pixel font for printable ASCII, drawn in 6 x 9 cells (a column and two rows of
// spacing). Other characters draw as a filled box so that they are seen to be missing.
struct BitmapFont {
    static constexpr int kGlyphWidth = 5;
    static constexpr int kGlyphHeight = 7;
    static constexpr int kCellWidth = 6;
    static constexpr int kCellHeight = 9;

    // True when the glyph's pixel (x right, y down from its top left) is set.
    static bool Pixel(char c, int x, int y);
    // Size in pixels of the text's block at scale 1 ('\n' starts a new line).
    static void Measure(std::string_view text, int& width, int& height);
};

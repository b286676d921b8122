#pragma once
#include <string>
#include <vector>

class GpuResource;

// Lines of text over a finished picture, in its top-left corner: light characters of the built-in
// font on a darkened panel, composed on the CPU from the pixels underneath and written back.
// The panel is small, so the read-back costs far less than the picture.
class TextOverlay {
public:
    // The panel's margin from the corner and padding around the text, in scaled pixels.
    static constexpr int kMargin = 8;
    static constexpr int kPadding = 4;

    // Draws onto a 2-D colour texture (row 0 at the top); scale is a whole number of pixels per
    // font pixel. A target too small for the panel gets the part that fits.
    static void Draw(GpuResource& target, const std::vector<std::string>& lines, int scale);
    // A scale that keeps the text readable at the picture's height (1 up to 540 lines).
    static int ScaleFor(int height);
};

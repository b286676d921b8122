/*
 * Draws text into the top-left corner of a 2-D texture. It reads back the panel's rectangle,
 * divides the colour channels by four, stamps each glyph pixel as a scale-by-scale light square,
 * and writes the rectangle back. The panel is clamped to the texture, and glyph pixels beyond the
 * clamped panel are dropped.
 */
#include "device/TextOverlay.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "base/BitmapFont.h"
#include "device/GpuResource.h"

// A ceiling of height / 540 with a minimum of 1. Heights 540 and 0 give 1, 541 gives 2, and 1080
// gives (1080 + 539) / 540 = 2.
int TextOverlay::ScaleFor(int height) { return std::max(1, (height + 539) / 540); }

void TextOverlay::Draw(GpuResource& target, const std::vector<std::string>& lines, int scale) {
    // Empty input and anything that is not a 2-D texture leave the target untouched.
    if (lines.empty() || !target.IsTexture() || target.GlTarget() != GL_TEXTURE_2D) return;
    scale = std::max(1, scale);
    size_t columns = 0;
    for (const std::string& line : lines) columns = std::max(columns, line.size());
    // With scale 2, the padding is 8 pixels and the panel starts 16 pixels in from the left and
    // top.
    const int pad = kPadding * scale;
    const int x0 = kMargin * scale, y0 = kMargin * scale;
    // A small picture shows what fits of the panel.
    const int width = std::min(int(columns) * BitmapFont::kCellWidth * scale + 2 * pad, int(target.Width()) - x0);
    const int height = std::min(int(lines.size()) * BitmapFont::kCellHeight * scale + 2 * pad - 2 * scale,
                                int(target.Height()) - y0);
    // Happens when the target is no wider or taller than the margin, so no panel fits.
    if (width <= 0 || height <= 0) return;

    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    glGetTextureSubImage(target.GlName(), 0, x0, y0, 0, width, height, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         GLsizei(pixels.size()), pixels.data());
    // A quarter of the picture shows through the panel, enough to keep one's place in it.
    for (size_t i = 0; i < pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c) pixels[i + size_t(c)] = uint8_t(pixels[i + size_t(c)] / 4);
    for (size_t row = 0; row < lines.size(); ++row) {
        const std::string& line = lines[row];
        for (size_t column = 0; column < line.size(); ++column) {
            const int cellX = pad + int(column) * BitmapFont::kCellWidth * scale;
            const int cellY = pad + int(row) * BitmapFont::kCellHeight * scale;
            for (int gy = 0; gy < BitmapFont::kGlyphHeight; ++gy)
                for (int gx = 0; gx < BitmapFont::kGlyphWidth; ++gx) {
                    if (!BitmapFont::Pixel(line[column], gx, gy)) continue;
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx) {
                            const int x = cellX + gx * scale + sx, y = cellY + gy * scale + sy;
                            // Clips against the panel's possibly clamped size, not against the
                            // text's full extent.
                            if (x >= width || y >= height) continue;
                            uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
                            p[0] = p[1] = p[2] = 240;
                            p[3] = 255;
                        }
                }
        }
    }
    // Writes back exactly the rectangle that was read, at the same origin.
    glTextureSubImage2D(target.GlName(), 0, x0, y0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

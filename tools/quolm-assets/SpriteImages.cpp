#include "SpriteImages.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "AssetRandom.h"
#include "TileNoise.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A stroke: a line segment or a circular arc of some half-width, measured in pixels.
struct Stroke {
    bool arc = false;
    float ax = 0, ay = 0, bx = 0, by = 0;            // segment ends
    float cx = 0, cy = 0, radius = 0, from = 0, to = 0;  // arc: centre, radius, angles (from < to)
    float halfWidth = 1;
};

Stroke Line(float ax, float ay, float bx, float by, float halfWidth) {
    Stroke s;
    s.ax = ax, s.ay = ay, s.bx = bx, s.by = by, s.halfWidth = halfWidth;
    return s;
}

// Angles in radians, measured from +x towards +y (down the picture).
Stroke Arc(float cx, float cy, float radius, float from, float to, float halfWidth) {
    Stroke s;
    s.arc = true;
    s.cx = cx, s.cy = cy, s.radius = radius, s.from = from, s.to = to, s.halfWidth = halfWidth;
    return s;
}

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float lengthSquared = dx * dx + dy * dy;
    const float t = lengthSquared > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / lengthSquared, 0.0f, 1.0f) : 0.0f;
    const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Distance from the point to the stroke's outline (negative inside).
float StrokeDistance(const Stroke& s, float px, float py) {
    if (!s.arc) return SegmentDistance(px, py, s.ax, s.ay, s.bx, s.by) - s.halfWidth;
    const float dx = px - s.cx, dy = py - s.cy;
    float angle = std::atan2(dy, dx);
    while (angle < s.from) angle += 2.0f * kPi;
    if (angle <= s.to) return std::abs(std::sqrt(dx * dx + dy * dy) - s.radius) - s.halfWidth;
    const float ex0 = s.cx + s.radius * std::cos(s.from), ey0 = s.cy + s.radius * std::sin(s.from);
    const float ex1 = s.cx + s.radius * std::cos(s.to), ey1 = s.cy + s.radius * std::sin(s.to);
    const float d0 = std::hypot(px - ex0, py - ey0), d1 = std::hypot(px - ex1, py - ey1);
    return std::min(d0, d1) - s.halfWidth;
}

float Distance(const std::vector<Stroke>& strokes, float px, float py) {
    float d = 1e9f;
    for (const Stroke& s : strokes) d = std::min(d, StrokeDistance(s, px, py));
    return d;
}

// Coverage of a pixel by a shape at signed distance d (pixels): a one-pixel ramp.
float Coverage(float d) { return Saturate(0.5f - d); }

}  // namespace

AssetImage MakeGlowSprite(uint32_t size) {
    AssetImage image(size, size);
    const float half = 0.5f * float(size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
            const float r = std::sqrt(dx * dx + dy * dy);
            // A bright core in a wide halo, reaching zero before the square's edge.
            const float halo = std::exp(-r * r * 6.0f) * 0.75f + std::exp(-r * r * 40.0f) * 0.25f;
            const float window = 1.0f - Smoothstep(0.75f, 1.0f, r);
            const float core = Smoothstep(0.35f, 0.0f, r);
            Colour c = Mix({1.0f, 0.86f, 0.68f}, {1.0f, 0.98f, 0.94f}, core);
            c.a = Saturate(halo * window);
            image.At(x, y) = c;
        }
    return image;
}

AssetImage MakeSmokeSprite(uint32_t size) {
    AssetImage image(size, size);
    const TileNoise noise(2201);
    const float half = 0.5f * float(size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / float(size), v = (float(y) + 0.5f) / float(size);
            const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
            // The puff's outline wobbles with the noise; its inside is billowy.
            const float warp = 0.18f * noise.Fbm(u, v, 3, 3);
            const float r = std::sqrt(dx * dx + dy * dy) + warp;
            const float billow = 0.5f + 0.5f * noise.Fbm(u + 0.31f, v + 0.17f, 4, 5, 0.55f);
            const float falloff = 1.0f - Smoothstep(0.2f, 0.92f, r);
            const float density = Saturate(falloff * falloff * (0.35f + 0.95f * billow));
            const float shade = 0.72f + 0.28f * Saturate(billow + 0.25f * (-dy));  // lighter towards the top
            Colour c{0.86f * shade, 0.86f * shade, 0.88f * shade, density};
            // Nothing may touch the border, whatever the noise does there.
            c.a *= 1.0f - Smoothstep(0.9f, 1.0f, std::max(std::abs(dx), std::abs(dy)));
            image.At(x, y) = c;
        }
    return image;
}

AssetImage MakeSigilDecal(uint32_t size) {
    AssetImage image(size, size);
    const float s = float(size) / 256.0f;  // drawn on a 256-pixel square
    const float c = 128.0f * s;
    std::vector<Stroke> strokes;
    strokes.push_back(Arc(c, c, 118.0f * s, -kPi, kPi, 3.0f * s));
    strokes.push_back(Arc(c, c, 92.0f * s, -kPi, kPi, 2.0f * s));
    strokes.push_back(Arc(c, c, 20.0f * s, -kPi, kPi, 2.5f * s));
    // Two interlaced triangles inside the inner ring.
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) {
            const float a0 = -kPi / 2 + kPi * float(t) / 3.0f + 2.0f * kPi * float(k) / 3.0f;
            const float a1 = a0 + 2.0f * kPi / 3.0f;
            const float r = 88.0f * s;
            strokes.push_back(Line(c + r * std::cos(a0), c + r * std::sin(a0), c + r * std::cos(a1),
                                   c + r * std::sin(a1), 2.0f * s));
        }
    // Rune-like glyphs between the rings: each two or three strokes in a small box turned with
    // the ring.
    AssetRandom random(2301);
    const int glyphs = 16;
    for (int g = 0; g < glyphs; ++g) {
        const float angle = 2.0f * kPi * float(g) / float(glyphs);
        const float ca = std::cos(angle), sa = std::sin(angle);
        const float gx = c + 105.0f * s * ca, gy = c + 105.0f * s * sa;
        auto place = [&](float lx, float ly, float& ox, float& oy) {
            // lx along the ring, ly outwards; the box is about 14 x 16 pixels.
            ox = gx + (lx * -sa + ly * ca) * s;
            oy = gy + (lx * ca + ly * sa) * s;
        };
        const int count = 2 + int(random.Below(2));
        float ax, ay, bx, by;
        place(-4.0f + 8.0f * float(random.Below(2)), -7.0f, ax, ay);  // a stem, left or right
        place(ax == 0 ? 0 : -4.0f + 8.0f * float(random.Below(2)), 7.0f, bx, by);
        strokes.push_back(Line(ax, ay, bx, by, 1.4f * s));
        for (int k = 1; k < count; ++k) {
            const float x0 = random.Range(-5.0f, 5.0f), y0 = random.Range(-7.0f, 7.0f);
            const float x1 = random.Range(-5.0f, 5.0f), y1 = random.Range(-7.0f, 7.0f);
            place(x0, y0, ax, ay);
            place(x1, y1, bx, by);
            strokes.push_back(Line(ax, ay, bx, by, 1.4f * s));
        }
    }
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float d = Distance(strokes, px, py);
            const float r = std::hypot(px - c, py - c) / (128.0f * s);
            // Lines with a faint glow round them; warmer towards the rim.
            const float line = Coverage(d);
            const float glow = 0.35f * std::exp(-std::max(d, 0.0f) * 0.35f / s);
            Colour col = Mix({1.0f, 0.95f, 0.80f}, {1.0f, 0.68f, 0.30f}, Saturate(r));
            col.a = Saturate(std::max(line, glow)) * (1.0f - Smoothstep(0.96f, 1.0f, r));
            image.At(x, y) = col;
        }
    return image;
}

AssetImage MakeTitleLogo(uint32_t width, uint32_t height) {
    AssetImage image(width, height);
    const float s = float(height) / 128.0f;  // drawn on a 512 x 128 box
    const float w = 6.5f;                    // stroke half-width
    const float top = 40.0f, base = 96.0f, mid = 0.5f * (top + base), r = 0.5f * (base - top);
    std::vector<Stroke> strokes;
    float x = 78.0f;  // left edge of the word, which is 356 wide
    // q: a bowl and a descender with a small foot
    strokes.push_back(Arc(x + r, mid, r, -kPi, kPi, w));
    strokes.push_back(Line(x + 2 * r, top, x + 2 * r, 120.0f, w));
    strokes.push_back(Line(x + 2 * r, 120.0f, x + 2 * r + 10.0f, 114.0f, w * 0.8f));
    x += 2 * r + 22.0f;
    // u: two stems joined by the lower half of a circle, the right stem running to the baseline
    strokes.push_back(Line(x, top, x, mid, w));
    strokes.push_back(Arc(x + r, mid, r, 0.0f, kPi, w));
    strokes.push_back(Line(x + 2 * r, top, x + 2 * r, base, w));
    x += 2 * r + 22.0f;
    // o
    strokes.push_back(Arc(x + r, mid, r, -kPi, kPi, w));
    x += 2 * r + 22.0f;
    // l: a tall stem with a turned foot
    strokes.push_back(Line(x + 6.0f, 12.0f, x + 6.0f, base - 10.0f, w));
    strokes.push_back(Arc(x + 16.0f, base - 10.0f, 10.0f, kPi / 2.0f, kPi, w));
    x += 2 * 10.0f + 22.0f;
    // m: a stem and two arches
    const float a = 0.5f * r + 6.0f;
    strokes.push_back(Line(x, top, x, base, w));
    strokes.push_back(Arc(x + a, top + a, a, -kPi, 0.0f, w));
    strokes.push_back(Line(x + 2 * a, top + a, x + 2 * a, base, w));
    strokes.push_back(Arc(x + 3 * a, top + a, a, -kPi, 0.0f, w));
    strokes.push_back(Line(x + 4 * a, top + a, x + 4 * a, base, w));
    for (Stroke& stroke : strokes) {  // to the picture's scale
        stroke.ax *= s, stroke.ay *= s, stroke.bx *= s, stroke.by *= s;
        stroke.cx *= s, stroke.cy *= s, stroke.radius *= s, stroke.halfWidth *= s;
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t px = 0; px < width; ++px) {
            const float fx = float(px) + 0.5f, fy = float(y) + 0.5f;
            const float d = Distance(strokes, fx, fy);
            const float letter = Coverage(d);
            const float halo = 0.45f * std::exp(-std::max(d, 0.0f) * 0.18f / s);
            // White letters shading to ice blue downwards; the halo is bluer still.
            const float down = Saturate((fy / s - top) / (base - top));
            Colour c = Mix({1.0f, 1.0f, 1.0f}, {0.70f, 0.86f, 1.0f}, 0.6f * down);
            c = Mix({0.45f, 0.70f, 1.0f}, c, letter);
            c.a = Saturate(std::max(letter, halo * (1.0f - letter) + letter));
            image.At(px, y) = c;
        }
    return image;
}

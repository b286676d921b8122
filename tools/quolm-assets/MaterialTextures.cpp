/*
 * Fills square colour and height maps, one texel at a time, for four procedural materials:
 * flagstones, hammered metal, painted hull panels and woven cloth. Each maker visits every texel,
 * turns its centre into tile coordinates with U, samples seeded noise at those coordinates (stone
 * and metal also use a cell pattern), and writes both maps from the same values so colour and
 * relief stay in register. Heights are multiplied by a size-dependent factor: texels per cell, the
 * 512-unit layout scale k, or the thread pitch. Relief therefore stays in proportion to the
 * texture's features when the map size changes. The third MaterialMaps value sets the normal
 * strength: 1.2 for stone and 1.0 for the others.
 */
#include "MaterialTextures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "TileNoise.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Centre of texel x as a fraction of the tile. For size 4, texel 0 gives 0.125 and texel 3 gives
// 0.875, so samples never land exactly on the 0 or 1 edge.
float U(uint32_t x, uint32_t size) { return (float(x) + 0.5f) / float(size); }

}  // namespace

MaterialMaps MakeStoneMaps(uint32_t size) {
    MaterialMaps maps{AssetImage(size, size), HeightField(size, size), 1.2f};
    const TileVoronoi cells(1101, 5, 0.85f);
    const TileNoise noise(1102);
    // Texels spanned by one cell across. Multiplying the stone height by it keeps each stone's
    // dome in proportion to its width in texels.
    const float texelsPerCell = float(size) / float(cells.Cells());
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = U(x, size), v = U(y, size);
            const VoronoiSample s = cells.Sample(u, v);
            // The difference between the sample's f2 and f1. The smoothsteps below treat it as
            // distance from the joint: the lowest values get the mortar colour and height.
            const float gap = s.f2 - s.f1;
            // Channels 1, 2 and 3 give each stone separate tint, lift and tilt-direction values,
            // shared by every texel with the same cell coordinates.
            const float tint = noise.CellValue(s.cellX, s.cellY, 1);
            const float lift = noise.CellValue(s.cellX, s.cellY, 2);
            const float tiltAngle = noise.CellValue(s.cellX, s.cellY, 3) * 2.0f * kPi;
            const float large = noise.Fbm(u, v, 6, 6);
            const float fine = noise.Fbm(u + 0.5f, v + 0.25f, 48, 3);
            const float grit = noise.Fbm(u + 0.25f, v + 0.75f, 128, 2);
            // Projects the sample's offset onto the direction tiltAngle, so each stone leans as a
            // plane in its own direction.
            const float tilt = s.offsetX * std::cos(tiltAngle) + s.offsetY * std::sin(tiltAngle);
            const float bevel = Smoothstep(0.02f, 0.22f, gap);
            // Per-stone base height times texels per cell, plus roughness that does not scale.
            // With 100 texels per cell, lift 1 and large and tilt 0, the first term is 0.1 × 100 ×
            // 0.8 = 8.
            const float stone = 0.10f * texelsPerCell * (0.55f + 0.25f * lift + 0.20f * large + 0.08f * tilt) +
                                1.2f * fine + 0.3f * grit;
            const float mortar = 1.5f + 1.0f * fine;
            // Mortar height where gap is below 0.02, full stone height from 0.22, with a smooth
            // bevel between.
            maps.height.At(x, y) = mortar + (stone - mortar) * bevel;

            Colour base = Mix({0.47f, 0.44f, 0.40f}, {0.63f, 0.59f, 0.53f}, tint);
            if (lift < 0.25f) base = Mix(base, {0.44f, 0.45f, 0.40f}, 0.5f);  // a few mossy, darker stones
            base = Scaled(base, 0.82f + 0.22f * (0.5f + 0.5f * large) + 0.10f * fine);
            base = Scaled(base, 1.0f - 0.18f * Smoothstep(0.2f, 0.5f, grit));  // darker grains
            base = Scaled(base, 0.78f + 0.22f * Smoothstep(0.0f, 0.35f, gap));  // dirt gathers at the edges
            const Colour joint = Scaled({0.29f, 0.27f, 0.25f}, 0.9f + 0.2f * fine);
            // The joint colour covers only gap below 0.015 and fades into the stone by 0.06, a
            // much thinner line than the 0.22 height bevel.
            maps.albedo.At(x, y) = Mix(joint, base, Smoothstep(0.015f, 0.06f, gap));
        }
    return maps;
}

MaterialMaps MakeMetalMaps(uint32_t size) {
    MaterialMaps maps{AssetImage(size, size), HeightField(size, size), 1.0f};
    const TileVoronoi dents(1201, 9, 0.9f);
    const TileNoise noise(1202);
    const float texelsPerCell = float(size) / float(dents.Cells());
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = U(x, size), v = U(y, size);
            const VoronoiSample s = dents.Sample(u, v);
            // Channel 4 varies each dent's depth, with 0.6 as the floor.
            const float depth = 0.6f + 0.4f * noise.CellValue(s.cellX, s.cellY, 4);
            // Each hammer blow leaves a shallow spherical bowl; ridges form where bowls meet.
            const float bowl = depth * s.f1 * s.f1;
            const float brush = noise.FbmAniso(u, v, 2, 160, 3, 0.6f);
            const float tarnish = noise.Fbm(u + 0.3f, v + 0.6f, 3, 5);
            // Dent depth scales with texels per cell, like the stones, while the brush term stays
            // fixed, so brushing remains fine-grained on large maps.
            maps.height.At(x, y) = 0.09f * texelsPerCell * bowl + 0.35f * brush;

            // Brightens with f1 between 0.15 and 0.8, lifting the ridges between dents by up to 9
            // percent above the bowl centres.
            Colour c = Scaled({0.60f, 0.61f, 0.63f}, 0.92f + 0.08f * brush + 0.09f * Smoothstep(0.15f, 0.8f, s.f1));
            c = Mix(c, {0.55f, 0.49f, 0.42f}, 0.45f * Smoothstep(0.15f, 0.7f, tarnish));
            maps.albedo.At(x, y) = c;
        }
    return maps;
}

namespace {

struct Rect {
    float x0, y0, x1, y1;
};

float RectInside(const Rect& r, float x, float y) {
    return std::min(std::min(x - r.x0, r.x1 - x), std::min(y - r.y0, r.y1 - y));
}

// Distance from a point to a capsule's core segment minus its radius (negative inside).
float Capsule(float px, float py, float ax, float ay, float bx, float by, float radius) {
    const float dx = bx - ax, dy = by - ay;
    const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey) - radius;
}

}  // namespace

MaterialMaps MakePanelMaps(uint32_t size) {
    MaterialMaps maps{AssetImage(size, size), HeightField(size, size), 1.0f};
    const TileNoise noise(1301);
    const float k = float(size) / 512.0f;  // the layout is drawn on a 512-texel tile
    // Plates; their outer edges lie on the tile's edges, so the grooves continue across the seams.
    const std::array<Rect, 5> plates{{{0, 0, 256, 256},
                                      {256, 0, 512, 112},
                                      {256, 112, 512, 256},
                                      {0, 256, 320, 512},
                                      {320, 256, 512, 512}}};
    // One paint per plate, in the same order as plates. Index 1 is the yellow plate that gets
    // hazard stripes below.
    const std::array<Colour, 5> paints{{{0.44f, 0.47f, 0.51f},
                                        {0.78f, 0.62f, 0.18f},
                                        {0.40f, 0.43f, 0.47f},
                                        {0.47f, 0.49f, 0.51f},
                                        {0.36f, 0.39f, 0.44f}}};
    const Colour groove{0.10f, 0.10f, 0.11f}, bare{0.66f, 0.67f, 0.68f}, bolt{0.58f, 0.59f, 0.61f};
    const Rect plate{350, 290, 482, 478};  // a raised hatch on the last plate
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = U(x, size), v = U(y, size);
            // Position in the 512-unit layout. Every constant below is in these units, and only
            // the final height is rescaled by k.
            const float px = u * 512.0f, py = v * 512.0f;
            // The half-open tests put shared edges in exactly one plate. When tests overlap, the
            // last matching plate wins.
            size_t index = 0;
            for (size_t i = 0; i < plates.size(); ++i)
                if (px >= plates[i].x0 && px < plates[i].x1 && py >= plates[i].y0 && py < plates[i].y1) index = i;
            const Rect& r = plates[index];
            // Distance to the nearest edge of this plate, positive inside. It drives the groove,
            // wear, shading and colour ramps.
            const float inside = RectInside(r, px, py);
            const float grime = noise.Fbm(u, v, 8, 5);
            const float speck = noise.Fbm(u + 0.4f, v + 0.1f, 64, 3);

            // The groove floor is at 0. The plate rises to 4 between 2 and 5 units in from its
            // edge.
            float h = 4.0f * Smoothstep(2.0f, 5.0f, inside);
            const float streaks = noise.FbmAniso(u + 0.7f, v, 48, 3, 3);  // dirt run down the plates
            Colour c = Scaled(paints[index], (0.9f + 0.12f * grime) * (0.93f + 0.07f * streaks));
            if (index == 1) {  // hazard stripes
                // px + py repeats every 48 units and the first 24 of each period are dark, giving
                // equal 45-degree stripes.
                const float stripe = std::fmod(px + py, 48.0f);
                if (stripe < 24.0f) c = Scaled({0.12f, 0.12f, 0.13f}, 0.9f + 0.1f * grime);
            }
            // Paint wears off along the plate edges.
            const float edge = 1.0f - Smoothstep(4.0f, 12.0f, inside);
            // Within 12 units of the edge, speck breaks the worn band up. The second term adds
            // chips anywhere that speck falls in a narrow band and grime is high.
            const float wear = Smoothstep(0.55f, 0.8f, 0.5f + 0.5f * speck + 0.45f * edge) * edge +
                               0.6f * Smoothstep(0.66f, 0.74f, 0.5f + 0.5f * speck) * Smoothstep(0.1f, 0.5f, grime);  // a few chips
            c = Mix(c, bare, 0.8f * wear);
            c = Scaled(c, 0.75f + 0.25f * Smoothstep(2.0f, 16.0f, inside));  // grime in the grooves' shadow
            // Groove colour inside 2 units, full paint by 4, matching where the height ramp
            // starts.
            c = Mix(groove, c, Smoothstep(2.0f, 4.0f, inside));

            if (index == 3) {  // vent slots
                for (int i = 0; i < 6; ++i) {
                    // Six horizontal slots 30 units apart, from y 300 to 450. Each is a capsule
                    // from x 40 to 270 with radius 7.
                    const float sy = 300.0f + 30.0f * float(i);
                    const float d = Capsule(px, py, 40.0f, sy, 270.0f, sy, 7.0f);
                    if (d < 2.0f) {
                        // rim is 0 at 3 units inside the capsule and 1 at 2 units outside. The
                        // slot floor therefore sits at height 0.5 and darkens to nearly black,
                        // while the min keeps deeper values from earlier slots.
                        const float rim = Smoothstep(-3.0f, 2.0f, d);
                        h = std::min(h, 0.5f + 3.5f * rim);
                        c = Mix({0.05f, 0.05f, 0.06f}, c, rim);
                    }
                }
            }
            if (index == 4) {
                const float hatch = RectInside(plate, px, py);
                if (hatch > -2.0f) {
                    // The hatch rises by up to 2 across its border. The darkened seam covers
                    // |hatch| up to about 1.8 units on both sides of that border.
                    h += 2.0f * Smoothstep(-2.0f, 2.0f, hatch);
                    c = Mix(Scaled(groove, 2.0f), c, Smoothstep(0.5f, 1.8f, std::abs(hatch)));
                }
            }
            // Bolts near every corner of every plate (and of the hatch).
            auto boltAt = [&](float bx, float by, float radius) {
                // Distance from the texel to the bolt centre. Only texels within radius + 2 are
                // changed.
                const float dx = px - bx, dy = py - by;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d < radius + 2.0f) {
                    // Inside the radius the head is a hemisphere, height 4 at its rim up to 7 at
                    // the centre. Out to radius + 2 the height is held at least 4, and the paint
                    // is darkened to 60 percent as a shadow.
                    const float dome = d < radius ? std::sqrt(1.0f - (d / radius) * (d / radius)) : 0.0f;
                    h = std::max(h - 1.0f * Smoothstep(radius + 2.0f, radius, d), 4.0f + 3.0f * dome);
                    // Screw slot: a diagonal line where |dx − dy| < 1 across the inner 70 percent
                    // of the head, darkened to 40 percent.
                    const float slot = std::abs(dx - dy) < 1.0f && d < radius * 0.7f ? 0.4f : 1.0f;
                    c = d < radius ? Scaled(bolt, (0.75f + 0.3f * dome) * slot) : Scaled(c, 0.6f);
                }
            };
            // Every texel tests all 20 plate-corner bolts, not only those of its own plate, each
            // inset 12 units from the corner.
            for (const Rect& p : plates) {
                const float inset = 12.0f;
                for (float bx : {p.x0 + inset, p.x1 - inset})
                    for (float by : {p.y0 + inset, p.y1 - inset}) boltAt(bx, by, 5.0f);
            }
            // The four hatch bolts are smaller (radius 3.5) and inset 9 units from the hatch
            // corners.
            if (index == 4)
                for (float bx : {plate.x0 + 9.0f, plate.x1 - 9.0f})
                    for (float by : {plate.y0 + 9.0f, plate.y1 - 9.0f}) boltAt(bx, by, 3.5f);

            // k converts layout heights to texels, so a 1024 map gets twice the relief of a 512
            // one. speck adds fine roughness.
            maps.height.At(x, y) = k * (h + 0.15f * speck);
            maps.albedo.At(x, y) = c;
        }
    return maps;
}

MaterialMaps MakeClothMaps(uint32_t size) {
    MaterialMaps maps{AssetImage(size, size), HeightField(size, size), 1.0f};
    const TileNoise noise(1401);
    const uint32_t threads = 32;  // per tile and direction
    // Texels per thread. For size 512 it is 16.
    const float pitch = float(size) / float(threads);
    const Colour background{0.10f, 0.03f, 0.04f};
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = U(x, size), v = U(y, size);
            // Position in thread units: i and j index the warp and weft threads, and the
            // fractional part places the texel within the crossing.
            const float cx = (float(x) + 0.5f) / pitch, cy = (float(y) + 0.5f) / pitch;
            const int i = int(cx), j = int(cy);
            const float fx = cx - float(i) - 0.5f, fy = cy - float(j) - 0.5f;  // -0.5 .. 0.5 inside the crossing
            // Checkerboard over/under: warp lies on top where i + j is even and weft on the
            // others, giving a plain weave.
            const bool warpOver = ((i + j) & 1) == 0;
            // A thread's round cross-section, and its rise where it passes over the other.
            auto profile = [](float across) { return std::sqrt(std::max(0.0f, 1.0f - (across / 0.42f) * (across / 0.42f))); };
            const float warpBody = profile(fx), weftBody = profile(fy);
            // The thread on top peaks at 1.0 mid-crossing and falls to 0.55 at the ends (±0.5).
            // The thread underneath is 0 mid-crossing and rises to 0.45 at the ends.
            const float warpRise = warpOver ? 0.55f + 0.45f * std::cos(kPi * fy) : 0.45f - 0.45f * std::cos(kPi * fy);
            const float weftRise = warpOver ? 0.45f - 0.45f * std::cos(kPi * fx) : 0.55f + 0.45f * std::cos(kPi * fx);
            // −1 means no thread covers this texel, so the test below falls through to the other
            // thread or to the background.
            const float warpHeight = warpBody > 0 ? warpRise + 0.5f * warpBody : -1.0f;
            const float weftHeight = weftBody > 0 ? weftRise + 0.5f * weftBody : -1.0f;
            const float warpFibre = noise.FbmAniso(u, v, 256, 8, 2);
            const float weftFibre = noise.FbmAniso(u + 0.5f, v, 8, 256, 2);
            const float mottle = noise.Fbm(u, v, 4, 4);
            Colour c = background;
            float h = 0.0f;
            // The higher thread wins. Ties go to the warp.
            if (warpHeight >= weftHeight && warpHeight > 0) {
                c = Scaled({0.60f, 0.11f, 0.14f}, (0.45f + 0.55f * warpBody * warpRise) * (0.9f + 0.15f * warpFibre));
                h = warpHeight;
            } else if (weftHeight > 0) {
                // Weft row j with j % 8 == 3 is gold, one row in every eight; the other weft rows
                // are dark red.
                const Colour weft = (j % 8 == 3) ? Colour{0.80f, 0.63f, 0.30f} : Colour{0.46f, 0.08f, 0.17f};
                c = Scaled(weft, (0.45f + 0.55f * weftBody * weftRise) * (0.9f + 0.15f * weftFibre));
                h = weftHeight;
            }
            maps.albedo.At(x, y) = Scaled(c, 0.92f + 0.1f * mottle);
            // Height scales with the pitch, so the weave keeps its proportions at any map size.
            maps.height.At(x, y) = 0.35f * pitch * h;
        }
    return maps;
}

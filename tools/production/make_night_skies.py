#!/usr/bin/env python3
"""Writes the night environment cubes of the sample production's night sections.

Run from the repository root after building:  python3 tools/production/make_night_skies.py
For each sky it writes an equirectangular radiance image (32-bit float DDS, linear RGB) under
build/ and turns it into data/textures/night_<name>.dds with `quolm-tool envmap --from`. The skies
are dark blue with a haze of the city's light along the horizon and neon signs low in the distance,
in the colours of the section's own lights, so glossy and mirror surfaces at night reflect neon
rather than a daylight sky.
"""
import math
import os
import struct
import subprocess
import sys

WIDTH, HEIGHT = 512, 256
CUBE_SIZE = 64
SIGN_SCALE = 1.6  # the signs' listed sizes scaled so each spans several texels of the cube

# Per sky: the colours of the haze and signs, and the signs as (azimuth degrees, elevation
# degrees, width degrees, height degrees, colour index, radiance).
SKIES = {
    "groove": {
        "colours": [(1.0, 0.2, 0.7), (0.2, 0.7, 1.0), (1.0, 0.6, 0.25)],
        "signs": [(20, 2, 9, 3.5, 0, 5.0), (75, 1, 4, 9, 1, 6.0), (140, 3, 14, 2, 2, 3.0),
                  (200, 1, 6, 6, 1, 5.0), (250, 2, 10, 3, 0, 6.0), (310, 1, 3, 11, 0, 5.0),
                  (335, 4, 12, 1.5, 1, 6.0)],
    },
    "drive": {
        "colours": [(0.2, 0.6, 1.0), (0.5, 0.3, 1.0), (1.0, 0.25, 0.6)],
        "signs": [(10, 1, 3, 10, 0, 6.0), (55, 2, 12, 2, 0, 5.0), (110, 1, 5, 7, 1, 5.0),
                  (165, 3, 9, 2.5, 2, 4.0), (215, 1, 3, 12, 0, 6.0), (270, 2, 11, 3, 1, 5.0),
                  (320, 1, 5, 8, 0, 6.0)],
    },
}


def star(i, j):
    """A sparse, fixed scatter of faint stars: 1 in ~700 texels of the upper sky."""
    h = (i * 374761393 + j * 668265263) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return 0.25 if h % 700 == 0 else 0.0


def radiance(sky, azimuth, elevation, i, j):
    """Linear RGB arriving from (azimuth, elevation) in degrees."""
    colours = sky["colours"]
    if elevation < 0.0:
        # Dark ground, a faint glow of the city just below the horizon.
        glow = 0.03 * math.exp(elevation / 2.0)
        return tuple(0.004 + glow * c for c in colours[0])
    t = min(elevation / 50.0, 1.0)
    zenith, horizon = (0.002, 0.003, 0.012), (0.012, 0.01, 0.03)
    rgb = [horizon[k] + (zenith[k] - horizon[k]) * t for k in range(3)]
    # The city's light in the haze, its colour drifting round the horizon.
    mix = 0.5 + 0.5 * math.sin(math.radians(azimuth) * 2.0)
    haze = 0.12 * math.exp(-elevation / 6.0)
    for k in range(3):
        rgb[k] += haze * (colours[0][k] * mix + colours[1][k] * (1.0 - mix))
    for az, el, w, h, c, power in sky["signs"]:
        w, h = w * SIGN_SCALE, h * SIGN_SCALE
        d = (azimuth - az + 180.0) % 360.0 - 180.0
        if abs(d) <= w * 0.5 and el <= elevation <= el + h:
            # A bright tube round the sign's edge over a dimmer face.
            edge = min(abs(d) - w * 0.5, elevation - el - h, el - elevation)
            level = power if edge > -0.6 else power * 0.35
            for k in range(3):
                rgb[k] += level * colours[c][k]
    if elevation > 12.0:
        s = star(i, j)
        rgb = [v + s for v in rgb]
    return tuple(rgb)


def write_float_dds(path, width, height, pixels):
    """A DDS file with the DX10 header: one 2-D level of R32G32B32A32_FLOAT."""
    header = struct.pack("<4s7I44x", b"DDS ", 124, 0x100F, height, width, width * 16, 0, 1)
    pixel_format = struct.pack("<2I4s5I", 32, 0x4, b"DX10", 0, 0, 0, 0, 0)
    caps = struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    dx10 = struct.pack("<5I", 2, 3, 0, 1, 0)
    with open(path, "wb") as f:
        f.write(header + pixel_format + caps + dx10)
        f.write(struct.pack(f"<{len(pixels)}f", *pixels))


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "build/quolm-tool"
    os.makedirs("build", exist_ok=True)
    for name, sky in SKIES.items():
        pixels = []
        for j in range(HEIGHT):
            elevation = 90.0 - (j + 0.5) * 180.0 / HEIGHT
            for i in range(WIDTH):
                azimuth = (i + 0.5) * 360.0 / WIDTH
                pixels += [*radiance(sky, azimuth, elevation, i, j), 1.0]
        source = os.path.abspath(f"build/night_{name}_sky.dds")
        write_float_dds(source, WIDTH, HEIGHT, pixels)
        out = f"data/textures/night_{name}.dds"
        subprocess.run([tool, "envmap", out, "--size", str(CUBE_SIZE), "--from", source], check=True)
        print(out)


if __name__ == "__main__":
    main()

// quolm-tool envmap: builds the HDR environment cube for image-based lighting (RGBA16F DDS with
// a GGX-prefiltered mip chain) from the analytic sky or an equirectangular image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ToolCommand.h"
#include "deferred/EnvironmentCube.h"
#include "device/assets/TextureFile.h"
#include "base/HalfFloat.h"

namespace {

constexpr const char* kUsage = "usage: quolm-tool envmap OUT.dds [--size N] [--sun AZIMUTH ELEVATION] [--from IMAGE]\n";

// Accepts only a non-empty, fully consumed, finite number. "12px", "" and "inf" fail. `value` is
// written even when the text is rejected.
bool ParseFloat(const std::string& text, float& value) {
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return end && *end == '\0' && !text.empty() && std::isfinite(value);
}

// Linear RGB of the top level of a decoded texture; 8-bit colour is taken as sRGB-encoded.
bool LinearPixels(const TextureImage& image, std::vector<float>& rgb, std::string& error) {
    // Three floats per pixel, in row order, from mip 0 of the first subresource.
    const size_t count = size_t(image.width) * image.height;
    rgb.resize(count * 3);
    const uint8_t* p = image.Subresource(0, 0);
    for (size_t i = 0; i < count; ++i) {
        float c[3];
        switch (image.formatCode) {
            case FormatCode::RGBA16F:
                for (int k = 0; k < 3; ++k) {
                    uint16_t h;
                    // RGBA16F pixels are 8 bytes; the three 2-byte halves of RGB are read and
                    // alpha is skipped.
                    std::memcpy(&h, p + i * 8 + size_t(k) * 2, 2);
                    c[k] = FloatFromHalf(h);
                }
                break;
            case FormatCode::RGBA32F:
                // RGBA32F pixels are 16 bytes; the first 12 are RGB.
                std::memcpy(c, p + i * 16, 12);
                break;
            case FormatCode::RGBA8:
                // Every 8-bit format is decoded as sRGB, whatever its format code says.
                for (int k = 0; k < 3; ++k) c[k] = LinearFromSrgb(p[i * 4 + size_t(k)] / 255.0f);
                break;
            case FormatCode::BGRA8:
            case FormatCode::BGRA8Srgb:
                // Byte 2-k puts blue-first storage into RGB order.
                for (int k = 0; k < 3; ++k) c[k] = LinearFromSrgb(p[i * 4 + size_t(2 - k)] / 255.0f);
                break;
            default:
                error = "the image is not RGB colour (8-bit, 16-bit float or 32-bit float)";
                return false;
        }
        // NaN, infinity and negative values become 0, so the radiance fed to the prefilter is
        // never negative.
        for (int k = 0; k < 3; ++k) rgb[i * 3 + size_t(k)] = std::isfinite(c[k]) ? std::max(c[k], 0.0f) : 0.0f;
    }
    return true;
}

int Envmap(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string out = args[0];
    // `size` is parsed as a float and truncated when the cube is built: "--size 100.7" gives
    // 100-pixel faces.
    float size = 128.0f, azimuth = 135.0f, elevation = 35.0f;
    std::string from;
    for (size_t i = 1; i < args.size(); ++i) {
        // A size outside 4…2048 or a value that does not parse falls to the error branch instead
        // of being skipped.
        if (args[i] == "--size" && i + 1 < args.size() && ParseFloat(args[i + 1], size) && size >= 4 && size <= 2048) {
            ++i;
        } else if (args[i] == "--sun" && i + 2 < args.size() && ParseFloat(args[i + 1], azimuth) &&
                   ParseFloat(args[i + 2], elevation)) {
            // Both numbers must parse; otherwise the argument is reported as bad.
            i += 2;
        } else if (args[i] == "--from" && i + 1 < args.size()) {
            // A repeated --from keeps the last image.
            from = args[++i];
        } else {
            std::fprintf(stderr, "envmap: bad argument %s\n%s", args[i].c_str(), kUsage);
            return 2;
        }
    }

    RadianceFunction radiance;
    if (from.empty()) {
        // The sun angles only shape the analytic sky; with --from they are ignored.
        radiance = AnalyticSky(azimuth, elevation);
    } else {
        TextureImage image;
        std::string error;
        std::vector<float> rgb;
        // Both load and conversion failures share `error` and exit with status 1.
        if (!LoadTextureImage(TextureFilePath(from, true), image, error) || !LinearPixels(image, rgb, error)) {
            std::fprintf(stderr, "envmap: %s: %s\n", from.c_str(), error.c_str());
            return 1;
        }
        radiance = EquirectangularImage(image.width, image.height, std::move(rgb));
    }
    const CubeImage cube = BuildPrefilteredCube(radiance, uint32_t(size));
    const std::vector<uint8_t> bytes = EncodeCubeDds(cube);
    // trunc replaces any existing file. The flush is checked as well, so a failed write is
    // reported instead of leaving a short file silently.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (!file || !file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())) ||
        !file.flush()) {
        std::fprintf(stderr, "envmap: cannot write %s\n", out.c_str());
        return 1;
    }
    // A one-line JSON summary on stdout, for scripts.
    std::printf("{\"size\":%u,\"mips\":%zu,\"bytes\":%zu}\n", cube.size, cube.levels.size(), bytes.size());
    return 0;
}

// The registrar's help text mirrors kUsage and the option ranges enforced in Envmap.
ToolCommandRegistrar envmap({"envmap", "OUT.dds [--size N] [--sun AZ EL] [--from IMAGE]",
                             "build a prefiltered HDR environment cube for image-based lighting",
                             "  --size N        face size in pixels, 4 to 2048 (default 128)\n"
                             "  --sun AZ EL     the analytic sky's sun azimuth and elevation in degrees (default 135 35)\n"
                             "  --from IMAGE    an equirectangular image instead of the analytic sky\n",
                             Envmap});

}  // namespace

/*
 * Writes the sample production's generated assets under one root. It first creates three folders,
 * then writes the material albedo and normal PNGs from a single 512-texel evaluation each, then
 * the sprite, decal and logo PNGs, a prefiltered sky cube as DDS, two OBJ meshes, a LightWave mesh
 * and a synthetic depth recording. The first failure sets the error and returns false, and the
 * files already written stay. The optional log gets each relative path after its file is written,
 * in the same order as GeneratedAssetPaths.
 */
#include "AssetGenerator.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include "LightWaveWriter.h"
#include "MaterialTextures.h"
#include "MeshAssets.h"
#include "SpriteImages.h"
#include "deferred/EnvironmentCube.h"
#include "image/DepthRecording.h"
#include "platform/ImageWriters.h"

namespace {

// trunc makes a shorter file replace a longer one completely. Open, write and flush are all
// checked; on any failure the error names the path, and the path is passed to RemovePartialFile.
bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file || !file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())) ||
        !file.flush()) {
        error = "cannot write " + path.string();
        RemovePartialFile(path.string());
        return false;
    }
    return true;
}

bool WritePng(const std::filesystem::path& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba,
              std::string& error) {
    // Rows are packed tightly, width * 4 bytes apart, so rgba must hold width * height * 4 bytes.
    const RgbaImageView view{rgba.data(), width, height, width * 4};
    std::string reason;
    if (!WritePngRgba8(path.string(), view, reason)) {
        error = path.string() + ": " + reason;
        return false;
    }
    return true;
}

// The material's albedo and normal map share one evaluation of the generator.
struct MaterialPair {
    // Called once per material. The albedo, and the normal map where one is named, both come from
    // that single result.
    std::function<MaterialMaps(uint32_t)> make;
    const char* albedo;
    const char* normal;  // nullptr: no normal map
};

// The text's bytes, with no terminator.
std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// Built once, on the first call. The list must stay in step, entry for entry, with the writes in
// GenerateAssets.
const std::vector<std::string>& GeneratedAssetPaths() {
    static const std::vector<std::string> paths = {
        "data/textures/stone_albedo.png", "data/textures/stone_normal.png", "data/textures/metal_albedo.png",
        "data/textures/metal_normal.png", "data/textures/panel_albedo.png", "data/textures/panel_normal.png",
        "data/textures/cloth_albedo.png", "data/textures/sprite_glow.png",  "data/textures/sprite_smoke.png",
        "data/textures/decal_sigil.png",  "data/textures/logo_quolm.png",   "data/textures/OutputCube.dds",
        "data/meshes/knot.obj",           "data/meshes/rock.obj",           "data/meshes/monolith.lwo",
        "data/recordings/sphere.xed"};
    return paths;
}

bool GenerateAssets(const std::string& root, std::string& error, std::vector<std::string>* log) {
    const std::filesystem::path base(root);
    std::error_code failure;
    for (const char* folder : {"data/textures", "data/meshes", "data/recordings"}) {
        // The error_code overload reports through failure instead of throwing, and a folder that
        // already exists is not a failure.
        std::filesystem::create_directories(base / folder, failure);
        if (failure) {
            error = "cannot create " + (base / folder).string() + ": " + failure.message();
            return false;
        }
    }
    auto note = [&](const std::string& path) {
        if (log) log->push_back(path);
    };

    // Every material map is 512 square, the size the texture tests expect.
    const uint32_t size = 512;
    const std::vector<MaterialPair> materials = {
        {MakeStoneMaps, "data/textures/stone_albedo.png", "data/textures/stone_normal.png"},
        {MakeMetalMaps, "data/textures/metal_albedo.png", "data/textures/metal_normal.png"},
        {MakePanelMaps, "data/textures/panel_albedo.png", "data/textures/panel_normal.png"},
        {MakeClothMaps, "data/textures/cloth_albedo.png", nullptr}};
    for (const MaterialPair& material : materials) {
        const MaterialMaps maps = material.make(size);
        if (!WritePng(base / material.albedo, size, size, maps.albedo.Rgba8(), error)) return false;
        note(material.albedo);
        if (!material.normal) continue;
        // The normal map is derived from the height field and scaled by the material's own
        // strength.
        if (!WritePng(base / material.normal, size, size, NormalMapRgba8(maps.height, maps.normalStrength), error))
            return false;
        note(material.normal);
    }

    const std::vector<std::pair<const char*, std::function<AssetImage()>>> pictures = {
        {"data/textures/sprite_glow.png", [] { return MakeGlowSprite(128); }},
        {"data/textures/sprite_smoke.png", [] { return MakeSmokeSprite(128); }},
        {"data/textures/decal_sigil.png", [] { return MakeSigilDecal(256); }},
        {"data/textures/logo_quolm.png", [] { return MakeTitleLogo(512, 128); }}};
    for (const auto& [path, make] : pictures) {
        const AssetImage image = make();
        if (!WritePng(base / path, image.width, image.height, image.Rgba8(), error)) return false;
        note(path);
    }

    // The sun angles and cube size come from the header constants.
    const CubeImage cube = BuildPrefilteredCube(AnalyticSky(kSunAzimuthDegrees, kSunElevationDegrees), kEnvironmentCubeSize);
    if (!WriteBytes(base / "data/textures/OutputCube.dds", EncodeCubeDds(cube), error)) return false;
    note("data/textures/OutputCube.dds");

    const std::string knot = ObjText(MakeTorusKnot(3, 2, 240, 12, 0.1f), "quolm-assets: (3, 2) torus knot");
    if (!WriteBytes(base / "data/meshes/knot.obj", Text(knot), error)) return false;
    note("data/meshes/knot.obj");
    const std::string rock = ObjText(MakeRock(3, 3101), "quolm-assets: rock");
    if (!WriteBytes(base / "data/meshes/rock.obj", Text(rock), error)) return false;
    note("data/meshes/rock.obj");
    if (!WriteBytes(base / "data/meshes/monolith.lwo", EncodeLightWaveObject(MakeMonolith()), error)) return false;
    note("data/meshes/monolith.lwo");

    if (!WriteBytes(base / "data/recordings/sphere.xed", MakeSyntheticDepthRecording(kRecordingFrames), error))
        return false;
    note("data/recordings/sphere.xed");
    return true;
}

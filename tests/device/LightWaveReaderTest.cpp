/*
 * Builds LightWave object files in memory with LwoBuilder and checks what ParseLightWaveObject
 * makes of them. It covers layers, points and their polygon lists, polygon tags, surfaces and
 * per-vertex normals, both smoothed and explicit. It also covers indices across several point
 * chunks and the user-facing error texts. Truncated and randomly damaged files are checked to be
 * refused or parsed without crashing. LoadLightWaveObject is checked to cache by path and end the
 * process with code 1 on bad files. Parse expects success; ParseError expects failure with no
 * layers left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "AssetTestFiles.h"
#include "device/assets/LightWaveCache.h"
#include "device/assets/LightWaveReader.h"

namespace {

// A floor quad A (up), a wall B rising from its right edge and a wall C falling from its left edge.
// A and B share smoothing group 1, C is in group 2.
LwoBuilder RoofObject(float smoothingAngle) {
    // Points 0 to 3 form the floor at y = 0. Points 4 and 5 lie at y = 1 above x = 1, and points 6
    // and 7 at y = -1 below x = 0. B shares the edge from point 1 to point 2 with A, and C shares
    // the edge from point 0 to point 3.
    LwoBuilder lwo;
    lwo.Tags({"Smooth", "Other"});
    // Opening a layer chunk before the points puts all the geometry into one declared layer named
    // roof.
    lwo.Begin("LAYR").U2(0).U2(0).F4(0).F4(0).F4(0).S0("roof").End();
    lwo.Points({0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, -1, 0, 0, -1, 1});
    lwo.Begin("BBOX").F4(0).F4(-1).F4(0).F4(1).F4(1).F4(1).End();
    lwo.Faces({{0, 1, 2, 3}, {1, 4, 5, 2}, {0, 3, 7, 6}});
    // The SURF values index the tag list, so all three polygons use "Smooth".
    lwo.PolygonTags("SURF", {0, 0, 0});
    lwo.PolygonTags("SMGP", {1, 1, 2});
    lwo.PolygonTags("PART", {0, 1, 0});
    lwo.Surface("Smooth", smoothingAngle);
    lwo.Surface("Other", 0);
    return lwo;
}

LightWaveObject Parse(const std::vector<uint8_t>& file) {
    LightWaveObject object;
    LightWaveReadError error;
    // EXPECT rather than ASSERT, so a failed parse is reported and the partly filled object is
    // still returned.
    EXPECT_TRUE(ParseLightWaveObject(file.data(), file.size(), object, error)) << error.message << ": " << error.detail;
    return object;
}

LightWaveReadError ParseError(const std::vector<uint8_t>& file) {
    LightWaveObject object;
    LightWaveReadError error;
    EXPECT_FALSE(ParseLightWaveObject(file.data(), file.size(), object, error));
    // A failed parse must leave no layers behind, even when it failed after reading some.
    EXPECT_TRUE(object.layers.empty());
    return error;
}

// Normals are stored per polygon vertex, so the same point can have a different normal in each
// polygon. The lookup searches the polygon for the vertex that uses the point.
const float* NormalAt(const LightWaveLayer& layer, uint32_t polygon, uint32_t point) {
    const LightWavePolygon& p = layer.polygons[polygon];
    for (uint32_t i = 0; i < p.vertexCount; ++i)
        if (layer.VerticesOf(p)[i].point == point) return layer.VerticesOf(p)[i].normal;
    ADD_FAILURE() << "polygon " << polygon << " does not use point " << point;
    // Static storage keeps the returned pointer valid after the function returns. The NaNs make
    // every later comparison fail as well.
    static const float none[3] = {NAN, NAN, NAN};
    return none;
}

void ExpectVector(const float* actual, float x, float y, float z) {
    EXPECT_NEAR(actual[0], x, 1e-6);
    EXPECT_NEAR(actual[1], y, 1e-6);
    EXPECT_NEAR(actual[2], z, 1e-6);
}

}  // namespace

TEST(LightWaveReader, ReadsLayersPolygonsTagsAndSurfaces) {
    const LightWaveObject object = Parse(RoofObject(1.6f).File());
    ASSERT_EQ(object.layers.size(), 1u);
    EXPECT_EQ(object.tags, (std::vector<std::string>{"Smooth", "Other"}));
    ASSERT_EQ(object.surfaces.size(), 2u);
    EXPECT_EQ(object.surfaces[0].name, "Smooth");
    EXPECT_FLOAT_EQ(object.surfaces[0].smoothingAngle, 1.6f);
    EXPECT_EQ(object.surfaces[1].smoothingAngle, 0.0f);

    const LightWaveLayer& layer = object.layers[0];
    ASSERT_EQ(layer.points.size(), 8u);
    ASSERT_EQ(layer.polygons.size(), 3u);
    EXPECT_TRUE(layer.hasBoundingBox);
    // Index 1 is the second BBOX float, the minimum y of -1.
    EXPECT_EQ(layer.boundingBox[1], -1.0f);
    EXPECT_EQ(layer.polygons[1].vertexCount, 4u);
    EXPECT_EQ(layer.VerticesOf(layer.polygons[1])[1].point, 4u);
    EXPECT_EQ(layer.polygons[0].surface, 0u);
    EXPECT_EQ(layer.polygons[2].smoothingGroup, 2u);
    EXPECT_EQ(layer.polygons[1].part, 1u);
    // Each point lists the polygons using it, in polygon order. Point 0 lies on A and C.
    EXPECT_EQ(layer.points[0].polygons, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(layer.points[1].polygons, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(layer.points[4].polygons, (std::vector<uint32_t>{1}));
    ExpectVector(layer.polygons[0].normal, 0, 1, 0);
    ExpectVector(layer.polygons[1].normal, -1, 0, 0);
    ExpectVector(layer.polygons[2].normal, -1, 0, 0);
}

TEST(LightWaveReader, SmoothingAddsNeighboursOfTheSameGroupWithinTheAngle) {
    const LightWaveObject object = Parse(RoofObject(1.6f).File());  // a little over 90 degrees
    const LightWaveLayer& layer = object.layers[0];
    // On the shared edge the 90-degree neighbour is within the angle: the sum is not normalised.
    ExpectVector(NormalAt(layer, 0, 1), -1, 1, 0);
    ExpectVector(NormalAt(layer, 1, 2), -1, 1, 0);
    // Where only a neighbour of another smoothing group meets, each polygon keeps its own normal.
    ExpectVector(NormalAt(layer, 0, 0), 0, 1, 0);
    ExpectVector(NormalAt(layer, 2, 0), -1, 0, 0);
    // Point 4 belongs only to B, so B has no neighbour to add there.
    ExpectVector(NormalAt(layer, 1, 4), -1, 0, 0);

    const LightWaveObject sharp = Parse(RoofObject(1.5f).File());  // just under 90 degrees
    // 1.5 is below 1.5708, so neither polygon adds the other's normal.
    ExpectVector(NormalAt(sharp.layers[0], 0, 1), 0, 1, 0);
    ExpectVector(NormalAt(sharp.layers[0], 1, 1), -1, 0, 0);
}

TEST(LightWaveReader, ExplicitNormalsWin) {
    LwoBuilder lwo = RoofObject(1.6f);
    // The NORM map sets (0, 0, 7) for point 1 in polygon 0 only, and it is stored without
    // normalising. The TXUV map after it does not affect normals.
    lwo.Begin("VMAD").Id("NORM").U2(3).S0("normals").VX(1).VX(0).F4(0).F4(0).F4(7).End();
    lwo.Begin("VMAD").Id("TXUV").U2(2).S0("uv").VX(1).VX(0).F4(0.5f).F4(0.5f).End();
    const LightWaveObject object = Parse(lwo.File());
    const LightWaveLayer& layer = object.layers[0];
    ExpectVector(NormalAt(layer, 0, 1), 0, 0, 7);
    ExpectVector(NormalAt(layer, 1, 1), -1, 1, 0);  // the same point in another polygon is untouched
    // Only the NORM map is counted as explicit normals, not the TXUV one.
    ASSERT_EQ(layer.explicitNormals.size(), 1u);
}

TEST(LightWaveReader, IndicesAreVariableLengthAndCountFromTheLatestChunk) {
    LwoBuilder lwo;
    lwo.Points({0, 0, 0, 1, 0, 0, 0, 1, 0});
    // The flag on VX picks the other index encoding, so this polygon mixes both.
    lwo.Begin("POLS").Id("FACE").U2(3).VX(0, true).VX(1).VX(2, true).End();
    // A second point chunk in the same layer: the polygons after it index from its first point, so
    // {0, 1, 2} becomes points 3, 4 and 5.
    lwo.Points({5, 0, 0, 6, 0, 0, 5, 1, 0});
    lwo.Faces({{0, 1, 2}});
    // Index 0 here means the first polygon of the latest polygon chunk, which is layer polygon 1.
    // Polygon 0 therefore keeps group 0.
    lwo.Begin("PTAG").Id("SMGP").VX(0, true).U2(9).End();  // the second chunk's polygon 0
    lwo.Begin("VMAP").Id("TXUV").U2(2).S0("uv").End();
    // A layer chunk after geometry starts a second layer. Everything before it went into an
    // unnamed first layer.
    lwo.Begin("LAYR").U2(1).U2(0).F4(0).F4(0).F4(0).S0("").End();
    lwo.Points({0, 0, 0});
    const LightWaveObject object = Parse(lwo.File());
    ASSERT_EQ(object.layers.size(), 2u);  // the unnamed first layer and the declared one
    const LightWaveLayer& layer = object.layers[0];
    ASSERT_EQ(layer.polygons.size(), 2u);
    EXPECT_EQ(layer.VerticesOf(layer.polygons[0])[2].point, 2u);
    EXPECT_EQ(layer.VerticesOf(layer.polygons[1])[0].point, 3u);
    EXPECT_EQ(layer.VerticesOf(layer.polygons[1])[2].point, 5u);
    EXPECT_EQ(layer.polygons[0].smoothingGroup, 0u);
    EXPECT_EQ(layer.polygons[1].smoothingGroup, 9u);
    // No SURF tag was given, so polygon 0 gets kNoSurface.
    EXPECT_EQ(layer.polygons[0].surface, LightWavePolygon::kNoSurface);
    EXPECT_EQ(object.layers[1].points.size(), 1u);
    EXPECT_TRUE(object.layers[1].polygons.empty());

    // More points than 16 bits can count: 4-byte indices keep all 24 bits.
    LwoBuilder big;
    std::vector<float> xyz(70000 * 3, 0.0f);
    xyz[69999 * 3] = 42;
    big.Points(xyz);
    big.Faces({{0, 69999, 1}});
    const LightWaveObject many = Parse(big.File());
    // 69999 survives intact; a 16-bit index would have wrapped it to 4463.
    EXPECT_EQ(many.layers[0].VerticesOf(many.layers[0].polygons[0])[1].point, 69999u);
}

TEST(LightWaveReader, AFileWithoutGeometryStillHasOneLayer) {
    LwoBuilder lwo;
    lwo.Tags({"A"});
    const LightWaveObject object = Parse(lwo.File());
    // Even with no points and no layer chunk, the result holds one empty layer.
    ASSERT_EQ(object.layers.size(), 1u);
    EXPECT_TRUE(object.layers[0].points.empty());
}

TEST(LightWaveReader, FailuresCarryTheUserFacingTexts) {
    ScratchFolder folder;
    LightWaveObject object;
    LightWaveReadError error;
    EXPECT_FALSE(ReadLightWaveObject(folder.File("missing.lwo"), object, error));
    EXPECT_EQ(error.message, "File not found!");

    std::vector<uint8_t> wrongType = RoofObject(1).File();
    // An IFF header is the FORM id, a 4-byte size and a 4-byte type at bytes 8 to 11, so byte 11
    // is the last character of the type.
    wrongType[11] = '3';  // "LWO3"
    EXPECT_EQ(ParseError(wrongType).message, "Wrong file type!");
    // A bare four-byte id is refused as the wrong type, not as damaged.
    EXPECT_EQ(ParseError({'F', 'O', 'R', 'M'}).message, "Wrong file type!");

    LwoBuilder unknownSurface = RoofObject(1);
    unknownSurface.Tags({"Nowhere"});
    // Tag 2 is "Nowhere", and no surface has that name; the detail text carries the missing name.
    unknownSurface.PolygonTags("SURF", {2, 0, 0});
    LightWaveReadError surfaceError = ParseError(unknownSurface.File());
    EXPECT_EQ(surfaceError.message, "Surface not found!");
    EXPECT_NE(surfaceError.detail.find("Nowhere"), std::string::npos);

    LwoBuilder badTag = RoofObject(1);
    // A tag index past the end of the tag list gets the same message as a tag with no surface.
    badTag.PolygonTags("SURF", {7, 0, 0});
    EXPECT_EQ(ParseError(badTag.File()).message, "Surface not found!");
}

TEST(LightWaveReader, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = RoofObject(1.6f).File();
    // Cut 13 keeps the 12-byte header, so the type check passes and the truncation is met in the
    // chunks. Every cut point must give the same message.
    for (size_t cut : {size_t(13), size_t(20), good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(ParseError(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut))).message,
                  "Damaged LightWave file");
    }
    LwoBuilder outOfRange;
    outOfRange.Points({0, 0, 0});
    outOfRange.Faces({{0, 1, 0}});
    // The polygon uses point 1 while only one point exists; the detail names both the index and
    // the count.
    EXPECT_NE(ParseError(outOfRange.File()).detail.find("point 1 of 1"), std::string::npos);

    LwoBuilder tagOutOfRange;
    tagOutOfRange.Points({0, 0, 0});
    tagOutOfRange.Faces({{0, 0, 0}});
    // Two SMGP values are given for a single polygon.
    tagOutOfRange.PolygonTags("SMGP", {1, 1});
    EXPECT_NE(ParseError(tagOutOfRange.File()).detail.find("polygon 1 of 1"), std::string::npos);

    LwoBuilder ragged;
    // Eight bytes cannot hold whole points of three 4-byte floats.
    ragged.Begin("PNTS").F4(1).F4(2).End();
    EXPECT_EQ(ParseError(ragged.File()).message, "Damaged LightWave file");
}

TEST(LightWaveReader, RandomDamageNeverCrashes) {
    LwoBuilder lwo = RoofObject(1.6f);
    lwo.Begin("VMAD").Id("NORM").U2(3).S0("n").VX(1).VX(0).F4(0).F4(0).F4(1).End();
    const std::vector<uint8_t> good = lwo.File();
    // A fixed seed makes the same 3000 mutations repeat on every run.
    std::mt19937 random(7);
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = good;
        const int flips = 1 + static_cast<int>(random() % 4);
        // Bytes 0 to 11 are never changed, so the damage reaches chunk parsing instead of stopping
        // at the type check.
        for (int i = 0; i < flips; ++i) bytes[12 + random() % (bytes.size() - 12)] = static_cast<uint8_t>(random());
        LightWaveObject object;
        LightWaveReadError error;
        if (ParseLightWaveObject(bytes.data(), bytes.size(), object, error)) ++parsed;
        else EXPECT_FALSE(error.message.empty());
    }
    // At least one damaged file must still parse, so the test does not pass merely by refusing
    // everything.
    EXPECT_GT(parsed, 0);
}

TEST(LightWaveCache, ReadsOncePerPathAndEndsTheProgramOnBadFiles) {
    ScratchFolder folder;
    WriteBytes(folder.File("roof.lwo"), RoofObject(1.6f).File());
    // The cache is process-wide, so the count is checked relative to its value before this test.
    const size_t before = CachedLightWaveObjectCount();
    const LightWaveObject& first = LoadLightWaveObject(folder.File("roof.lwo"));
    EXPECT_EQ(first.layers[0].polygons.size(), 3u);
    std::filesystem::remove(folder.File("roof.lwo"));  // a second request does not read the file again
    // The file is gone, so getting the same object back proves that the cache answered.
    EXPECT_EQ(&LoadLightWaveObject(folder.File("roof.lwo")), &first);
    EXPECT_EQ(CachedLightWaveObjectCount(), before + 1);

    // EXPECT_EXIT runs the load in a child process, so the exit and any cache change stay out of
    // this process.
    EXPECT_EXIT(LoadLightWaveObject(folder.File("missing.lwo")), ::testing::ExitedWithCode(1),
                "Fatal error: File not found!");
    // A well-formed IFF header whose type is ILBM.
    WriteBytes(folder.File("image.lwo"), {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'});
    EXPECT_EXIT(LoadLightWaveObject(folder.File("image.lwo")), ::testing::ExitedWithCode(1),
                "Fatal error: Wrong file type!");
    LwoBuilder missingName;
    missingName.Tags({"Ghost"});
    missingName.Points({0, 0, 0, 1, 0, 0, 0, 1, 0});
    missingName.Faces({{0, 1, 2}});
    missingName.PolygonTags("SURF", {0});
    WriteBytes(folder.File("ghost.lwo"), missingName.File());
    EXPECT_EXIT(LoadLightWaveObject(folder.File("ghost.lwo")), ::testing::ExitedWithCode(1),
                "Ghost(.|\n)*Fatal error: Surface not found!");
}

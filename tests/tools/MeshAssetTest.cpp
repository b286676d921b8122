// The meshes import as the player imports them, wound consistently with their normals; the rock
// is closed; the LightWave object reads back with its two surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "AssetFilesTest.h"
#include "LightWaveWriter.h"
#include "device/assets/BreakableMeshLoader.h"
#include "device/assets/LightWaveReader.h"
#include "device/assets/MeshImport.h"
#include "base/Matrix4.h"
#include "image/DepthRecording.h"
#include "scene/MeshOperators.h"

namespace {

Vector3 Position(const MeshVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }
Vector3 NormalOf(const MeshVertex& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }

ImportedMeshPart ImportOne(const std::string& relative) {
    std::vector<ImportedMeshPart> parts;
    std::string error;
    EXPECT_TRUE(ImportMeshFileInChild(CommittedAsset(relative), true, kIdentityMatrix, parts, error)) << error;
    EXPECT_EQ(parts.size(), 1u) << relative;
    return parts.empty() ? ImportedMeshPart{} : parts[0];
}

// Triangles whose winding disagrees with the normals at their corners (front faces are clockwise
// seen from the front in the engine's left-handed space: (b - a) x (c - a) points out of them).
size_t MisorientedTriangles(const ImportedMeshPart& part) {
    size_t wrong = 0;
    for (size_t t = 0; t + 2 < part.indices.size(); t += 3) {
        const MeshVertex& a = part.vertices[part.indices[t]];
        const MeshVertex& b = part.vertices[part.indices[t + 1]];
        const MeshVertex& c = part.vertices[part.indices[t + 2]];
        const Vector3 face = Cross(Position(b) - Position(a), Position(c) - Position(a));
        if (Dot(face, NormalOf(a) + NormalOf(b) + NormalOf(c)) <= 0) ++wrong;
    }
    return wrong;
}

TEST(MeshAssets, KnotIsASmoothTexturedTube) {
    const ImportedMeshPart knot = ImportOne("data/meshes/knot.obj");
    const size_t triangles = knot.indices.size() / 3;
    EXPECT_GE(triangles, 2000u);
    EXPECT_LE(triangles, 10000u);
    EXPECT_EQ(MisorientedTriangles(knot), 0u);
    float radius = 0;
    for (const MeshVertex& v : knot.vertices) {
        EXPECT_NEAR(Length(NormalOf(v)), 1.0f, 1e-3f);
        EXPECT_TRUE(std::isfinite(v.texCoord[0]) && std::isfinite(v.texCoord[1]));
        radius = std::max(radius, Length(Position(v)));
    }
    EXPECT_GT(radius, 0.8f);
    EXPECT_LT(radius, 1.2f);
    // Texture coordinates come with tangents for the normal maps.
    EXPECT_GT(Length({knot.vertices[0].tangent[0], knot.vertices[0].tangent[1], knot.vertices[0].tangent[2]}), 0.5f);
}

TEST(MeshAssets, RockIsClosedAndWoundOutwards) {
    const ImportedMeshPart rock = ImportOne("data/meshes/rock.obj");
    ASSERT_FALSE(rock.indices.empty());
    EXPECT_EQ(MisorientedTriangles(rock), 0u);
    // Corners split along the texture seam share positions: weld them, then every edge must be
    // used once in each direction.
    std::map<std::tuple<float, float, float>, uint32_t> welded;
    auto id = [&](uint32_t index) {
        const MeshVertex& v = rock.vertices[index];
        return welded.emplace(std::make_tuple(v.position[0], v.position[1], v.position[2]), uint32_t(welded.size()))
            .first->second;
    };
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (size_t t = 0; t + 2 < rock.indices.size(); t += 3)
        for (int k = 0; k < 3; ++k) ++directed[{id(rock.indices[t + size_t(k)]), id(rock.indices[t + size_t((k + 1) % 3)])}];
    size_t open = 0, repeated = 0;
    for (const auto& [edge, count] : directed) {
        if (count > 1) ++repeated;
        if (!directed.count({edge.second, edge.first})) ++open;
    }
    EXPECT_EQ(open, 0u);
    EXPECT_EQ(repeated, 0u);
    // Euler characteristic of a sphere.
    EXPECT_EQ(int(welded.size()) - int(directed.size() / 2) + int(rock.indices.size() / 3), 2);

    // The breaking operator's loader takes it as one volume.
    std::vector<BreakableMeshVolume> volumes;
    std::string error;
    ASSERT_TRUE(LoadBreakableMesh(CommittedAsset("data/meshes/rock.obj"), {}, volumes, error)) << error;
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].triangles.size(), rock.indices.size());
}

Vector3 PointOf(const LightWaveLayer& layer, uint32_t index) {
    const float* p = layer.points[index].position;
    return {p[0], p[1], p[2]};
}

TEST(MeshAssets, MonolithReadsBackWithTwoSurfaces) {
    LightWaveObject object;
    LightWaveReadError error;
    ASSERT_TRUE(ReadLightWaveObject(CommittedAsset("data/meshes/monolith.lwo"), object, error))
        << error.message << " " << error.detail;
    ASSERT_EQ(object.layers.size(), 1u);
    ASSERT_EQ(object.surfaces.size(), 2u);
    EXPECT_EQ(object.surfaces[0].name, "Stone");
    EXPECT_EQ(object.surfaces[1].name, "Band");
    const LightWaveLayer& layer = object.layers[0];
    EXPECT_TRUE(layer.hasUVs);
    EXPECT_TRUE(layer.hasBoundingBox);
    EXPECT_EQ(layer.explicitNormals.size(), layer.polygonVertices.size());
    std::map<uint32_t, int> perSurface;
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (const LightWavePolygon& polygon : layer.polygons) {
        ASSERT_NE(polygon.surface, LightWavePolygon::kNoSurface);
        ++perSurface[polygon.surface];
        const LightWavePolygonVertex* corners = layer.VerticesOf(polygon);
        Vector3 centre{};
        for (uint32_t k = 0; k < polygon.vertexCount; ++k) centre += PointOf(layer, corners[k].point) * (1.0f / float(polygon.vertexCount));
        const Vector3 normal{corners[0].normal[0], corners[0].normal[1], corners[0].normal[2]};
        EXPECT_NEAR(Length(normal), 1.0f, 1e-4f);
        // Faces that are not level point away from the slab's vertical axis.
        if (std::abs(normal.y) < 0.9f)
            EXPECT_GT(Dot(normal, Vector3{centre.x, 0, centre.z}), 0.0f) << "polygon at " << centre.x << " " << centre.y << " " << centre.z;
        for (uint32_t k = 0; k < polygon.vertexCount; ++k)
            ++directed[{corners[k].point, corners[(k + 1) % polygon.vertexCount].point}];
    }
    EXPECT_EQ(perSurface[1], 8);  // the band's eight faces
    EXPECT_GT(perSurface[0], 40);
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << "open edge " << edge.first << "-" << edge.second;
    }
    // The last face of each round carries u = 3 at the seam rather than wrapping back to 0.
    bool seam = false;
    for (const LightWaveVertexUV& uv : layer.discontinuousUVs) seam = seam || uv.uv[0] == 3.0f;
    EXPECT_TRUE(seam);

    // As the "LWO" operator draws it: front faces outwards, shaded by normals on the same side,
    // enclosing the slab's volume (about 1.1 x 0.32 x 3, less the bevels and the band).
    ImportedMeshPart part;
    LightWaveLayerTriangles(layer, part.vertices, part.indices);
    EXPECT_EQ(MisorientedTriangles(part), 0u);
    float volume = 0;
    for (size_t t = 0; t + 2 < part.indices.size(); t += 3)
        volume += Dot(Position(part.vertices[part.indices[t]]),
                      Cross(Position(part.vertices[part.indices[t + 1]]), Position(part.vertices[part.indices[t + 2]]))) / 6.0f;
    EXPECT_GT(volume, 0.9f);
    EXPECT_LT(volume, 1.06f);
}

TEST(MeshAssets, LightWaveWriterPadsOddStrings) {
    LightWaveMeshSpec mesh;
    mesh.layerName = "odd";  // four bytes with the terminator
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.pointUVs = {{0, 0}, {1, 0}, {0, 1}};
    mesh.surfaces.push_back({"Abcd"});  // five bytes, padded to six
    mesh.polygons.push_back({{0, 2, 1}, 0, {}});
    const std::vector<uint8_t> bytes = EncodeLightWaveObject(mesh);
    LightWaveObject object;
    LightWaveReadError error;
    ASSERT_TRUE(ParseLightWaveObject(bytes.data(), bytes.size(), object, error)) << error.detail;
    ASSERT_EQ(object.surfaces.size(), 1u);
    EXPECT_EQ(object.surfaces[0].name, "Abcd");
    ASSERT_EQ(object.layers[0].polygons.size(), 1u);
    EXPECT_EQ(object.layers[0].polygons[0].surface, 0u);
    EXPECT_EQ(bytes.size() % 2, 0u);
}

TEST(MeshAssets, DepthRecordingHoldsItsFrames) {
    DepthRecording recording;
    std::string error;
    ASSERT_TRUE(recording.LoadFile(CommittedAsset("data/recordings/sphere.xed"), true, error)) << error;
    EXPECT_GE(recording.FrameCount(), 2u);
    EXPECT_LE(recording.FrameCount(), 12u);
}

}  // namespace

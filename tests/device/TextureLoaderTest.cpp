/*
 * Checks that loading an image file gives a GPU texture whose description, mip count and stored
 * bytes match what the CPU decoder produces for the same file. Each test writes a PNG or DDS into
 * a scratch folder, loads it with LoadTexture, and reads levels back with Level, which copies the
 * whole texture into a staging resource and maps one subresource. The cache test uses
 * WorkingDirectory so that bare names resolve under the relative data/textures folder. It measures
 * CachedTextureCount against a baseline taken at its start, so it can tell which loads added an
 * entry and which added none.
 */
#include <epoxy/gl.h>
#include <unistd.h>

#include <filesystem>

#include "AssetTestFiles.h"
#include "DeviceFixture.h"
#include "device/assets/TextureFile.h"
#include "device/TextureLoader.h"

namespace {

// Fixture that adds a readback helper on top of DeviceTest's adapter and draw context.
class TextureLoading : public DeviceTest {
protected:
    // Bytes of one level of one slice, through a staging copy.
    std::vector<uint8_t> Level(GpuResource& texture, uint32_t slice, uint32_t mip, size_t bytes) {
        // The staging copy keeps the source's size, format, mips and slices, and only swaps its
        // flags so that the copy can be mapped for reading.
        ResourceDesc desc = texture.Desc();
        desc.flags = ResourceDesc::kTexture | ResourceDesc::kUsageStaging;
        GpuResource staging(&adapter(), desc);
        draw().CopyResource(staging, texture);
        // Subresources are numbered mip-major within each slice: with two mips, face 3 at mip 1 is
        // index 1 + 3 * 2 = 7.
        MappedSubresource mapped = staging.Map(MapMode::Read, mip + slice * staging.MipCount());
        // Only the first `bytes` bytes of the mapping are copied, so the caller passes the size of
        // the level it asks for.
        std::vector<uint8_t> out(static_cast<uint8_t*>(mapped.data), static_cast<uint8_t*>(mapped.data) + bytes);
        staging.Unmap();
        return out;
    }
};

// Runs the body with the working directory moved into a scratch folder, as the player's texture
// folder is relative to it.
class WorkingDirectory {
public:
    // The old directory is captured before the change, so the destructor restores it even when an
    // ASSERT returns early from the test body.
    explicit WorkingDirectory(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// Builds three samples per pixel: red alternates 10 and 250 in a checkerboard, green is x*10 and
// blue is y*10. For size 4, pixel (1,2) is (250, 10, 20).
PngSpec Checker(uint32_t size) {
    PngSpec spec;
    spec.width = spec.height = size;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const uint16_t v = (x + y) % 2 ? 250 : 10;
            spec.samples.insert(spec.samples.end(), {v, static_cast<uint16_t>(x * 10), static_cast<uint16_t>(y * 10)});
        }
    return spec;
}

}  // namespace

TEST_F(TextureLoading, PngBecomesAnImmutableTextureWithItsMipChain) {
    ScratchFolder folder;
    WriteBytes(folder.File("checker.png"), EncodePng(Checker(4)));
    GpuResource* texture = LoadTexture(folder.File("checker.png"), true);
    ASSERT_NE(texture, nullptr);
    // Flags and format are compared as whole codes, so a change to any bit fails here.
    EXPECT_EQ(texture->Desc().flags, 0x10101u);
    EXPECT_EQ(texture->Desc().format, 0x10204u);
    EXPECT_EQ(texture->Width(), 4u);
    // A 4x4 image has levels 4x4, 2x2 and 1x1.
    EXPECT_EQ(texture->MipCount(), 3u);

    TextureImage expected;
    std::string error;
    // The CPU loader's image, with its own generated mips, is the reference each GPU level must
    // equal byte for byte.
    ASSERT_TRUE(LoadTextureImage(folder.File("checker.png"), expected, error));
    for (uint32_t mip = 0; mip < 3; ++mip) {
        const size_t bytes = MipLevelBytes(0x10204, 4, 4, mip);
        const uint8_t* want = expected.Subresource(0, mip);
        EXPECT_EQ(Level(*texture, 0, mip, bytes), std::vector<uint8_t>(want, want + bytes)) << "mip " << mip;
    }
    // The 1x1 level is the average: red alternates 10/250, green and blue ramp 0..30.
    const std::vector<uint8_t> last = Level(*texture, 0, 2, 4);
    // 4x4 checker has eight 10s and eight 250s, averaging 130; green x*10 averages (0+10+20+30)/4
    // = 15; the image has no alpha, so alpha is full.
    EXPECT_EQ(last[0], 130);
    EXPECT_EQ(last[1], 15);
    EXPECT_EQ(last[3], 255);
}

TEST_F(TextureLoading, SixteenBitPngUploadsAsHalfFloatWithItsMips) {
    ScratchFolder folder;
    PngSpec deep;
    deep.width = deep.height = 2;
    deep.bitDepth = 16;
    // Four pixels, each with the three 16-bit samples 0x1234, 0, 0xFFFF.
    deep.samples = {0x1234, 0, 0xFFFF, 0x1234, 0, 0xFFFF, 0x1234, 0, 0xFFFF, 0x1234, 0, 0xFFFF};
    WriteBytes(folder.File("normals.png"), EncodePng(deep));
    GpuResource* texture = LoadTexture(folder.File("normals.png"), true);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Desc().format, 0x50304u);
    // A 2x2 image has levels 2x2 and 1x1.
    EXPECT_EQ(texture->MipCount(), 2u);
    TextureImage expected;
    std::string error;
    ASSERT_TRUE(LoadTextureImage(folder.File("normals.png"), expected, error));
    for (uint32_t mip = 0; mip < 2; ++mip) {
        const size_t bytes = MipLevelBytes(0x50304, 2, 2, mip);
        const uint8_t* want = expected.Subresource(0, mip);
        EXPECT_EQ(Level(*texture, 0, mip, bytes), std::vector<uint8_t>(want, want + bytes)) << "mip " << mip;
    }
}

TEST_F(TextureLoading, CacheIsKeyedByThePathAsGivenAndKeepsOnlySuccesses) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.File("data/textures"));
    // The scratch folder becomes the working directory until the end of the test, so paths under
    // data/textures are relative to it.
    WorkingDirectory inside(folder.File(""));
    // Only differences from this count are checked, since the cache can already hold entries from
    // earlier loads.
    const size_t before = CachedTextureCount();

    // A miss must not be cached, or the load after the file is written would still return null.
    EXPECT_EQ(LoadTexture("stone.png", false), nullptr);  // not there yet
    EXPECT_EQ(CachedTextureCount(), before);
    WriteBytes("data/textures/stone.png", EncodePng(Checker(2)));
    // Same image under an upper-case extension, loaded later as a separate path.
    WriteBytes("data/textures/stone.PNG", EncodePng(Checker(2)));
    // Three bytes that are not a PNG, for a failed decode.
    WriteBytes("data/textures/broken.png", {1, 2, 3});

    GpuResource* bare = LoadTexture("stone.png", false);  // a failure is retried
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(LoadTexture("stone.png", false), bare);  // the same object again
    // Doubled separators spell the same file with another string.
    GpuResource* literal = LoadTexture("data//textures//stone.png", true);
    ASSERT_NE(literal, nullptr);
    EXPECT_NE(literal, bare);  // another path string, another entry
    EXPECT_EQ(CachedTextureCount(), before + 2);
    // A failed decode adds no entry either.
    EXPECT_EQ(LoadTexture("broken.png", false), nullptr);
    EXPECT_EQ(CachedTextureCount(), before + 2);
    // Another spelling of the extension is another path, so another entry.
    GpuResource* capitals = LoadTexture("stone.PNG", false);
    ASSERT_NE(capitals, nullptr);
    EXPECT_NE(capitals, bare);
    EXPECT_EQ(CachedTextureCount(), before + 3);
}

TEST_F(TextureLoading, DdsCubeMapBecomesACubeTextureWithEveryFace) {
    // BGRA8 cube, 2x2 with both mips; every texel of face f, mip m holds (f, m, 7, 255).
    DdsSpec spec;
    spec.width = spec.height = 2;
    spec.mipCount = 2;
    spec.extended = true;
    spec.dxgiFormat = 87;
    // This misc flag is what the test expects to turn into a six-slice cube target.
    spec.miscFlag = 0x4;
    std::vector<uint8_t> data;
    // Data goes face by face: four texels of the 2x2 level, then the single texel of the 1x1
    // level, 20 bytes per face.
    for (uint8_t face = 0; face < 6; ++face) {
        for (int texel = 0; texel < 4; ++texel) data.insert(data.end(), {face, 0, 7, 255});
        data.insert(data.end(), {face, 1, 7, 255});
    }
    ScratchFolder folder;
    WriteBytes(folder.File("sky.dds"), EncodeDds(spec, data));
    GpuResource* cube = LoadTexture(folder.File("sky.dds"), true);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GlTarget(), static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(cube->Desc().arraySize, 6u);
    EXPECT_EQ(cube->Desc().format, 0x10207u);
    for (uint32_t face = 0; face < 6; ++face) {
        // Byte 12 is the first byte of the fourth texel of the 16-byte level, so the whole level
        // must have come from the right face.
        EXPECT_EQ(Level(*cube, face, 0, 16)[12], face) << "face " << face;
        const std::vector<uint8_t> small = Level(*cube, face, 1, 4);
        EXPECT_EQ(small[0], face);
        // The second byte is the mip number written for the small level.
        EXPECT_EQ(small[1], 1);
    }
}

TEST_F(TextureLoading, BlockCompressedDdsOfAnySizeUploads) {
    // 6x6 BC1 sRGB: levels 6x6 (2x2 blocks), 3x3 and 1x1 (one block each).
    DdsSpec spec;
    spec.width = spec.height = 6;
    spec.mipCount = 3;
    spec.extended = true;
    spec.dxgiFormat = 72;
    // The 6x6 level needs four 8-byte blocks (32 bytes); the 3x3 and 1x1 levels round up to one
    // block each.
    std::vector<uint8_t> data(32 + 8 + 8);
    // Multiples of 3 below 144 are all distinct, so a read from the wrong offset shows up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3);
    ScratchFolder folder;
    WriteBytes(folder.File("odd.dds"), EncodeDds(spec, data));
    GpuResource* texture = LoadTexture(folder.File("odd.dds"), true);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Desc().format, 0x71103u);
    EXPECT_EQ(texture->MipCount(), 3u);
    // Mip 1 starts right after the 32 bytes of mip 0.
    EXPECT_EQ(Level(*texture, 0, 1, 8), std::vector<uint8_t>(data.begin() + 32, data.begin() + 40));
}

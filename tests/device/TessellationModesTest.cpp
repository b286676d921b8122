// A hull shader's partitioning and output topology reach the GL tessellator: a quad patch is cut
// into as many triangles as the partitioning gives, wound as the topology says.
#include <filesystem>
#include <fstream>
#include <set>

#include "DeviceFixture.h"
#include "device/RenderState.h"
#include "device/ShaderBlobCache.h"
#include "device/ShaderLoader.h"
#include "device/ShaderProgram.h"

namespace {

// A geometry shader gives each triangle one flat colour, its domain centroid, so counting colours
// counts triangles. The patch covers the middle of the target with u to the right and v downwards,
// the orientation of Direct3D's tessellation domain.
const char* kPatch = R"(
struct CP { float2 uv : TEXCOORD0; };
struct PC { float edges[4] : SV_TessFactor; float inside[2] : SV_InsideTessFactor; };
struct DSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
struct GSOut { float4 pos : SV_Position; nointerpolation float2 id : TEXCOORD0; };

CP mainVS(uint id : SV_VertexID) { CP o; o.uv = float2(id & 1, id >> 1); return o; }

PC Constants(InputPatch<CP, 4> p)
{
    PC c;
    c.edges[0] = c.edges[1] = c.edges[2] = c.edges[3] = 3.0;
    c.inside[0] = c.inside[1] = 3.0;
    return c;
}

[domain("quad")]
[partitioning("PARTITIONING")]
[outputtopology("TOPOLOGY")]
[outputcontrolpoints(4)]
[patchconstantfunc("Constants")]
CP mainHS(InputPatch<CP, 4> p, uint i : SV_OutputControlPointID) { return p[i]; }

[domain("quad")]
DSOut mainDS(PC c, float2 uv : SV_DomainLocation, const OutputPatch<CP, 4> p)
{
    DSOut o;
    o.pos = float4(uv.x * 1.6 - 0.8, 0.8 - uv.y * 1.6, 0.5, 1);
    o.uv = uv;
    return o;
}

[maxvertexcount(3)]
void mainGS(triangle DSOut t[3], inout TriangleStream<GSOut> s)
{
    float2 mid = (t[0].uv + t[1].uv + t[2].uv) / 3;
    for (int k = 0; k < 3; k++) { GSOut o; o.pos = t[k].pos; o.id = mid; s.Append(o); }
}

float4 mainPS(GSOut i) : SV_Target { return float4(i.id, 0.5, 1); }
)";

class TessellationModes : public DeviceTest {
protected:
    // Distinct triangle colours drawn with the given attributes; -1 when the program fails.
    int Triangles(const std::string& partitioning, const std::string& topology, bool cull) {
        std::string text = kPatch;
        text.replace(text.find("PARTITIONING"), 12, partitioning);
        text.replace(text.find("TOPOLOGY"), 8, topology);
        const std::filesystem::path path =
            std::filesystem::path(QUOLM_BINARY_DIR) / ("tess_" + partitioning + "_" + topology + ".hlsl");
        std::ofstream(path) << text;
        ShaderEntryPoints entries;
        entries.vertex = "mainVS";
        entries.hull = "mainHS";
        entries.domain = "mainDS";
        entries.geometry = "mainGS";
        entries.pixel = "mainPS";
        ShaderProgram program;
        if (!BuildProgramFromSource(path.string(), entries, program, true, true)) {
            ADD_FAILURE() << LastCompileError();
            return -1;
        }
        if (!cull) {
            RenderStateDesc noCull = DefaultRenderStateDesc();
            noCull.flags &= ~RenderStateDesc::kCullMask;
            program.renderState = adapter().GetRenderState(noCull);
        }
        auto target = Texture(0x10204, 128, 128);  // RGBA8
        TargetSet set = Targets(target.get());
        set.clearFlags = TargetSet::kClearColor;
        draw().BindTargets(set);
        MeshBuffers patch;
        patch.flags = (MeshBuffers::kPatchList << MeshBuffers::kTopologyShift) | 4;
        patch.vertexCount = 4;
        DrawItem item;
        item.program = &program;
        item.mesh = &patch;
        draw().Draw(item);
        std::vector<uint8_t> pixels = ReadBack(*target);
        std::set<uint32_t> colours;
        for (uint32_t y = 0; y < 128; ++y) {
            for (uint32_t x = 0; x < 128; ++x) {
                std::array<uint8_t, 4> p = Pixel(pixels, 128, x, y);
                if (p[3]) colours.insert(p[0] | p[1] << 8);
            }
        }
        return static_cast<int>(colours.size());
    }
};

TEST_F(TessellationModes, PartitioningSetsTheTriangleCount) {
    // Factor 3 everywhere: equal spacing cuts each side in 3 (2 inner + 16 ring triangles),
    // fractional even rounds up to 4 with two short segments (8 inner + 24 ring triangles).
    EXPECT_EQ(Triangles("integer", "triangle_cw", false), 18);
    EXPECT_EQ(Triangles("fractional_odd", "triangle_cw", false), 18);
    EXPECT_EQ(Triangles("fractional_even", "triangle_cw", false), 32);
}

TEST_F(TessellationModes, OutputTopologySetsTheWinding) {
    // Clockwise is the front face under the default state; counter-clockwise patches are culled.
    EXPECT_EQ(Triangles("fractional_even", "triangle_cw", true), 32);
    EXPECT_EQ(Triangles("fractional_even", "triangle_ccw", true), 0);
    EXPECT_EQ(Triangles("fractional_even", "triangle_ccw", false), 32);
}

}  // namespace

namespace {

TEST_F(TessellationModes, CorpusTessellationProgramsLink) {
    const std::string corpus = std::string(QUOLM_SOURCE_DIR) + "/tests/data/shaders/corpus/Tessellation/";
    ShaderEntryPoints entries;
    entries.vertex = "VSMain";
    entries.hull = "HSMain";
    entries.domain = "DSMain";
    entries.pixel = "PSMain";
    for (const char* file : {"PNTriangles.hlsl", "IsoLines.hlsl"}) {
        ShaderProgram program;
        EXPECT_TRUE(BuildProgramFromSource(corpus + file, entries, program, true, true)) << file << "\n"
                                                                                        << LastCompileError();
        EXPECT_EQ(program.stageMask, 0x17u) << file;
    }
}

}  // namespace

/*
 * Builds once, on first call, a constant table of which text input of which operator type names a
 * file and what kind of file it is. For shaders, each row also gives the entry points compiled.
 * Most rows come from the Shader and File helpers. Rows that need a fallback path, a choice
 * condition or entry points read from other inputs are set field by field and appended. The table
 * lives in a function-local static, so every caller shares one copy.
 */
#include "app/OperatorFiles.h"

namespace {

using Kind = OperatorFileKind;

// Six slots in ShaderEntryPoints order: "VS" in the first, "GS" in the fourth, "PS" in the fifth
// and a compute entry in the sixth; null names no entry for that stage.
constexpr ShaderEntryPoints kVsPs{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
constexpr ShaderEntryPoints kVsGsPs{"VS", nullptr, nullptr, "GS", "PS", nullptr};
constexpr ShaderEntryPoints Compute(const char* entry) { return {nullptr, nullptr, nullptr, nullptr, nullptr, entry}; }

OperatorFileInput Shader(const char* type, const char* input, ShaderEntryPoints entries, bool required = false) {
    // Aggregate initialisation fills type, input and kind; the other members keep their defaults
    // until entries and required are set.
    OperatorFileInput use{type, input, Kind::Shader};
    use.entries = entries;
    use.required = required;
    return use;
}

OperatorFileInput File(const char* type, const char* input, Kind kind, bool required = false) {
    OperatorFileInput use{type, input, kind};
    use.required = required;
    return use;
}

std::vector<OperatorFileInput> Table() {
    // Rows are matched by type and input name, so one operator may have several, e.g. DynaMesh
    // with a compute shader, a render shader and a mesh.
    std::vector<OperatorFileInput> t = {
        Shader("PointGrid", "Shader", kVsGsPs, true),
        Shader("Corruption", "Shader", kVsGsPs, true),
        Shader("DynaMesh", "Shader CS Filepath", Compute("CS"), true),
        Shader("DynaMesh", "Shader VS/PS Filepath", kVsPs),
        File("DynaMesh", "Filepath", Kind::Mesh, true),
        Shader("XEDDepth", "Shader", kVsPs),
        File("XEDDepth", "File", Kind::MarkedRecording, true),
        Shader("AXEDDepth", "Shader", kVsPs),
        File("AXEDDepth", "File", Kind::RawRecording, true),
        Shader("ImageShader", "Filepath", kVsPs),
        Shader("Sprite", "Shader path", kVsPs),
        Shader("Fog", "Shader", kVsPs),
        Shader("Engraver", "Shader path", kVsPs),
        Shader("SSR", "Shader", kVsPs),
        Shader("SSR", "BlurShader", kVsPs),
        Shader("Decal", "Filepath", kVsPs),
        Shader("FSDecal", "Filepath", kVsPs),
        Shader("Transparency", "Shader", kVsPs),
        Shader("RayMarching", "Filepath", kVsPs),
        Shader("CustomMaterial", "Shader", kVsPs),
        // Three compute programs from one file.
        Shader("Cloth", "Sdr Sim", Compute("CS")),
        Shader("Cloth", "Sdr Sim", Compute("NT1CS")),
        Shader("Cloth", "Sdr Sim", Compute("NT2CS")),
        Shader("Cloth", "Sdr Render", kVsPs),
        Shader("ClothMesh", "Sdr Sim", Compute("ApplyCS")),
        Shader("ClothMesh", "Sdr Sim", Compute("NT1CS")),
        Shader("ClothMesh", "Sdr Sim", Compute("NT2CS")),
        Shader("ClothMesh", "Sdr Render", kVsPs),
        File("ClothMesh", "Mesh path", Kind::Mesh, true),
        Shader("Generator", "ShaderPath", Compute("main")),
        Shader("ParticleRender", "ShaderPath", kVsGsPs),
        Shader("ParticleMeshRender", "ShaderPath", kVsPs),
        File("ParticleMeshRender", "MeshPath", Kind::Mesh, true),
        File("Texture", "Filepath", Kind::Texture),
        File("LWO", "Filepath", Kind::LightWave),
        File("Mesh", "Filepath", Kind::Mesh),
        File("RepeatInst", "Filepath", Kind::Mesh),
        File("ReplicateInst", "Filepath", Kind::Mesh),
        File("DestructMesh", "Filepath", Kind::Mesh),
    };
    OperatorFileInput forward = Shader("Forward", "Shader", kVsPs);
    // With an empty Shader input, Forward still reads this built-in file, so checking covers it.
    forward.whenEmpty = "data/shaders/forward.hlsl";
    t.push_back(forward);
    // Read only for the "Mesh" type; the plane is the fallback.
    OperatorFileInput clothMesh = File("Cloth", "Mesh path", Kind::Mesh);
    clothMesh.onlyWhenInput = "Mesh Type";
    // Compared with the value of the "Mesh Type" input; any other value means the file is not
    // read.
    clothMesh.onlyWhenChoice = 1;
    t.push_back(clothMesh);
    // Entry points come from the operator's own inputs; an empty one leaves its stage out.
    OperatorFileInput procRender{"ProcMesh", "VSGSPS Filepath", Kind::Shader};
    // Each slot names an operator input that holds that stage's entry point, in the same order as
    // entries, which stays all null here.
    procRender.entryInputs = {"VS Entry Point", nullptr, nullptr, "GS Entry Point", "PS Entry Point", nullptr};
    procRender.required = true;
    t.push_back(procRender);
    OperatorFileInput procCompute{"ProcMesh", "CS Filepath", Kind::Shader};
    procCompute.entryInputs = {nullptr, nullptr, nullptr, nullptr, nullptr, "CS Entry Point"};
    procCompute.required = true;
    t.push_back(procCompute);
    return t;
}

}  // namespace

const std::vector<OperatorFileInput>& OperatorFileInputs() {
    static const std::vector<OperatorFileInput> table = Table();
    return table;
}

/*
 * Holds the fixed table of operator types and answers lookups over it. Each row gives a type name,
 * a class name, a category, an output property type and the names of the type's outputs. Lookups
 * find a row by type name, list the type names that have no registration, name a category, and
 * reduce a C++ type to its unqualified class name. The table is built once on first use and lives
 * until the program exits, so pointers into it stay valid. A row's position in the vector is
 * significant.
 */
#include "graph/OperatorCatalog.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "graph/OperatorRegistry.h"

// A function-local static, so the table is built on the first call only, even when first calls run
// at the same time, and no other static's initialisation order matters. Most rows list one output
// name; multi-output types list several, such as "RGBALerp" with Red, Green, Blue and Alpha, or
// "SplitGBuffer" with Albedo, Normal, Material and Emissive.
const std::vector<OperatorTypeInfo>& OperatorCatalog() {
    // Inserting a row anywhere but the end, or removing one, shifts the index of every later row,
    // and any stored index pointing at those rows then names a different type.
    static const std::vector<OperatorTypeInfo> catalog = {
    {"Cloth", "ClothOp", OperatorCategory::Geometry, PropertyType::Scene, {"SceneOut"}},
    {"ClothMesh", "ClothMeshOp", OperatorCategory::Geometry, PropertyType::Scene, {"SceneOut"}},
    {"Sin", "SinOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Time", "TimeOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Var", "VarOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Add", "AddOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Sub", "SubOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Mul", "MulOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Div", "DivOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Floor", "FloorOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Mod", "ModOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Abs", "AbsOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Clamp", "ClampOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Pow", "PowOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Sign", "SignOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"Rand", "RandOp", OperatorCategory::Value, PropertyType::Float, {"FloatOut"}},
    {"RGBALerp", "RGBALerpOp", OperatorCategory::Value, PropertyType::Float, {"Red", "Green", "Blue", "Alpha"}},
    {"HSV2RGB", "HSV2RGBOp", OperatorCategory::Value, PropertyType::Float, {"Red", "Green", "Blue"}},
    {"CameraShake", "CamShakeOp", OperatorCategory::Value, PropertyType::Float, {"PosX", "PosY"}},
    {"Generator", "GeneratorOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"Octree", "OctreeOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"Image", "ImageOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"SlotIn", "SlotInOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"SlotOut", "SlotOutOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"GBuffer", "GBufferOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"FXAA", "FXAAOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"ToneMapping", "ToneMappingOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"SSAO", "SSAOOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"Bloom", "BloomOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"GaussBlur", "GaussBlurOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"RadialBlur", "RadialBlurOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"Invert", "InvertOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"Grain", "GrainOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"Feedback", "FeedbackOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"Engraver", "EngraverOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"DOF", "DOFOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"ImageShader", "ImageShaderOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"SplitGBuffer", "SplitGBufferOp", OperatorCategory::Image, PropertyType::Image, {"Albedo", "Normal", "Material", "Emissive"}},
    {"MaskImage", "MaskImageOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"Blend", "BlendOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"Sprite", "SpriteOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"ImageEval", "ImageEvalOp", OperatorCategory::Image, PropertyType::Image, {"SceneOut"}},
    {"ImageGroup", "ImageGroupOp", OperatorCategory::Image, PropertyType::Image, {"OutImage"}},
    {"Fog", "FogOp", OperatorCategory::Image, PropertyType::Image, {"OutImage"}},
    {"ImageCamera", "ImageCameraOp", OperatorCategory::Image, PropertyType::Image, {"OutImage"}},
    {"ImageTargetCam", "ImageTargetCameraOp", OperatorCategory::Image, PropertyType::Image, {"OutScene"}},
    {"ImageOrthoTargetCam", "ImageOrthoTargetCameraOp", OperatorCategory::Image, PropertyType::Image, {"OutScene"}},
    {"ImageCameraBlend", "ImageCameraBlendOp", OperatorCategory::Image, PropertyType::Image, {"OutScene"}},
    {"TimeOffset", "TimeOffsetOp", OperatorCategory::Image, PropertyType::Image, {"OutImage"}},
    {"SSR", "SSROp", OperatorCategory::Image, PropertyType::Image, {"OutImage"}},
    {"Forward", "ForwardOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"PixelSorting", "PixelSortingOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"ColorCorrection", "ColorCorrectionOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"CCSplitToning", "CCSplitToningOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"CCColor", "CCColorOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"CCHSL", "CCHSLOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"CCTone", "CCToneOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"MotionBlur", "MotionBlurOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"SSFluids", "SSFluidsOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"Radial", "RadialOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"Gradient", "GradientOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"XEDDepth", "XEDDepthOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"AXEDDepth", "AXEDDepthOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"LightPass", "LightPassOp", OperatorCategory::Render, PropertyType::Image, {"ImageOut"}},
    {"DirLight", "DirLightOp", OperatorCategory::Render, PropertyType::Scene, {"OutScene"}},
    {"PointLight", "PointLightOp", OperatorCategory::Render, PropertyType::Scene, {"OutScene"}},
    {"SpotLight", "SpotLightOp", OperatorCategory::Render, PropertyType::Scene, {"OutScene"}},
    {"Transparency", "TransparencyPassOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    {"SphereEmitter", "SphereEmitterOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"BoxEmitter", "BoxEmitterOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"SPH", "SPHOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"ParticleSystem", "ParticleSysOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"CurlNoise", "CurlNoiseOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"ParticleRender", "ParticleRendererOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"SmokeRender", "SmokeRendererOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"ParticleMeshRender", "ParticleMeshRendererOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"Cube", "CubeOp", OperatorCategory::Geometry, PropertyType::Scene, {"OutScene"}},
    {"Cone", "ConeOp", OperatorCategory::Geometry, PropertyType::Scene, {"OutScene"}},
    {"Quad", "QuadOp", OperatorCategory::Geometry, PropertyType::Scene, {"OutScene"}},
    {"Cylinder", "CylinderOp", OperatorCategory::Geometry, PropertyType::Scene, {"OutScene"}},
    {"Sphere", "SphereOp", OperatorCategory::Geometry, PropertyType::Scene, {"OutScene"}},
    {"Dome", "DomeOp", OperatorCategory::Geometry, PropertyType::Scene, {"OutScene"}},
    {"Prism", "PrismOp", OperatorCategory::Geometry, PropertyType::Scene, {"OutScene"}},
    {"Texture", "TextureOp", OperatorCategory::Image, PropertyType::Image, {"TexOut"}},
    {"LWO", "LWOOp", OperatorCategory::Geometry, PropertyType::Scene, {"SceneOut"}},
    {"Mesh", "MeshOp", OperatorCategory::Geometry, PropertyType::Scene, {"SceneOut"}},
    {"ProcMesh", "ProcMeshOp", OperatorCategory::Geometry, PropertyType::Scene, {"SceneOut"}},
    {"DestructMesh", "DestructMeshOp", OperatorCategory::Geometry, PropertyType::Scene, {"SceneOut"}},
    {"DynaMesh", "DynaMeshOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"PointGrid", "PointGridOp", OperatorCategory::Geometry, PropertyType::Scene, {"SceneOut"}},
    {"RepeatInst", "RepeatInstOp", OperatorCategory::Geometry, PropertyType::Scene, {"OutScene"}},
    {"ReplicateInst", "ReplicateInstOp", OperatorCategory::Geometry, PropertyType::Scene, {"OutScene"}},
    {"Corruption", "CorruptionOp", OperatorCategory::Geometry, PropertyType::Scene, {"SceneOut"}},
    {"Camera", "CameraOp", OperatorCategory::Render, PropertyType::Scene, {"OutScene"}},
    {"TargetCamera", "TargetCameraOp", OperatorCategory::Render, PropertyType::Scene, {"OutScene"}},
    {"Group", "GroupOp", OperatorCategory::Group, PropertyType::Scene, {"OutScene"}},
    {"Transform", "TransformOp", OperatorCategory::Render, PropertyType::Scene, {"OutScene"}},
    {"Repeat", "RepeatOp", OperatorCategory::Render, PropertyType::Scene, {"OutScene"}},
    {"Replicate", "ReplicateOp", OperatorCategory::Render, PropertyType::Scene, {"OutScene"}},
    {"Material", "MaterialOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"CustomMaterial", "CustomMaterialOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"RayMarching", "RayMarchingOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"Eval", "SceneEvalOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"Decal", "DecalOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"FSDecal", "FSDecalOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"Attractor", "AttractorOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"Collider", "ColliderOp", OperatorCategory::Render, PropertyType::Scene, {"SceneOut"}},
    {"Graph", "GraphOp", OperatorCategory::Group, PropertyType::Generic, {"Output"}},
    // Extensions: types added after the original set, appended so stored type indices hold.
    {"FluidSurface", "FluidSurfaceOp", OperatorCategory::Image, PropertyType::Image, {"ImageOut"}},
    };
    // Returns a const reference to the single table, so no call copies it.
    return catalog;
}

// Scans the table in order and compares the whole name exactly and case-sensitively. It returns
// the first matching row, so "Graph" finds the Graph row, while "graph" or "Graph " finds nothing.
// The pointer addresses the static table and stays valid for the rest of the program.
const OperatorTypeInfo* FindOperatorType(const std::string& name) {
    // Each call walks the table from its start; no index by name is kept, so the cost grows with
    // the row count.
    for (const OperatorTypeInfo& info : OperatorCatalog())
        if (name == info.name) return &info;
    // Null means no row has this name, and callers must check for it before use.
    return nullptr;
}

// Lists, in table order, the type names that OperatorRegistry does not report as registered. The
// result is empty when every row has a registration.
std::vector<std::string> MissingOperatorTypes() {
    std::vector<std::string> missing;
    // The check uses each row's type name, the first string, not its class name.
    for (const OperatorTypeInfo& info : OperatorCatalog())
        if (!OperatorRegistry::IsRegistered(info.name)) missing.emplace_back(info.name);
    return missing;
}

const char* CategoryName(OperatorCategory category) {
    // Every enumerator has its own case, each returning the enumerator's own name, so Group gives
    // "Group"; a new category needs a case here or it reads "Unknown".
    switch (category) {
        case OperatorCategory::Render: return "Render";
        case OperatorCategory::Geometry: return "Geometry";
        case OperatorCategory::Image: return "Image";
        case OperatorCategory::Value: return "Value";
        case OperatorCategory::Group: return "Group";
    }
    // Reached only for a value outside the five enumerators, such as an integer cast from stored
    // data, because every named case returns inside the switch.
    return "Unknown";
}

// Demangles the compiler's type name with the Itanium C++ ABI demangler and strips every enclosing
// scope. A type GraphOp::GraphFunction gives "GraphFunction", and GraphOp gives "GraphOp", the
// same form as the table's second column.
std::string ClassNameOf(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so the unique_ptr releases it with
    // std::free; a null result leaves the pointer empty, and the deleter is not called.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    // A status of 0 means demangling succeeded; on any failure the raw name from type_info is used
    // unchanged.
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Cuts at the last "::" only and keeps what follows it; a name with no scope is returned
    // whole.
    const size_t scope = name.rfind("::");
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

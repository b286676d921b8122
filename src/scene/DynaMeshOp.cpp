/*
 * Deforms a mesh on the GPU and draws it each frame. The first evaluation builds a compute program
 * and an optional render program, and flattens the mesh file's parts into node space as 60-byte
 * vertices. It uploads them twice: source_ keeps the original triangles and moved_ is the buffer
 * the compute pass writes. Every later evaluation fills constant buffer 0 from the inputs and
 * dispatches one thread per triangle. It then draws moved_ either through the render program or as
 * a plain G-buffer mesh. Setup happens once, so later changes to paths or MeshID have no effect.
 */
#include "scene/DynaMeshOp.h"

#include <algorithm>
#include <cstring>

#include "base/Diagnostics.h"
#include "deferred/DeferredResources.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/assets/BreakableMeshLoader.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "device/VertexLayout.h"
#include "graph/OperatorRegistry.h"
#include "deferred/GeneratedGeometry.h"
#include "scene/ProceduralOperators.h"
#include "graph/FrameLists.h"

namespace {

const OperatorRegistration<DynaMeshOp> kRegistration("DynaMesh");

const ShaderEntryPoints kRenderEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderEntryPoints kComputeEntries{nullptr, nullptr, nullptr, nullptr, nullptr, "CS"};
const ShaderProgramRegistrar kRenderManifest("data/shaders/dynamesh.hlsl", kRenderEntries);
const ShaderProgramRegistrar kComputeManifest("data/shaders/dynamesh_cs.hlsl", kComputeEntries);

// One dispatch of 64-thread groups reaches 65535 groups.
constexpr uint32_t kMaxTriangles = 65535u * 64u;

// Must follow the constructor's declaration order, input by input.
enum Input {
    kComputePath, kRenderPath, kMeshPath, kMeshId, kCastShadows, kTechnique, kStrength, kRandomness, kPlaneCount,
    kPhase, kPhaseX, kPhaseY, kPhaseZ, kEnabledX, kEnabledY, kEnabledZ, kOffsetX, kOffsetY, kOffsetZ,
    kPlaneDistance
};

// The 60-byte vertex of the compute pass: the 44-byte one with colour white.
struct GeneratedVertex {
    // Position, normal, tangent, texture coordinate, then an RGBA colour, in the order the loader
    // fills them.
    float data[15];
};

}  // namespace

DynaMeshOp::DynaMeshOp() {
    category = OperatorCategory::Render;
    AddTextInput("Shader CS Filepath", "");
    AddTextInput("Shader VS/PS Filepath", "", PropertyFlags::ShaderPath);
    AddTextInput("Filepath", "");
    AddFloatInput("MeshID", -1.0f, PropertyFlags::Integer);
    AddFloatInput("CastShadows", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("Technique", 0.0f, PropertyFlags::Choice);
    AddChoices({"Planes", "Spheres"});
    AddFloatInput("Strength", 0.0f);
    AddFloatInput("Randomness", 0.0f);
    AddFloatInput("Plane Count", 3.0f, PropertyFlags::Integer);
    AddFloatInput("Phase", 0.0f);
    AddFloatInput("Phase X", 0.0f);
    AddFloatInput("Phase Y", 0.0f);
    AddFloatInput("Phase Z", 0.0f);
    AddFloatInput("Plane X Enabled", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("Plane Y Enabled", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("Plane Z Enabled", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("Plane X Offset", 0.0f);
    AddFloatInput("Plane Y Offset", 0.0f);
    AddFloatInput("Plane Z Offset", 0.0f);
    AddFloatInput("Plane Distance", 1.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<DynaMeshFunction>());
    FinishDeclaration();
}

DynaMeshOp::DynaMeshFunction::DynaMeshFunction() = default;
DynaMeshOp::DynaMeshFunction::~DynaMeshFunction() = default;

void DynaMeshOp::DynaMeshFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    DeferredResources* deferred = GetDeferredResources(ctx);
    if (!deferred) return;
    auto value = [&](Input input) { return EvaluateFloat(*sources[input], time, ctx); };
    if (!tried_) {
        // Set before anything can fail, so a failed build or load is never retried.
        tried_ = true;
        // On failure compute_ stays empty and every evaluation returns early below.
        BuildOperatorProgram("DynaMesh", EvaluateText(*sources[kComputePath], time, ctx), kComputeEntries, compute_);
        const std::string renderPath = EvaluateText(*sources[kRenderPath], time, ctx);
        // The render state is a culling-free copy of the first evaluation's state and is never
        // rebuilt.
        if (!renderPath.empty() && BuildOperatorProgram("DynaMesh", renderPath, kRenderEntries, render_)) {
            RenderStateDesc desc = ctx.renderState;
            desc.flags &= ~RenderStateDesc::kCullBack;
            render_->renderState = deferred->adapter.GetRenderState(desc);
        }
        const std::string meshPath = EvaluateText(*sources[kMeshPath], time, ctx);
        const int32_t meshId = AsInt(value(kMeshId));
        std::vector<BreakableMeshVolume> volumes;
        std::string error;
        if (meshPath.empty()) {
            LogLine("DynaMesh: no mesh file; drawing nothing");
        } else if (!LoadBreakableMesh(meshPath, BreakableMeshOptions{}, volumes, error)) {
            LogLine("DynaMesh: \"%s\": %s; drawing nothing", meshPath.c_str(), error.c_str());
        } else {
            std::vector<GeneratedVertex> vertices;
            for (size_t part = 0; part < volumes.size(); ++part) {
                if (meshId >= 0 && size_t(meshId) != part) continue;
                Matrix4 node;
                std::memcpy(node.m, volumes[part].matrix, sizeof node.m);
                // Inverse transpose keeps normals perpendicular under non-uniform scale.
                const Matrix4 normalMatrix = node.Inverse().Transposed();
                for (const MeshVertex& v : volumes[part].triangles) {
                    const Vector3 p = node.TransformPoint({v.position[0], v.position[1], v.position[2]});
                    const Vector3 n = Normalize(normalMatrix.TransformVector({v.normal[0], v.normal[1], v.normal[2]}));
                    const Vector3 t = Normalize(node.TransformVector({v.tangent[0], v.tangent[1], v.tangent[2]}));
                    vertices.push_back({{p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y, t.z, v.texCoord[0], v.texCoord[1], 1,
                                         1, 1, 1}});
                }
            }
            // Integer division drops a trailing partial triangle; 10 vertices give 3 triangles.
            triangles_ = uint32_t(std::min<size_t>(vertices.size() / 3, kMaxTriangles));
            if (triangles_ == 0) {
                LogLine("DynaMesh: \"%s\" has no triangles%s; drawing nothing", meshPath.c_str(),
                        meshId >= 0 ? " in that part" : "");
            } else {
                // Both buffers start from the same vertices, triangles_ x 3 elements of 60 bytes.
                source_ = GpuResource::CreateStructuredBuffer(&deferred->adapter, triangles_ * 3, 60, vertices.data());
                moved_ = GpuResource::CreateStructuredBuffer(&deferred->adapter, triangles_ * 3, 60, vertices.data());
                movedMesh_.vertexBuffers[0] = moved_.get();
                movedMesh_.layout = deferred->adapter.StandardLayout(0);  // the same 60 bytes as vertices
                // A non-indexed triangle list over the vertex count below.
                movedMesh_.flags = MeshBuffers::kTriangleList << MeshBuffers::kTopologyShift;
                movedMesh_.vertexCount = triangles_ * 3;
            }
        }
    }
    // Nothing happens without a compute program or without triangles.
    if (!compute_ || !moved_) return;
    const bool castShadows = AsBool(value(kCastShadows));
    if (ConstantBuffer* cb = compute_->GetConstantBuffer(0)) {
        // Padded to four floats with 0 to fill whole vectors.
        const float phases[4] = {value(kPhaseX), value(kPhaseY), value(kPhaseZ), 0};
        // Toggles above 0.5 become exactly 1, others 0.
        const float enabled[4] = {value(kEnabledX) > 0.5f ? 1.0f : 0.0f, value(kEnabledY) > 0.5f ? 1.0f : 0.0f,
                                  value(kEnabledZ) > 0.5f ? 1.0f : 0.0f, 0};
        const float offsets[4] = {value(kOffsetX), value(kOffsetY), value(kOffsetZ), 0};
        cb->Begin();
        cb->Set("gTriangleCount", triangles_);
        // Only 1 selects spheres; any other value means planes.
        cb->Set("gTechnique", uint32_t(AsInt(value(kTechnique)) == 1 ? 1 : 0));
        // Clamped so 5 gives 3 and -1 gives 0.
        cb->Set("gPlaneCount", uint32_t(std::clamp(AsInt(value(kPlaneCount)), 0, 3)));
        cb->Set("gStrength", value(kStrength));
        cb->Set("gRandomness", value(kRandomness));
        cb->Set("gPhase", value(kPhase));
        cb->Set("gPlaneDistance", value(kPlaneDistance));
        cb->Set("gTime", time);
        cb->Set("gPhases", phases);
        cb->Set("gEnabled", enabled);
        cb->Set("gOffsets", offsets);
        cb->End();
    }
    // While loading, the constants are set but nothing is dispatched or drawn.
    if (ctx.loading) return;
    compute_->SetShaderResource(kComputeStage, 0, source_.get());
    compute_->SetUnorderedAccess(0, moved_.get());
    // Rounds up to whole groups: 100 triangles give (100 + 63) / 64 = 2 groups of 64 threads. The
    // 28 threads past gTriangleCount are left over.
    deferred->adapter.GetDrawContext().Dispatch(*compute_, (triangles_ + 63) / 64, 1);
    if (render_) {
        deferred->pass.SetPerDrawParameters(*render_, ctx);
        // The render program reads the moved vertices from vertex-stage slot 6 instead of a vertex
        // buffer.
        render_->SetShaderResource(kVertexStage, 6, moved_.get());
        DrawGeneratedVertices(ctx, *render_, triangles_ * 3, MeshBuffers::kTriangleList);
    } else {
        // Without a render program, moved_ is drawn through its standard 60-byte layout.
        DrawMeshIntoGBuffer(ctx, movedMesh_);
    }
    // The shadow caster is always the moved buffer, whichever draw path ran.
    if (castShadows) ctx.lists.RecordShadowCaster(movedMesh_, ctx.worldTransform);
}

/*
 * Registers the primitive operators and, for each, builds its mesh through a MeshBuilder callback
 * the first time an evaluation finds a geometry adapter, keeping the packed buffers in the
 * function object for later draws. Cube draws one cached unit box and applies its size as a
 * temporary scale on both the current and previous world transforms, restoring them after the
 * draw. The five fixed shapes share one function type, set up with a builder and a tangent flag.
 * Sphere remembers the inputs of its last build and repacks when any of them differs.
 */
#include "scene/PrimitiveOperators.h"

#include <algorithm>

#include "device/MeshLoader.h"
#include "graph/OperatorRegistry.h"
#include "scene/GeometryDraw.h"
#include "deferred/MeshBuilder.h"

namespace {

// One registration object per operator type, keyed by the quoted name; they exist for the whole
// run of the program.
const OperatorRegistration<CubeOp> kCube("Cube");
const OperatorRegistration<ConeOp> kCone("Cone");
const OperatorRegistration<QuadOp> kQuad("Quad");
const OperatorRegistration<CylinderOp> kCylinder("Cylinder");
const OperatorRegistration<SphereOp> kSphere("Sphere");
const OperatorRegistration<DomeOp> kDome("Dome");
const OperatorRegistration<PrismOp> kPrism("Prism");

// Input positions, in the order the constructors declare them.
struct CubeInput { enum : size_t { kSize, kCastShadows = kSize + 3 }; };
// Sphere has no size inputs, so its positions start at zero; like CubeInput, these must follow the
// order of the Add*Input calls in the constructor.
struct SphereInput { enum : size_t { kInvertNormals, kPrimitiveType, kDetails }; };

// Runs the builder callback on a fresh MeshBuilder and returns what Pack returns; callers treat a
// null result as a failed build.
std::unique_ptr<LoadedMeshBuffers> BuildMesh(Adapter& adapter, void (*build)(MeshBuilder&), MeshVertexFormat format) {
    MeshBuilder builder;
    build(builder);
    return builder.Pack(adapter, format);
}

}  // namespace

// AsInt first, then the clamp: a value that AsInt turns into 0 or a negative number becomes 1, and
// one that becomes 250 is cut to 100.
int ClampSphereDetails(float details) { return std::clamp(AsInt(details), 1, 100); }

CubeOp::CubeOp() {
    category = OperatorCategory::Geometry;
    AddFloatInput("Size.X", 1.0f);
    AddFloatInput("Size.Y", 1.0f);
    AddFloatInput("Size.Z", 1.0f);
    AddFloatInput("CastShadows", 1.0f, PropertyFlags::Toggle);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<CubeFunction>());
    FinishDeclaration();
}

void CubeOp::CubeFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const Vector3 size{EvaluateFloat(*sources[CubeInput::kSize], time, ctx),
                       EvaluateFloat(*sources[CubeInput::kSize + 1], time, ctx),
                       EvaluateFloat(*sources[CubeInput::kSize + 2], time, ctx)};
    // Cube keeps no failure flag: a null pack leaves mesh_ empty, so the next evaluation tries
    // again. No adapter means no build and no draw.
    if (!mesh_) {
        Adapter* adapter = GeometryAdapter(ctx);
        if (!adapter) return;
        mesh_ = BuildMesh(*adapter, &BuildBox, MeshVertexFormat::WithTangent);
        if (!mesh_) return;
    }
    // While loading, the mesh is built but nothing is drawn and CastShadows is not read.
    if (ctx.loading) return;
    const bool castShadows = AsBool(EvaluateFloat(*sources[CubeInput::kCastShadows], time, ctx));
    // Exact comparison: only a size of exactly 1, 1, 1 skips the save and restore; any other size,
    // zero or negative included, takes the scaled path.
    const bool unit = size.x == 1.0f && size.y == 1.0f && size.z == 1.0f;
    if (unit) {
        DrawGeometry(ctx, mesh_->Buffers(), castShadows);
        return;
    }
    // Both transforms are scaled so the current and previous matrices agree for this draw, and
    // both are restored so later operators see the caller's values.
    const Matrix4 saved = ctx.worldTransform, savedPrevious = ctx.previousWorldTransform;
    const Matrix4 scale = Matrix4::Scaling(size);
    ctx.worldTransform = scale * saved;
    ctx.previousWorldTransform = scale * savedPrevious;
    DrawGeometry(ctx, mesh_->Buffers(), castShadows);
    ctx.worldTransform = saved;
    ctx.previousWorldTransform = savedPrevious;
}

void FixedPrimitiveFunction::Evaluate(float, const SourceList&, RenderContext& ctx) {
    // failed_ stops retries after a null pack; a missing adapter does not set it, so a later
    // evaluation tries again.
    if (!mesh_ && !failed_) {
        Adapter* adapter = GeometryAdapter(ctx);
        if (!adapter) return;
        mesh_ = BuildMesh(*adapter, build_, withTangents_ ? MeshVertexFormat::WithTangent : MeshVertexFormat::Basic);
        failed_ = !mesh_;
    }
    if (mesh_) DrawGeometry(ctx, mesh_->Buffers(), true);
}

// Each expansion defines a constructor with no inputs and one output; of the five shapes, only the
// cone is packed with tangents.
#define QUOLM_FIXED_PRIMITIVE(Class, build, tangents)                                                     \
    Class::Class() {                                                                                       \
        category = OperatorCategory::Geometry;                                                             \
        AddOutput(PropertyType::Scene, "OutScene", std::make_unique<FixedPrimitiveFunction>(build, tangents)); \
        FinishDeclaration();                                                                               \
    }

QUOLM_FIXED_PRIMITIVE(ConeOp, &BuildCone, true)
QUOLM_FIXED_PRIMITIVE(QuadOp, &BuildQuad, false)
QUOLM_FIXED_PRIMITIVE(CylinderOp, &BuildCylinder, false)
QUOLM_FIXED_PRIMITIVE(DomeOp, &BuildDome, false)
QUOLM_FIXED_PRIMITIVE(PrismOp, &BuildPrism, false)
#undef QUOLM_FIXED_PRIMITIVE

SphereOp::SphereOp() {
    category = OperatorCategory::Geometry;
    AddFloatInput("Invert normals", 0.0f, PropertyFlags::Toggle);
    AddFloatInput("PrimitiveType", 0.0f, PropertyFlags::Choice);
    AddChoices({"Tris", "Points"});
    AddFloatInput("Details", 32.0f, PropertyFlags::Integer);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<SphereFunction>());
    FinishDeclaration();
}

void SphereOp::SphereFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const bool invert = EvaluateFloat(*sources[SphereInput::kInvertNormals], time, ctx) > 0.0f;
    const int primitiveType = AsInt(EvaluateFloat(*sources[SphereInput::kPrimitiveType], time, ctx));
    const int details = ClampSphereDetails(EvaluateFloat(*sources[SphereInput::kDetails], time, ctx));
    // built_ is set even when Pack returns null, so a failed build is retried only after one of
    // the three inputs changes.
    if (!built_ || invert != invert_ || primitiveType != primitiveType_ || details != details_) {
        Adapter* adapter = GeometryAdapter(ctx);
        if (!adapter) return;
        MeshBuilder builder;
        BuildSphere(builder, details, invert);
        mesh_ = builder.Pack(*adapter, MeshVertexFormat::Basic,
                             primitiveType < 1 ? MeshBuffers::kTriangleList : MeshBuffers::kPointList);
        built_ = true;
        invert_ = invert;
        primitiveType_ = primitiveType;
        details_ = details;
    }
    if (mesh_) DrawGeometry(ctx, mesh_->Buffers(), true);
}

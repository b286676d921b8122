/*
 * Camera operators for the graph. The camera operators evaluate their float inputs at a time,
 * write view matrices for that time and a moment earlier plus a projection into ctx.camera, and
 * only then evaluate their scene or image input, so that subtree renders with that camera. Look-to
 * cameras put the eye at a position facing a direction; target cameras orbit an offset around a
 * target by yaw, pitch and roll; the Image variants shift time by TimeOffset; the ortho variant
 * builds an orthographic box. The blend operator interpolates the camera blocks that two inputs
 * leave behind. The indices in lookto and target must match the order in which the constructors
 * add inputs.
 */
#include "scene/CameraOperators.h"

#include <cmath>

#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"

namespace {

// Each registration makes its operator type known under the given name when the program starts.
const OperatorRegistration<CameraOp> kCameraRegistration("Camera");
const OperatorRegistration<TargetCameraOp> kTargetCameraRegistration("TargetCamera");
const OperatorRegistration<ImageCameraOp> kImageCameraRegistration("ImageCamera");
const OperatorRegistration<ImageTargetCameraOp> kImageTargetCameraRegistration("ImageTargetCam");
const OperatorRegistration<ImageOrthoTargetCameraOp> kImageOrthoTargetCameraRegistration("ImageOrthoTargetCam");
const OperatorRegistration<ImageCameraBlendOp> kImageCameraBlendRegistration("ImageCameraBlend");

// Input positions, in the order the constructor declares them.
struct ImageCameraBlendInput { enum : size_t { kCamera1, kCamera2, kImageMain, kBlendFactor }; };

// Pi divided by 180: degrees times this give radians.
constexpr float kDegreesToRadians = 0.017453292f;
// How much earlier the previous camera matrix is evaluated.
constexpr float kPreviousDelta = 0.001f;

// Reads three consecutive sources as x, y and z, so first must start a triple such as Position.X,
// Position.Y, Position.Z.
Vector3 EvaluateVector(const SourceList& sources, size_t first, float time, RenderContext& ctx) {
    Vector3 v;
    v.x = EvaluateFloat(*sources[first], time, ctx);
    v.y = EvaluateFloat(*sources[first + 1], time, ctx);
    v.z = EvaluateFloat(*sources[first + 2], time, ctx);
    return v;
}

// Input positions shared by the operator families; the first is the scene or image input.
namespace lookto {
// Position takes 1 to 3, Direction 4 to 6, FOV, zNear and zFar 7 to 9, PositionOffset 10 to 12;
// TimeOffset at 13 exists only on the Image variant.
constexpr size_t kInput = 0, kPosition = 1, kDirection = 4, kFov = 7, kNear = 8, kFar = 9, kOffset = 10,
                 kTimeOffset = 13;
}
namespace target {
// Position takes 1 to 3, CamOffset 4 to 6, then Yaw, Pitch and Roll; index 10 is FOV for
// perspective cameras and Height for the ortho one.
constexpr size_t kInput = 0, kPosition = 1, kOffset = 4, kYaw = 7, kPitch = 8, kRoll = 9, kFovOrHeight = 10, kNear = 11,
                 kFar = 12, kTimeOffset = 13;
}

// Position, Direction, PositionOffset at t, then again at t - 0.001.
void SetLookToMatrices(const SourceList& sources, float time, RenderContext& ctx) {
    using namespace lookto;
    Matrix4 matrices[2];
    for (int pass = 0; pass < 2; ++pass) {
        // For example time 2.0 gives 2.0 on the first pass and 1.999 on the second; every input is
        // re-evaluated at each time.
        const float t = pass == 0 ? time : time - kPreviousDelta;
        const Vector3 position = EvaluateVector(sources, kPosition, t, ctx);
        const Vector3 direction = EvaluateVector(sources, kDirection, t, ctx);
        const Vector3 offset = EvaluateVector(sources, kOffset, t, ctx);
        matrices[pass] = LookToCameraMatrix(position, direction, offset);
    }
    ctx.camera.camera = matrices[0];
    ctx.camera.previousCamera = matrices[1];
}

// Two passes, at t and t - 0.001, each evaluating Position, CamOffset, Yaw, Pitch, Roll.
void SetTargetMatrices(const SourceList& sources, float time, RenderContext& ctx) {
    using namespace target;
    Matrix4 matrices[2];
    for (int pass = 0; pass < 2; ++pass) {
        const float t = pass == 0 ? time : time - kPreviousDelta;
        const Vector3 position = EvaluateVector(sources, kPosition, t, ctx);
        const Vector3 offset = EvaluateVector(sources, kOffset, t, ctx);
        const float yaw = EvaluateFloat(*sources[kYaw], t, ctx);
        const float pitch = EvaluateFloat(*sources[kPitch], t, ctx);
        const float roll = EvaluateFloat(*sources[kRoll], t, ctx);
        matrices[pass] = TargetCameraMatrix(position, offset, yaw, pitch, roll);
    }
    ctx.camera.camera = matrices[0];
    ctx.camera.previousCamera = matrices[1];
}

// Evaluates FOV, zNear, zFar at t and sets the perspective projection for the region's aspect.
// The block keeps the values the projection was built from.
void SetPerspective(const SourceList& sources, size_t first, float time, RenderContext& ctx) {
    // The stored field of view is the value after SafeFieldOfView, not the raw input.
    const float fov = SafeFieldOfView(EvaluateFloat(*sources[first], time, ctx));
    const float zNear = EvaluateFloat(*sources[first + 1], time, ctx);
    const float zFar = EvaluateFloat(*sources[first + 2], time, ctx);
    const DepthRange depth = SafeDepthRange(zNear, zFar);
    ctx.camera.projection = Matrix4::Perspective(fov, RegionAspect(ctx), depth.zNear, depth.zFar);
    ctx.camera.nearDistance = depth.zNear;
    ctx.camera.farDistance = depth.zFar;
    ctx.camera.fieldOfView = fov;
}

// Used by the blend: every matrix and every scalar of the block must be finite.
bool IsFinite(const CameraBlock& c) {
    return IsFinite(c.camera) && IsFinite(c.previousCamera) && IsFinite(c.projection) &&
           std::isfinite(c.nearDistance) && std::isfinite(c.farDistance) && std::isfinite(c.fieldOfView);
}

}  // namespace

Matrix4 LookToCameraMatrix(const Vector3& position, const Vector3& direction, const Vector3& offset) {
    const Basis b = LookToBasis(direction);
    // The offset is measured in the camera's own axes: (0, 0, -1) puts the eye one unit behind the
    // position along the view direction.
    const Vector3 eye = position + offset.x * b.right + offset.y * b.up + offset.z * b.forward;
    return Matrix4::FromBasis(b.right, b.up, b.forward, eye);
}

Matrix4 TargetCameraMatrix(const Vector3& target, const Vector3& offset, float yawDegrees, float pitchDegrees,
                           float rollDegrees) {
    const float yaw = yawDegrees * kDegreesToRadians;
    const float pitch = pitchDegrees * kDegreesToRadians;
    const float roll = rollDegrees * kDegreesToRadians;
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    // The offset is turned by pitch about the x axis and then by yaw about the y axis; turned is
    // its z after the pitch step.
    const float turned = offset.y * sp + offset.z * cp;
    // With the default offset (0, 0, -1) and yaw 90, cy = 0, sy = 1 and turned = -1, so orbit is
    // (-1, 0, 0) and the eye sits one unit along -x from the target.
    const Vector3 orbit{offset.x * cy + sy * turned, offset.y * cp - offset.z * sp, -offset.x * sy + cy * turned};
    const Vector3 eye = target + orbit;
    // Looks at the target: forward is -orbit (a zero offset falls back to the default basis).
    const Basis b = LookToBasis(-orbit);
    // Roll turns right and up within their own plane; forward, and so the view of the target,
    // stays the same.
    const float cr = std::cos(roll), sr = std::sin(roll);
    const Vector3 right = cr * b.right + sr * b.up;
    const Vector3 up = -sr * b.right + cr * b.up;
    return Matrix4::FromBasis(right, up, b.forward, eye);
}

// ---- Declarations ------------------------------------------------------------------------------

CameraOp::CameraOp() {
    // The order of these inputs is what lookto indexes: scene 0, position 1 to 3, direction 4 to 6
    // and so on.
    category = OperatorCategory::Render;
    AddSceneInput("InScene");
    AddFloatInput("Position.X", 4.0f);
    AddFloatInput("Position.Y", 4.0f);
    AddFloatInput("Position.Z", 4.0f);
    AddFloatInput("Direction.X", -1.0f);
    AddFloatInput("Direction.Y", -1.0f);
    AddFloatInput("Direction.Z", -1.0f);
    AddFloatInput("FOV", 45.0f);
    AddFloatInput("zNear", 0.1f);
    AddFloatInput("zFar", 2048.0f);
    AddFloatInput("PositionOffset.X", 0.0f);
    AddFloatInput("PositionOffset.Y", 0.0f);
    AddFloatInput("PositionOffset.Z", 0.0f);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<CamFunction>());
    FinishDeclaration();
}

ImageCameraOp::ImageCameraOp() {
    // Same inputs as CameraOp with an image input, plus TimeOffset at index 13.
    category = OperatorCategory::Image;
    AddImageInput("InScene");
    AddFloatInput("Position.X", 4.0f);
    AddFloatInput("Position.Y", 4.0f);
    AddFloatInput("Position.Z", 4.0f);
    AddFloatInput("Direction.X", -1.0f);
    AddFloatInput("Direction.Y", -1.0f);
    AddFloatInput("Direction.Z", -1.0f);
    AddFloatInput("FOV", 45.0f);
    AddFloatInput("zNear", 0.1f);
    AddFloatInput("zFar", 2048.0f);
    AddFloatInput("PositionOffset.X", 0.0f);
    AddFloatInput("PositionOffset.Y", 0.0f);
    AddFloatInput("PositionOffset.Z", 0.0f);
    AddFloatInput("TimeOffset", 0.0f);
    AddOutput(PropertyType::Image, "OutImage", std::make_unique<CamFunction>());
    FinishDeclaration();
}

TargetCameraOp::TargetCameraOp() {
    // The order of these inputs is what target indexes; TargetCameraOp has no TimeOffset, so index
    // 13 is never read for it.
    category = OperatorCategory::Render;
    AddSceneInput("InScene");
    AddFloatInput("Position.X", 0.0f);
    AddFloatInput("Position.Y", 0.0f);
    AddFloatInput("Position.Z", 0.0f);
    AddFloatInput("CamOffset.X", 0.0f);
    AddFloatInput("CamOffset.Y", 0.0f);
    AddFloatInput("CamOffset.Z", -1.0f);
    AddFloatInput("Yaw", 0.0f);
    AddFloatInput("Pitch", 0.0f);
    AddFloatInput("Roll", 0.0f);
    AddFloatInput("FOV", 45.0f);
    AddFloatInput("zNear", 0.1f);
    AddFloatInput("zFar", 2048.0f);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<CamFunction>());
    FinishDeclaration();
}

ImageTargetCameraOp::ImageTargetCameraOp() {
    // Same inputs as TargetCameraOp with an image input, plus TimeOffset at index 13.
    category = OperatorCategory::Image;
    AddImageInput("InImage");
    AddFloatInput("Position.X", 0.0f);
    AddFloatInput("Position.Y", 0.0f);
    AddFloatInput("Position.Z", 0.0f);
    AddFloatInput("CamOffset.X", 0.0f);
    AddFloatInput("CamOffset.Y", 0.0f);
    AddFloatInput("CamOffset.Z", -1.0f);
    AddFloatInput("Yaw", 0.0f);
    AddFloatInput("Pitch", 0.0f);
    AddFloatInput("Roll", 0.0f);
    AddFloatInput("FOV", 45.0f);
    AddFloatInput("zNear", 0.1f);
    AddFloatInput("zFar", 2048.0f);
    AddFloatInput("TimeOffset", 0.0f);
    AddOutput(PropertyType::Image, "OutScene", std::make_unique<CamFunction>());
    FinishDeclaration();
}

ImageOrthoTargetCameraOp::ImageOrthoTargetCameraOp() {
    category = OperatorCategory::Image;
    AddImageInput("InImage");
    AddFloatInput("Position.X", 0.0f);
    AddFloatInput("Position.Y", 0.0f);
    AddFloatInput("Position.Z", 0.0f);
    AddFloatInput("CamOffset.X", 0.0f);
    AddFloatInput("CamOffset.Y", 0.0f);
    AddFloatInput("CamOffset.Z", -1.0f);
    AddFloatInput("Yaw", 0.0f);
    AddFloatInput("Pitch", 0.0f);
    AddFloatInput("Roll", 0.0f);
    // Height sits where FOV is on the perspective cameras and is read through kFovOrHeight.
    AddFloatInput("Height", 4.0f);
    AddFloatInput("zNear", 0.01f);
    AddFloatInput("zFar", 1024.0f);
    AddFloatInput("TimeOffset", 0.0f);
    AddOutput(PropertyType::Image, "OutScene", std::make_unique<CamFunction>());
    FinishDeclaration();
}

ImageCameraBlendOp::ImageCameraBlendOp() {
    // Input order must match ImageCameraBlendInput.
    category = OperatorCategory::Image;
    AddImageInput("Camera 1");
    AddImageInput("Camera 2");
    AddImageInput("ImageMain");
    AddFloatInput("Blend Factor", 0.0f);
    AddOutput(PropertyType::Image, "OutScene", std::make_unique<BlendFunction>());
    FinishDeclaration();
}

// ---- Evaluation --------------------------------------------------------------------------------

void CameraOp::CamFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // The camera is set before the input is evaluated, so the scene below sees it.
    SetLookToMatrices(sources, time, ctx);
    SetPerspective(sources, lookto::kFov, time, ctx);
    sources[lookto::kInput]->Evaluate(time, ctx);
}

void ImageCameraOp::CamFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // The offset itself is evaluated at the unshifted time; time 10 with offset -2 evaluates the
    // camera and the whole input at 8.
    const float shifted = time + EvaluateFloat(*sources[lookto::kTimeOffset], time, ctx);
    SetLookToMatrices(sources, shifted, ctx);
    SetPerspective(sources, lookto::kFov, shifted, ctx);
    sources[lookto::kInput]->Evaluate(shifted, ctx);
}

void TargetCameraOp::CamFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    SetTargetMatrices(sources, time, ctx);
    SetPerspective(sources, target::kFovOrHeight, time, ctx);
    sources[target::kInput]->Evaluate(time, ctx);
}

void ImageTargetCameraOp::CamFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float shifted = time + EvaluateFloat(*sources[target::kTimeOffset], time, ctx);
    SetTargetMatrices(sources, shifted, ctx);
    SetPerspective(sources, target::kFovOrHeight, shifted, ctx);
    sources[target::kInput]->Evaluate(shifted, ctx);
}

void ImageOrthoTargetCameraOp::CamFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    using namespace target;
    const float shifted = time + EvaluateFloat(*sources[kTimeOffset], time, ctx);
    SetTargetMatrices(sources, shifted, ctx);
    // h is the half-height of the box: h 4 with aspect 16/9 gives w about 7.11, so the view spans
    // -7.11 to 7.11 across and -4 to 4 up.
    const float h = EvaluateFloat(*sources[kFovOrHeight], shifted, ctx);
    const float zNear = EvaluateFloat(*sources[kNear], shifted, ctx);
    const float zFar = EvaluateFloat(*sources[kFar], shifted, ctx);
    const DepthRange depth = SafeDepthRange(zNear, zFar);
    const float w = h * RegionAspect(ctx);
    ctx.camera.projection = Matrix4::OrthoOffCenter(-w, w, -h, h, depth.zNear, depth.zFar);
    ctx.camera.nearDistance = depth.zNear;
    ctx.camera.farDistance = depth.zFar;
    sources[kInput]->Evaluate(shifted, ctx);
}

void ImageCameraBlendOp::BlendFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // Each camera input is evaluated in full for its effect on ctx.camera, and its block is copied
    // before the next input overwrites it.
    sources[ImageCameraBlendInput::kCamera1]->Evaluate(time, ctx);
    const CameraBlock a = ctx.camera;
    sources[ImageCameraBlendInput::kCamera2]->Evaluate(time, ctx);
    const CameraBlock b = ctx.camera;
    // k 0 gives Camera 1, k 1 gives Camera 2, and 0.25 lies a quarter of the way from 1 to 2.
    const float k = EvaluateFloat(*sources[ImageCameraBlendInput::kBlendFactor], time, ctx);
    CameraBlock blended;
    blended.camera = Lerp(a.camera, b.camera, k);
    blended.previousCamera = Lerp(a.previousCamera, b.previousCamera, k);
    blended.projection = Lerp(a.projection, b.projection, k);
    blended.nearDistance = std::lerp(a.nearDistance, b.nearDistance, k);
    blended.farDistance = std::lerp(a.farDistance, b.farDistance, k);
    blended.fieldOfView = std::lerp(a.fieldOfView, b.fieldOfView, k);
    // A non-finite factor, or one so large that the blend overflows, keeps Camera 1.
    ctx.camera = IsFinite(blended) ? blended : a;
    // The main image is evaluated last, with the blended camera in place.
    sources[ImageCameraBlendInput::kImageMain]->Evaluate(time, ctx);
}

/*
 * Tests the Forward operator, which draws a camera's scene straight onto an image instead of into
 * the G-buffer. Each test builds the same graph through Forward(): cube into camera into operator,
 * with an optional image source. It evaluates the graph over a solid image and reads pixels back.
 * The cube covers the centre (32, 16) of the 64 x 32 frame and leaves the edges alone. The tests
 * also check what the operator leaves in the context afterwards: camera, targets, program, region
 * and the current image.
 */
#include <cstring>

#include "image/ImageFixture.h"

namespace {

class ForwardTest : public ImageTest {
protected:
    // A red unit cube at the origin seen by a camera at (0, 0, -3) looking along +Z.
    std::unique_ptr<Operator> Forward(Operator* image = nullptr) {
        // The cube and camera are kept as members because Connect stores the address of their
        // outputs, so they must outlive every evaluation of op; a second call replaces both.
        cube_ = Create("Cube");
        camera_ = Create("Camera");
        const std::pair<const char*, float> camera[] = {{"Position.X", 0}, {"Position.Y", 0}, {"Position.Z", -3},
                                                        {"Direction.X", 0}, {"Direction.Y", 0}, {"Direction.Z", 1},
                                                        {"FOV", 60}};
        for (const auto& [name, value] : camera) SetFloat(*camera_, name, value);
        Connect(*camera_, "InScene", *cube_);
        auto op = Create("Forward");
        Connect(*op, "SceneIn", *camera_);
        if (image) Connect(*op, "ImageIn", *image);
        // The material is reset to opaque red (1, 0, 0, 1), so cube pixels read as red against the
        // blue or green backgrounds the tests use.
        ctx.material = MaterialState{};
        ctx.material.baseColor[0] = 1.0f;
        ctx.material.baseColor[1] = ctx.material.baseColor[2] = 0.0f;
        ctx.material.baseColor[3] = 1.0f;
        return op;
    }
    std::unique_ptr<Operator> cube_, camera_;
};

// True when both sets name the same depth target, the same colour-target array byte for byte, and
// the same rectangle edges; used to prove the operator puts the targets back.
bool SameTargets(const TargetSet& a, const TargetSet& b) {
    return a.depthTarget == b.depthTarget && std::memcmp(a.colorTargets, b.colorTargets, sizeof a.colorTargets) == 0 &&
           a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST_F(ForwardTest, DrawsTheCubeOverTheCurrentImageAndRestoresTheContext) {
    auto op = Forward();
    auto image = Solid(64, 32, {0, 0, 1, 1});
    ctx.currentImage = image.get();
    // A camera looking away: only the scene's own camera sees the cube.
    SetCamera(Vector3{0, 0, 5});
    // Snapshots taken before evaluation; afterwards the camera matrices must match these byte for
    // byte.
    const CameraBlock camera = ctx.camera;
    const TargetSet targets = ctx.targets;
    Evaluate(*op, ctx);

    EXPECT_EQ(ctx.currentImage, image.get());
    // (32, 16) is the frame's centre, where the cube at the origin projects; (2, 16) lies outside
    // it and must keep the image's blue.
    const Pixel4 centre = PixelAt(*image, 32, 16), edge = PixelAt(*image, 2, 16);
    EXPECT_GT(centre[0], 0.8f);
    EXPECT_LT(centre[2], 0.05f);
    EXPECT_NEAR(edge[0], 0.0f, 1e-3f);
    EXPECT_NEAR(edge[2], 1.0f, 1e-3f);

    EXPECT_EQ(std::memcmp(&ctx.camera.camera, &camera.camera, sizeof camera.camera), 0);
    EXPECT_EQ(std::memcmp(&ctx.camera.projection, &camera.projection, sizeof camera.projection), 0);
    EXPECT_TRUE(SameTargets(ctx.targets, targets));
    EXPECT_EQ(ctx.currentProgram, nullptr);
    EXPECT_EQ(ctx.region, (Region{0, 0, 64, 32}));

    // A sibling drawn afterwards, beside the cube, lands in the G-buffer, not in the image.
    SetCamera(Vector3{0, 0, -3});
    // Shifted 1.5 units right, the cube covers x = 48. Red albedo in the G-buffer there, while the
    // image stays blue, shows the G-buffer targets are bound again after the operator.
    ctx.worldTransform = Matrix4::Translation({1.5f, 0, 0});
    Pass().DrawMesh(Cube().Buffers(), ctx);
    ctx.worldTransform = Matrix4::Identity();
    EXPECT_GT(At(Target(GBufferSet::kAlbedo), 48, 16)[0], 0.5f);
    EXPECT_NEAR(PixelAt(*image, 48, 16)[2], 1.0f, 1e-3f);
}

TEST_F(ForwardTest, KeepsTheInputImageAroundTheCube) {
    auto input = Solid(64, 32, {0, 1, 0, 1});
    auto other = Solid(64, 32, {0, 0, 1, 1});
    FixedImageOp source(input.get());
    // The connected input replaces the image found on entry: the cube is drawn onto the green
    // input, that input becomes the current image, and the source is pulled exactly once.
    auto op = Forward(&source);
    ctx.currentImage = other.get();
    Evaluate(*op, ctx);

    EXPECT_EQ(source.evaluations, 1);
    EXPECT_EQ(ctx.currentImage, input.get());
    EXPECT_GT(PixelAt(*input, 32, 16)[0], 0.8f);
    EXPECT_LT(PixelAt(*input, 32, 16)[1], 0.05f);
    const Pixel4 edge = PixelAt(*input, 60, 4);
    EXPECT_NEAR(edge[1], 1.0f, 1e-3f);
    EXPECT_NEAR(edge[0], 0.0f, 1e-3f);
    // The image found on entry is not drawn into.
    EXPECT_NEAR(PixelAt(*other, 32, 16)[2], 1.0f, 1e-3f);
}

TEST_F(ForwardTest, AShaderThatDoesNotLoadPassesTheImageThrough) {
    auto op = Forward();
    // A path with no file behind it: the blue image must come back unchanged, with targets and
    // program still restored.
    SetText(*op, "Shader", "data/shaders/no-such-forward.hlsl");
    auto image = Solid(64, 32, {0, 0, 1, 1});
    ctx.currentImage = image.get();
    const TargetSet targets = ctx.targets;
    Evaluate(*op, ctx);
    EXPECT_EQ(ctx.currentImage, image.get());
    EXPECT_NEAR(PixelAt(*image, 32, 16)[2], 1.0f, 1e-3f);
    EXPECT_NEAR(PixelAt(*image, 32, 16)[0], 0.0f, 1e-3f);
    EXPECT_TRUE(SameTargets(ctx.targets, targets));
    EXPECT_EQ(ctx.currentProgram, nullptr);
}

TEST_F(ForwardTest, DepthHidesTheSceneBehindWhatTheChainAlreadyDrewAndOffDrawsOverIt) {
    for (float depth : {1.0f, 0.0f}) {
        // Each round begins a fresh chain before drawing the wall into its depth.
        BeginChain(ctx, {64, 32, true, true});
        // A wall in front of the cube, drawn into the G-buffer and the chain's depth.
        ctx.worldTransform = Matrix4::Scaling({40, 40, 0.1f}) * Matrix4::Translation({0, 0, -1.5f});
        Pass().DrawMesh(Cube().Buffers(), ctx);
        ctx.worldTransform = Matrix4::Identity();
        auto op = Forward();
        SetFloat(*op, "Depth", depth);
        auto image = Solid(64, 32, {0, 0, 1, 1});
        ctx.currentImage = image.get();
        Evaluate(*op, ctx);
        const Pixel4 centre = PixelAt(*image, 32, 16);
        // With depth on, the slab hides the cube and the image stays blue; with depth off, the
        // cube is drawn over it in red.
        if (depth > 0.5f) {
            EXPECT_NEAR(centre[2], 1.0f, 1e-3f);
        } else {
            EXPECT_GT(centre[0], 0.8f);
        }
    }
}

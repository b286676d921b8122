#pragma once
#include "base/Matrix4.h"
#include "graph/Operator.h"

// Camera operators: each sets the whole camera block of the render context (camera matrix, the
// camera matrix 0.001 s earlier, projection, near, far, field of view), evaluates its scene or
// image input and leaves the block as it set it.

// Camera at position + offset (the offset in the camera's own axes) looking along direction;
// rows right, up, forward, eye.
Matrix4 LookToCameraMatrix(const Vector3& position, const Vector3& direction, const Vector3& offset);
// Camera orbiting target at offset turned by pitch about X, then yaw about Y, looking at target
// and rolled about its forward axis; angles in degrees.
Matrix4 TargetCameraMatrix(const Vector3& target, const Vector3& offset, float yawDegrees, float pitchDegrees,
                           float rollDegrees);

// "Camera": a scene-chain camera looking along a direction.
class CameraOp : public Operator {
public:
    CameraOp();
    class CamFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "TargetCamera": a scene-chain camera orbiting the point it looks at.
class TargetCameraOp : public Operator {
public:
    TargetCameraOp();
    class CamFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "ImageCamera": "Camera" in an image chain, shifted by "TimeOffset".
class ImageCameraOp : public Operator {
public:
    ImageCameraOp();
    class CamFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "ImageTargetCam": "TargetCamera" in an image chain, shifted by "TimeOffset".
class ImageTargetCameraOp : public Operator {
public:
    ImageTargetCameraOp();
    class CamFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "ImageOrthoTargetCam": "ImageTargetCam" with an orthographic projection "Height" high.
class ImageOrthoTargetCameraOp : public Operator {
public:
    ImageOrthoTargetCameraOp();
    class CamFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "ImageCameraBlend": blends the camera blocks of two image chains element by element.
class ImageCameraBlendOp : public Operator {
public:
    ImageCameraBlendOp();
    class BlendFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

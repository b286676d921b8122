#pragma once
#include <cstdint>
#include <string>

#include "graph/Matrix4.h"

// The one object handed to every evaluation. Operators change fields on the way down and restore
// what they changed before returning. Device, image and deferred fields are added by the
// subsystems that own them.
struct CameraBlock {
    Matrix4 camera = Matrix4::Identity();
    Matrix4 previousCamera = Matrix4::Identity();
    Matrix4 projection = Matrix4::Identity();
    float nearDistance = 0.1f;
    float farDistance = 1000.0f;
    float fieldOfView = 45.0f;
};

struct Region {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct RenderContext {
    // Registers through which float and text values meet evaluation.
    float resultRegister = 0.0f;
    std::string textRegister;

    Matrix4 worldTransform = Matrix4::Identity();
    // The world transform evaluated 0.001 s earlier, for motion vectors.
    Matrix4 previousWorldTransform = Matrix4::Identity();
    CameraBlock camera;
    Region region;
};

// True from program start until the loading phase ends: drawing operators then build their
// resources without drawing.
extern bool g_loading;

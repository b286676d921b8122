#pragma once
#include <cstdint>
#include <vector>

#include "graph/Matrix4.h"

// Lights published by the light operators while a scene is evaluated, drawn by the light pass of
// the same chain. The lists are emptied by every reset of the render context.

struct DirectionalLightRecord {
    Vector3 direction;                  // the way the light travels, as given (untransformed)
    float color[4] = {0, 0, 0, 0};      // red, green, blue x brightness, 0
    uint8_t enabled = 1;
    uint8_t castsShadows = 0;
};

struct PointLightRecord {
    Vector3 position;                   // world space
    float color[4] = {0, 0, 0, 0};      // red, green, blue, 0 (brightness kept apart)
    float scattering[4] = {0, 0, 0, 0}; // density, multiplier, falloff, 0
    float radius = 0.0f;
    float brightness = 0.0f;
    uint8_t enabled = 1;
};

struct SpotLightRecord {
    Vector3 direction;                  // world space, unit length
    Vector3 position;                   // world space
    float color[4] = {0, 0, 0, 0};      // red, green, blue x brightness, 0
    float farPlane = 0.0f;
    float angle = 0.0f;                 // degrees, the full cone
    float scattering[4] = {0, 0, 0, 0}; // density, multiplier, falloff, shadowed scattering (0 or 1)
    int32_t scatteringSteps = 0;
    uint8_t enabled = 1;
    uint8_t castsShadows = 0;
};

std::vector<DirectionalLightRecord>& DirectionalLightList();
std::vector<PointLightRecord>& PointLightList();
std::vector<SpotLightRecord>& SpotLightList();

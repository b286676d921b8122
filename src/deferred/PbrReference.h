#pragma once
#include <array>
#include <cstdint>

#include "base/Matrix4.h"

// The CPU twin of data/shaders/common/brdf.hlsli: the same GGX model and sampling, for the
// environment-cube builder and for checking what the shaders render.
namespace pbr {

constexpr float kPi = 3.14159265358979f;

// Perceptual roughness to the GGX alpha (clamped to [0.02, 1] first, as the shaders do).
float RoughnessToAlpha(float roughness);
float DistributionGGX(float NdotH, float alpha);
float VisibilitySmithGGXCorrelated(float NdotV, float NdotL, float alpha);
// Point i of n of the Hammersley set.
std::array<float, 2> Hammersley(uint32_t i, uint32_t n);
// A half vector around +Z distributed as D(h) (h.n).
Vector3 ImportanceSampleGGX(float u, float v, float alpha);

// Split-sum scale and bias on F0 with sampleCount importance samples (what "prefilter_pbr" does).
std::array<float, 2> SpecularScaleBias(float NdotV, float roughness, uint32_t sampleCount);
// The same integral by plain quadrature over the hemisphere of light directions, independent of
// the importance sampling above; for checking it.
std::array<float, 2> SpecularScaleBiasQuadrature(float NdotV, float roughness, uint32_t steps);

}  // namespace pbr

#pragma once
#include <cmath>
#include <cstdint>
#include <memory>

#include "device/ShaderProgram.h"
#include "base/Matrix4.h"

class ConstantBuffer;

// Every particle system holds this many particles; every particle pass runs this many groups of
// kParticleGroupSize threads.
constexpr uint32_t kParticleCount = 32768;
constexpr uint32_t kParticleGroupSize = 1024;
constexpr uint32_t kParticleGroups = kParticleCount / kParticleGroupSize;
constexpr uint32_t kParticleBytes = 32;

// A built-in program, built once on first need when a device exists; a failure is logged by the
// loader and not retried every frame.
class BuiltInProgram {
public:
    BuiltInProgram(const char* name, const ShaderEntryPoints& entries) : name_(name), entries_(entries) {}
    // Null when there is no device or the program did not build.
    ShaderProgram* Get();

private:
    const char* name_;
    ShaderEntryPoints entries_;
    std::unique_ptr<ShaderProgram> program_;
    bool tried_ = false;
};

// Non-finite values from damaged or extreme curves become the fallback.
inline float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }
inline Vector3 FiniteOr(const Vector3& v, const Vector3& fallback) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) ? v : fallback;
}

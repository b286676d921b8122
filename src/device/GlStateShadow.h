#pragma once
#include <array>
#include <cstdint>

#include "device/RenderState.h"

// The GL state the device layer last set. Every change goes through here and is issued only when
// it differs from what GL already has, so rebinding unchanged state costs no GL calls.
class GlStateShadow {
public:
    static constexpr int kTextureUnits = 48;
    static constexpr int kImageUnits = 8;
    static constexpr int kBufferBindings = 24;

    GlStateShadow();

    void ApplyRenderState(const RenderState& state);
    // Clears ignore the scissor and write masks; these open them up without touching the rest.
    void PrepareForClear(bool color, bool depthStencil);

    void UseProgram(uint32_t program);
    // A linked program, or (program 0) a pipeline of separable programs.
    void BindProgram(uint32_t program, uint32_t pipeline);
    void BindVertexArray(uint32_t vertexArray);
    void BindDrawFramebuffer(uint32_t framebuffer);
    void Viewport(int x, int y, int width, int height);
    void Scissor(int x, int y, int width, int height);
    void PatchVertices(int count);
    void BindTexture(int unit, uint32_t texture);
    void BindSampler(int unit, uint32_t sampler);
    void BindImage(int unit, uint32_t texture, bool layered, uint32_t format);
    void BindStorageBuffer(int binding, uint32_t buffer);
    void BindUniformBuffer(int binding, uint32_t buffer);

    // A texture about to be written as a target or image must not stay bound for sampling.
    void UnbindTextureEverywhere(uint32_t texture);
    // The GL object is deleted: drop it from every shadowed binding (GL unbinds it itself).
    void ForgetTexture(uint32_t texture);
    void ForgetBuffer(uint32_t buffer);
    void ForgetFramebuffer(uint32_t framebuffer);
    void ForgetProgram(uint32_t program);
    void ForgetPipeline(uint32_t pipeline);
    void ForgetVertexArray(uint32_t vertexArray);

    uint32_t BoundTexture(int unit) const { return textures_[unit]; }
    // Number of GL calls issued through the shadow, for tests and benchmarks.
    uint64_t CallCount() const { return calls_; }

private:
    void Set(bool& shadow, bool value, uint32_t capability);
    void ApplyBlendTarget(int index, const GlBlendTarget& target);
    void ApplyBlendTargets(const GlBlendTarget (&targets)[5]);

    uint64_t calls_ = 0;
    const RenderState* lastState_ = nullptr;
    GlRenderState gl_;
    uint32_t program_ = 0;
    uint32_t pipeline_ = 0;
    uint32_t vertexArray_ = 0;
    uint32_t drawFramebuffer_ = 0;
    std::array<int, 4> viewport_{};
    std::array<int, 4> scissorBox_{};
    int patchVertices_ = 3;
    std::array<uint32_t, kTextureUnits> textures_{};
    std::array<uint32_t, kTextureUnits> samplers_{};
    struct Image {
        uint32_t texture = 0;
        bool layered = false;
        uint32_t format = 0;
        bool operator==(const Image&) const = default;
    };
    std::array<Image, kImageUnits> images_{};
    std::array<uint32_t, kBufferBindings> storageBuffers_{};
    std::array<uint32_t, kBufferBindings> uniformBuffers_{};
};

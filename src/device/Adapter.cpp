/*
 * Creates the process's GL device and holds its shared state. The constructor checks for a current
 * desktop GL 4.5 context and sets Direct3D-style clip conventions. It then builds the draw
 * context, the six standard vertex layouts and the default render state, and only after that
 * publishes itself through CurrentAdapter. Render states and samplers are built on first request
 * and cached by a hash of their description bytes. Resources register so the destructor can detach
 * them, and screen-relative ones are re-created by ResizeScreenRelative at a fraction of the
 * window size.
 */
#include "device/Adapter.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "base/Diagnostics.h"
#include "device/DeviceFailure.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "base/NameHash.h"
#include "device/RenderState.h"
#include "device/Sampler.h"
#include "device/VertexLayout.h"
#include "platform/GraphicsContext.h"

namespace {

Adapter* g_adapter = nullptr;

// Drops notifications and debug-group push/pop echoes; a negative or overlong length is capped at
// 2000 characters.
void GLAPIENTRY LogGlMessage(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar* message,
                             const void*) {
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
    if (type == GL_DEBUG_TYPE_PUSH_GROUP || type == GL_DEBUG_TYPE_POP_GROUP) return;
    const int shown = length < 0 || length > 2000 ? 2000 : length;
    LogLine("GL %s 0x%x: %.*s", type == GL_DEBUG_TYPE_ERROR ? "error" : "message", id, shown, message);
}

}  // namespace

Adapter* CurrentAdapter() { return g_adapter; }

Adapter::Adapter(GraphicsContext& context) : context_(context) {
    // Failing to make the context current, a non-desktop GL, or a version below 4.5 (epoxy reports
    // it as 45) is fatal.
    if (!context_.MakeCurrent() || !epoxy_is_desktop_gl() || epoxy_gl_version() < 45) {
        FatalError("Failed to create dx11 device");
    }
    // Direct3D conventions for everything above this layer: depth 0..1, row 0 is the top row.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    if (context_.DebugContext()) {
        glEnable(GL_DEBUG_OUTPUT);
        // Synchronous output runs the callback inside the GL call that raised the message.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(LogGlMessage, nullptr);
    }
    // Initial data and read-back are tightly packed rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Debug groups, used by BeginEvent and EndEvent, are core from GL 4.3 or come with KHR_debug.
    debugGroups_ = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
    if (!debugGroups_) LogText("Failed to create user defined annotation");
    anisotropy_ = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                  epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");

    drawContext_ = std::make_unique<DrawContext>(*this);
    {
        using namespace VertexElement;
        // One element list per standard layout, in the index order StandardLayout documents.
        const std::vector<uint32_t> lists[kStandardLayoutCount] = {
            {kPosition, kNormal, kTangent, TexCoord(0), Color(0) | kFloat4},
            {kPosition, kNormal, kTangent, TexCoord(0)},
            {kPosition, kNormal, TexCoord(0)},
            {kPosition, kNormal},
            {kPosition},
            {kPosition, Color(0)},
        };
        for (int i = 0; i < kStandardLayoutCount; ++i) {
            standardLayouts_[i] = VertexLayout::Create(lists[i], true);
            if (!standardLayouts_[i]) StopProgram("could not build a standard vertex layout");
        }
    }
    defaultRenderState_ = std::make_unique<RenderState>(DefaultRenderStateDesc());
    // Set last, so CurrentAdapter never hands out an Adapter whose members are still being built.
    g_adapter = this;
}

Adapter::~Adapter() {
    // Resources owned elsewhere may outlive the Adapter; their GL objects go with the context now.
    for (GpuResource* resource : std::vector<GpuResource*>(liveResources_)) resource->DetachFromAdapter();
    liveResources_.clear();
    screenRelative_.clear();
    samplers_.clear();
    renderStates_.clear();
    defaultRenderState_.reset();
    for (auto& layout : standardLayouts_) layout.reset();
    // Reset after the caches; once it is null, ForgetGlObject calls from later releases do
    // nothing.
    drawContext_.reset();
    if (g_adapter == this) g_adapter = nullptr;
}

// The first request for a hash builds the state; later ones return the same pointer, valid until
// the destructor clears the map.
const RenderState* Adapter::GetRenderState(const RenderStateDesc& desc) {
    const uint32_t hash = NameHash(&desc, sizeof desc);
    auto found = renderStates_.find(hash);
    if (found != renderStates_.end()) return found->second.get();
    return renderStates_.emplace(hash, std::make_unique<RenderState>(desc)).first->second.get();
}

const Sampler* Adapter::GetSampler(const SamplerDesc& desc) {
    const uint32_t hash = NameHash(&desc, sizeof desc);
    auto found = samplers_.find(hash);
    if (found != samplers_.end()) return found->second.get();
    return samplers_.emplace(hash, std::make_unique<Sampler>(desc, anisotropy_)).first->second.get();
}

void Adapter::RegisterResource(GpuResource* resource) {
    liveResources_.push_back(resource);
    const uint32_t flags2 = resource->Desc().flags2;
    uint32_t divisor = 0;
    // Checked full, then half, then quarter, so a resource with several flags takes the first.
    // Example: kScreenHalf gives code 8, a divide by 2.
    if (flags2 & ResourceDesc::kScreenFull) {
        divisor = 4;
    } else if (flags2 & ResourceDesc::kScreenHalf) {
        divisor = 8;
    } else if (flags2 & ResourceDesc::kScreenQuarter) {
        divisor = 16;
    }
    if (divisor) screenRelative_.push_back({resource, divisor});
}

void Adapter::UnregisterResource(GpuResource* resource) {
    // Unknown pointers are a no-op. The live list removes by moving the last entry into the gap,
    // so its order changes.
    auto live = std::find(liveResources_.begin(), liveResources_.end(), resource);
    if (live != liveResources_.end()) {
        *live = liveResources_.back();
        liveResources_.pop_back();
    }
    screenRelative_.erase(std::remove_if(screenRelative_.begin(), screenRelative_.end(),
                                         [&](const ScreenRelative& s) { return s.resource == resource; }),
                          screenRelative_.end());
}

void Adapter::ResizeScreenRelative(uint32_t width, uint32_t height) {
    for (const ScreenRelative& s : screenRelative_) {
        // Example: a 1920x1080 window with code 16 gives divide 4 and 480x270; a 3-pixel width
        // gives 3/4 = 0, raised to 1.
        const uint32_t divide = s.divisorCode / 4;
        // A quarter of a tiny window must still be a texture.
        s.resource->Recreate(std::max(width / divide, 1u), std::max(height / divide, 1u));
    }
}

void Adapter::ForgetGlObject(uint32_t name, bool texture) {
    if (drawContext_) drawContext_->ForgetGlObject(name, texture);
}

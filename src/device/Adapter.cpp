#include "device/Adapter.h"

#include <epoxy/gl.h>

#include "app/Diagnostics.h"
#include "platform/GraphicsContext.h"

namespace {

Adapter* g_adapter = nullptr;

void GLAPIENTRY LogGlMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                             const GLchar* message, const void*) {
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
    LogLine("GL %s 0x%x: %.*s", type == GL_DEBUG_TYPE_ERROR ? "error" : "message", id,
            length < 0 ? 2000 : (length > 2000 ? 2000 : length), message);
}

}  // namespace

Adapter* CurrentAdapter() { return g_adapter; }

Adapter::Adapter(GraphicsContext& context) : context_(context) {
    if (!context_.MakeCurrent() || epoxy_gl_version() < 45 || epoxy_is_desktop_gl() == 0) {
        FatalError("Failed to create dx11 device");
    }
    // Direct3D conventions for every Part above: depth 0..1, row 0 is the top row.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    if (context_.DebugContext()) {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(LogGlMessage, nullptr);
    }
    debugGroups_ = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
    if (!debugGroups_) LogText("Failed to create user defined annotation");
    g_adapter = this;
}

Adapter::~Adapter() {
    if (g_adapter == this) g_adapter = nullptr;
}

/*
 * Reads a shader's or program's info log into a string sized from the reported length, with the
 * terminator trimmed.
 */
#include "device/GlInfoLog.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

std::string ShaderInfoLog(unsigned shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating NUL. Allocating at least one byte keeps data()
    // writable when there is no log.
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    // Cuts the string at the first NUL, so an empty log gives an empty string.
    log.resize(std::strlen(log.c_str()));
    return log;
}

std::string ProgramInfoLog(unsigned program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

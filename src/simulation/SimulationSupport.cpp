/*
 * Builds each built-in shader program lazily once a device exists and caches the result.
 */
#include "simulation/SimulationSupport.h"

#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/ShaderLoader.h"

ShaderProgram* BuiltInProgram::Get() {
    // A failed build is not retried.
    if (!tried_ && CurrentAdapter()) {
        tried_ = true;
        auto program = std::make_unique<ShaderProgram>();
        if (BuildBuiltInProgram(name_, entries_, *program) && program->Linked()) program_ = std::move(program);
    }
    return program_.get();
}

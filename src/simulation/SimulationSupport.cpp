#include "simulation/SimulationSupport.h"

#include <algorithm>

#include "base/FrameClock.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/ShaderLoader.h"

ShaderProgram* BuiltInProgram::Get() {
    if (!tried_ && CurrentAdapter()) {
        tried_ = true;
        auto program = std::make_unique<ShaderProgram>();
        if (BuildBuiltInProgram(name_, entries_, *program) && program->Linked()) program_ = std::move(program);
    }
    return program_.get();
}

float RunningTime() {
    const double total = GlobalFrameClock().totalTime;
    return std::isfinite(total) ? float(total) : 0.0f;
}

float LastFrameDelta() {
    const double delta = GlobalFrameClock().frameDelta;
    return std::isfinite(delta) ? float(std::clamp(delta, 0.0, 0.1)) : 0.0f;
}

/*
 * Logs the reason with a device-error prefix, then aborts the process.
 */
#include "device/DeviceFailure.h"

#include <cstdlib>

#include "base/Diagnostics.h"

void StopProgram(const char* reason) {
    LogLine("Device error: %s", reason);
    std::abort();
}

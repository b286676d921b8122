/*
 * Stores the process-wide flag, false until SetBinaryShaderMode changes it.
 */
#include "device/BinaryShaderMode.h"

namespace {
bool g_binaryShaderMode = false;
}

bool BinaryShaderMode() { return g_binaryShaderMode; }
void SetBinaryShaderMode(bool enabled) { g_binaryShaderMode = enabled; }

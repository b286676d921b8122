#pragma once

// A device call the layer cannot recover from (impossible code, failed GL object creation): the
// reason is logged and the process stops. User-visible failures go through FatalError instead.
[[noreturn]] void StopProgram(const char* reason);

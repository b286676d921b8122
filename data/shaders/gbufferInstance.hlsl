// "gbufferInstance": the G-buffer pass's program for instanced draws (entries VS, PS). As
// "gbuffer", with a per-instance matrix stream WORLD0-WORLD3 in vertex slot 1.
#define GBUFFER_INSTANCED 1
#include "gbuffer.hlsl"

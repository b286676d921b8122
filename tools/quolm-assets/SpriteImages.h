#pragma once
// Pictures drawn over a transparent background: particle sprites, a decal and the title.
// Colour stays at full strength where alpha falls off, so the pictures blend cleanly whether a
// pass takes them as straight alpha or multiplies colour by alpha itself.
#include <cstdint>

#include "AssetImage.h"

AssetImage MakeGlowSprite(uint32_t size);
AssetImage MakeSmokeSprite(uint32_t size);
AssetImage MakeSigilDecal(uint32_t size);
AssetImage MakeTitleLogo(uint32_t width, uint32_t height);

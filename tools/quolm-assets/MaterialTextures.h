#pragma once
// Tiling surface textures: a colour picture and the height field its normal map is derived from.
#include <cstdint>

#include "AssetImage.h"

struct MaterialMaps {
    AssetImage albedo;
    HeightField height;
    float normalStrength = 1.0f;  // slope scale when the height field becomes a normal map
};

MaterialMaps MakeStoneMaps(uint32_t size);  // irregular flagstones in mortar
MaterialMaps MakeMetalMaps(uint32_t size);  // brushed steel with hammered dents
MaterialMaps MakePanelMaps(uint32_t size);  // hull plates with grooves, bolts and vents
MaterialMaps MakeClothMaps(uint32_t size);  // plain weave

#pragma once
#include <cstdint>
#include <map>
#include <string>

// Names a run of float inputs as one colour or vector ("Color" over "Color.R", "Color.G", ...).
struct ColorGroup {
    std::string name;
    std::map<int32_t, int32_t> componentToInput;
};

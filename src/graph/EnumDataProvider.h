#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Choice {
    std::string text;
    int32_t value = 0;
};

// A choice list computed at run time instead of declared with the property.
class IEnumDataProvider {
public:
    virtual ~IEnumDataProvider() = default;
    virtual std::vector<Choice> GetChoices() = 0;
};

#pragma once
#include <cstdint>
#include <string>

class Operator;
struct Property;

// A link from an output of a source operator to an input of a target operator. Ids and names are
// what project files store; the pointers are filled when the graph resolves its connections.
struct Connection {
    Operator* sourceOperator = nullptr;
    Property* sourceProperty = nullptr;
    Operator* targetOperator = nullptr;
    Property* targetProperty = nullptr;
    int32_t sourceIndexInTarget = -1;
    int32_t sourceId = -1;
    int32_t targetId = -1;
    std::string sourcePropertyName;
    std::string targetPropertyName;

    bool SameEnds(const Connection& other) const {
        return sourceOperator == other.sourceOperator && sourceProperty == other.sourceProperty &&
               targetOperator == other.targetOperator && targetProperty == other.targetProperty;
    }
};

#pragma once
#include <string>
#include <typeinfo>
#include <vector>

#include "graph/PropertyTypes.h"

// What the project file format knows about each of the operator types: the registry name, the
// class that implements it, its category and its output properties (connections name outputs).
struct OperatorTypeInfo {
    const char* name;
    const char* className;
    OperatorCategory category;
    PropertyType outputType;
    std::vector<const char*> outputs;
};

// All types in registration order.
const std::vector<OperatorTypeInfo>& OperatorCatalog();
const OperatorTypeInfo* FindOperatorType(const std::string& name);
// Catalogued names with no registered factory yet, in catalog order.
std::vector<std::string> MissingOperatorTypes();
const char* CategoryName(OperatorCategory category);
// The unqualified class name of a live object ("SinOp").
std::string ClassNameOf(const std::type_info& type);

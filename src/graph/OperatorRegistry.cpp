/*
 * Keeps the process-wide map from type name to factory, filled by static registrations; creation
 * and lookup go by name, and an unknown name gives null or false.
 */
#include "graph/OperatorRegistry.h"

namespace {

// Function-local so that registrations from any translation unit find it constructed.
std::map<std::string, OperatorFactory*>& Registry() {
    static std::map<std::string, OperatorFactory*> registry;
    return registry;
}

}  // namespace

void OperatorRegistry::Register(const std::string& typeName, OperatorFactory* factory) {
    // emplace leaves an existing key untouched, which is what makes the first registration of a
    // name win.
    Registry().emplace(typeName, factory);
}

std::unique_ptr<Operator> OperatorRegistry::Create(const std::string& typeName) {
    auto it = Registry().find(typeName);
    if (it == Registry().end()) return nullptr;
    return it->second->Create();
}

bool OperatorRegistry::IsRegistered(const std::string& typeName) { return Registry().count(typeName) != 0; }

const std::map<std::string, OperatorFactory*>& OperatorRegistry::Entries() { return Registry(); }

// quolm-tool types: the registered operator types and the catalogued ones still missing.
#include <cstdio>

#include "ToolCommand.h"
#include "graph/OperatorCatalog.h"
#include "graph/OperatorRegistry.h"

namespace {

int Types(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: quolm-tool types\n");
        return 2;
    }
    for (const OperatorTypeInfo& info : OperatorCatalog()) {
        std::unique_ptr<Operator> op = OperatorRegistry::Create(info.name);
        if (!op) continue;
        const Operator& created = *op;
        std::string outputs;
        for (const Property& out : op->outputs) outputs += (outputs.empty() ? "" : ",") + out.name;
        std::printf("%s %s %s %s\n", info.name, ClassNameOf(typeid(created)).c_str(), CategoryName(op->category),
                    outputs.c_str());
    }
    for (const std::string& name : MissingOperatorTypes()) std::printf("missing %s\n", name.c_str());
    return 0;
}

const ToolCommandRegistrar kTypes({"types", "(registered operator types, then the missing ones)", &Types});

}  // namespace

// quolm-tool types [NAME]: the registered operator types and the catalogued ones still missing, or
// one type's inputs (in order, with their types and defaults) and outputs.
#include <cstdio>

#include "ToolCommand.h"
#include "base/ClosestName.h"
#include "graph/OperatorCatalog.h"
#include "graph/OperatorRegistry.h"
#include "graph/Value.h"

namespace {

// The first matching flag wins. A Float that is both a toggle and has choices reads "toggle", and
// a Text with several path flags takes the earliest one checked. A type outside the listed cases
// falls through to "generic".
std::string KindOf(const Property& p) {
    switch (p.type) {
        case PropertyType::Float:
            if (p.HasFlag(PropertyFlags::Toggle)) return "toggle";
            if (p.HasFlag(PropertyFlags::Choice) || !p.choices.empty()) return "choice";
            if (p.HasFlag(PropertyFlags::Integer)) return "integer";
            return "float";
        case PropertyType::Text:
            if (p.HasFlag(PropertyFlags::TexturePath)) return "texture path";
            if (p.HasFlag(PropertyFlags::ShaderPath)) return "shader path";
            if (p.HasFlag(PropertyFlags::MeshPath)) return "mesh path";
            if (p.HasFlag(PropertyFlags::FilePath)) return "file path";
            if (p.HasFlag(PropertyFlags::EntryPoint)) return "entry point";
            return "text";
        case PropertyType::Scene: return "scene";
        case PropertyType::Image: return "image";
        case PropertyType::Generic: return "generic";
    }
    return "generic";
}

// " = 0.5", " = 1 (Fast) of Slow|Fast", " = \"path\"", or nothing for inputs without a value.
std::string DefaultOf(Property& p) {
    // The default comes from the input's function. No function, no value, or a value that is
    // neither Text nor Float gives an empty string. Text is quoted as-is, without escaping.
    IValue* value = p.function ? p.function->GetValue() : nullptr;
    if (!value) return "";
    if (value->valueType == PropertyType::Text) return " = \"" + static_cast<Text*>(value)->value + "\"";
    if (value->valueType != PropertyType::Float) return "";
    const float v = static_cast<Float*>(value)->value;
    char number[32];
    // %.9g prints enough digits to tell floats apart, so 0.5 stays "0.5" while 0.1f prints
    // "0.100000001".
    std::snprintf(number, sizeof number, "%.9g", double(v));
    std::string text = std::string(" = ") + number;
    if (!p.choices.empty()) {
        const size_t index = size_t(v);
        // The choice name is added only for a whole, non-negative, in-range value. With Slow|Fast,
        // 1 gives " = 1 (Fast) of Slow|Fast", while 2.5 or 5 gives " = 2.5 of Slow|Fast" with no
        // name.
        if (v >= 0 && index < p.choices.size() && float(index) == v) text += " (" + p.choices[index] + ")";
        std::string all;
        for (const std::string& c : p.choices) all += (all.empty() ? "" : "|") + c;
        text += " of " + all;
    }
    return text;
}

// For an unknown name, it collects the catalogued names the registry can actually create and
// suggests the closest one. It then returns 1.
int DescribeType(const std::string& name) {
    std::unique_ptr<Operator> op = OperatorRegistry::Create(name);
    if (!op) {
        std::vector<std::string> names;
        for (const OperatorTypeInfo& info : OperatorCatalog())
            if (OperatorRegistry::Create(info.name)) names.emplace_back(info.name);
        const std::string guess = ClosestName(name, names);
        std::fprintf(stderr, "types: no operator type \"%s\"%s\n", name.c_str(),
                     guess.empty() ? "" : ("; did you mean \"" + guess + "\"?").c_str());
        return 1;
    }
    const Operator& created = *op;
    // typeid is applied to the object, not to the unique_ptr, so the class name is the operator's
    // and not the smart pointer's.
    std::printf("%s (%s, %s)\ninputs:\n", name.c_str(), ClassNameOf(typeid(created)).c_str(),
                CategoryName(op->category));
    // Inputs print in the operator's own order. The loop variable is non-const because DefaultOf
    // takes a mutable Property.
    for (Property& in : op->inputs)
        std::printf("  %-20s %s%s%s\n", in.name.c_str(), KindOf(in).c_str(),
                    in.HasFlag(PropertyFlags::MultipleConnections) ? ", many connections" : "", DefaultOf(in).c_str());
    std::printf("outputs:\n");
    for (const Property& out : op->outputs) std::printf("  %-20s %s\n", out.name.c_str(), KindOf(out).c_str());
    return 0;
}

// With no argument it lists every type, with one it describes that type, and with more it is a
// usage error returning 2.
int Types(const std::vector<std::string>& args) {
    if (args.size() > 1) return ToolUsageError("types", "one type name at most");
    if (args.size() == 1) return DescribeType(args[0]);
    // Each creatable catalogue entry prints as one line: name, class, category and comma-joined
    // outputs. Entries the registry cannot create are skipped here, and the names from
    // MissingOperatorTypes follow with a "missing" prefix.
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

const ToolCommandRegistrar kTypes({"types", "[NAME]",
                                   "list the operator types (then the catalogued ones missing), or one type's inputs and outputs",
                                   "", &Types});

}  // namespace

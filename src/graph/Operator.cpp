/*
 * Builds and links operators. Subclass constructors declare inputs, each starting with a value
 * function that holds its default, and outputs with their own functions; FinishDeclaration then
 * makes every input a source of every output in declaration order. Connections are records kept on
 * the operator. AddConnection and RemoveConnection change the records and the target input's
 * sources at run time. ResolveConnections turns stored records into property pointers by operator
 * id and property name, and keeps only those that resolve and run from an output to an input.
 */
#include "graph/Operator.h"

#include <algorithm>

#include "base/Diagnostics.h"
#include "graph/RenderContext.h"
#include "graph/ValueFunction.h"

Operator::~Operator() {
    // Functions go first: a curve or value function may still be referenced by properties.
    for (Property& p : inputs) p.function.reset();
    for (Property& p : outputs) p.function.reset();
}

// Linear search that returns the first input whose name matches exactly, or null; FindOutput does
// the same over outputs.
Property* Operator::FindInput(std::string_view name) {
    for (Property& p : inputs)
        if (p.name == name) return &p;
    return nullptr;
}

Property* Operator::FindOutput(std::string_view name) {
    for (Property& p : outputs)
        if (p.name == name) return &p;
    return nullptr;
}

// Compares addresses, not names, so an input that shares a name with an output still answers
// false; the test relies on deque elements never moving.
bool Operator::IsOutput(const Property* p) const {
    for (const Property& out : outputs)
        if (&out == p) return true;
    return false;
}

Property* Operator::FindProperty(std::string_view name) {
    if (Property* p = FindInput(name)) return p;
    return FindOutput(name);
}

// The returned reference stays valid as later inputs are appended, because emplace_back at a
// deque's end does not move existing elements.
Property& Operator::AddInput(PropertyType type, const char* name, int32_t flags, std::unique_ptr<IValue> value) {
    Property& p = inputs.emplace_back();
    p.type = type;
    p.name = name;
    p.flags = flags;
    p.owner = this;
    p.function = std::make_unique<ValueFunction>(std::move(value));
    return p;
}

Property& Operator::AddFloatInput(const char* name, float defaultValue, int32_t flags) {
    return AddInput(PropertyType::Float, name, flags, std::make_unique<Float>(defaultValue));
}
Property& Operator::AddImageInput(const char* name, int32_t flags) {
    return AddInput(PropertyType::Image, name, flags, std::make_unique<Image>());
}
Property& Operator::AddSceneInput(const char* name, int32_t flags) {
    return AddInput(PropertyType::Scene, name, flags, std::make_unique<Scene>());
}
Property& Operator::AddTextInput(const char* name, const char* defaultValue, int32_t flags) {
    return AddInput(PropertyType::Text, name, flags, std::make_unique<Text>(defaultValue));
}
Property& Operator::AddGenericInput(const char* name, int32_t flags) {
    return AddInput(PropertyType::Generic, name, flags, std::make_unique<Generic>());
}

void Operator::AddChoices(std::initializer_list<const char*> texts) {
    if (inputs.empty()) ProgrammingError("choices declared before any input");
    for (const char* t : texts) inputs.back().choices.emplace_back(t);
}

// Example: with five inputs and n = 3, first is 2, so colour components 0, 1 and 2 map to inputs
// 2, 3 and 4.
void Operator::AddColorGroup(const char* name, int n) {
    if ((n != 3 && n != 4) || int(inputs.size()) < n) ProgrammingError("colour group over fewer inputs than it names");
    ColorGroup& group = colorGroups.emplace_back();
    group.name = name;
    const int32_t first = int32_t(inputs.size()) - n;
    for (int i = 0; i < n; ++i) group.componentToInput[i] = first + i;
}

Property& Operator::AddColorInput(const char* name, float r, float g, float b) {
    const float values[3] = {r, g, b};
    return AddColorComponents(name, values, 3);
}

Property& Operator::AddColorInput(const char* name, float r, float g, float b, float a) {
    const float values[4] = {r, g, b, a};
    return AddColorComponents(name, values, 4);
}

// The index is taken before appending, so the return is the ".R" component; "Tint" with four
// values declares Tint.R, Tint.G, Tint.B and Tint.A at indices first to first + 3.
Property& Operator::AddColorComponents(const char* name, const float* values, int n) {
    static constexpr const char* kSuffixes[4] = {".R", ".G", ".B", ".A"};
    const size_t first = inputs.size();
    for (int i = 0; i < n; ++i) AddFloatInput((std::string(name) + kSuffixes[i]).c_str(), values[i]);
    AddColorGroup(name, n);
    return inputs[first];
}

Property& Operator::AddOutput(PropertyType type, const char* name, std::unique_ptr<Function> function) {
    Property& p = outputs.emplace_back();
    p.type = type;
    p.output = true;
    p.name = name;
    p.owner = this;
    p.function = std::move(function);
    return p;
}

// Sources are added in input order with index -1, and that order is the position functions index
// through SourceList; an input declared after this call is a source of no output.
void Operator::FinishDeclaration() {
    for (Property& out : outputs)
        for (Property& in : inputs) out.AddSource(&in, -1);
}

void Operator::NumberOutputs() {
    for (size_t i = 0; i < outputs.size(); ++i) outputs[i].function->outputIndex = int32_t(i);
}

// Records missing either end are ignored. An input that allows several connections, or one not yet
// connected, gets the new source appended and the record stored.
void Operator::AddConnection(const Connection& record) {
    Property* target = record.targetProperty;
    if (!target || !record.sourceProperty) return;
    auto holds = [&](const Connection& c) { return c.targetProperty == target; };
    auto existing = std::find_if(connections.begin(), connections.end(), holds);
    if (target->HasFlag(PropertyFlags::MultipleConnections) || existing == connections.end()) {
        target->AddSource(record.sourceProperty, -1);
        connections.push_back(record);
        return;
    }
    // A single-connection input that is already connected: the new source replaces the old one.
    Connection old = *existing;
    // When the source operator is this operator, removing through it erases this operator's own
    // record and invalidates existing, so the record is looked up again before it is updated.
    if (old.sourceOperator) old.sourceOperator->RemoveConnection(old);
    auto still = std::find_if(connections.begin(), connections.end(), holds);
    if (still != connections.end()) {
        still->sourceOperator = record.sourceOperator;
        still->sourceProperty = record.sourceProperty;
        still->sourceId = record.sourceId;
        still->sourcePropertyName = record.sourcePropertyName;
    }
    // The input ends with exactly one source, the new one, whether or not a record survived to be
    // updated.
    target->ClearSources();
    target->AddSource(record.sourceProperty, -1);
}

// Only the first record with the same ends is removed, together with that source on the target
// input; a record that is not held changes nothing.
void Operator::RemoveConnection(const Connection& record) {
    auto match = std::find_if(connections.begin(), connections.end(),
                              [&](const Connection& c) { return c.SameEnds(record); });
    if (match == connections.end()) return;
    if (match->targetProperty) match->targetProperty->RemoveSource(match->sourceProperty);
    connections.erase(match);
}

void Operator::ResolveConnections(const std::vector<std::unique_ptr<Operator>>& graphOperators) {
    std::unordered_map<int32_t, Operator*> index;
    // emplace keeps a key that is already present, which is what makes the earliest operator win
    // for a repeated id.
    for (const auto& op : graphOperators) index.emplace(op->id, op.get());
    ResolveConnections(index);
}

void Operator::ResolveConnections(const std::unordered_map<int32_t, Operator*>& operatorsById) {
    auto byId = [&](int32_t wanted) -> Operator* {
        auto it = operatorsById.find(wanted);
        return it == operatorsById.end() ? nullptr : it->second;
    };
    std::vector<Connection> resolved;
    resolved.reserve(connections.size());
    // Each record is copied and resolved again from its ids and names, and only valid ones are
    // collected; connections is then replaced by them, so pointers left from an earlier resolve
    // never survive.
    for (Connection c : connections) {
        c.sourceOperator = byId(c.sourceId);
        c.targetOperator = byId(c.targetId);
        c.sourceProperty = c.sourceOperator ? c.sourceOperator->FindProperty(c.sourcePropertyName) : nullptr;
        c.targetProperty = c.targetOperator ? c.targetOperator->FindProperty(c.targetPropertyName) : nullptr;
        if (!c.sourceProperty || !c.targetProperty) {
            LogLine("Dropping connection %d.%s -> %d.%s: no such operator or property", c.sourceId,
                    c.sourcePropertyName.c_str(), c.targetId, c.targetPropertyName.c_str());
            continue;
        }
        // Links run from an output to an input; anything else would corrupt the declared sources
        // of an output, which functions index by position.
        if (!c.sourceOperator->IsOutput(c.sourceProperty) || c.targetOperator->IsOutput(c.targetProperty)) {
            LogLine("Dropping connection %d.%s -> %d.%s: not from an output to an input", c.sourceId,
                    c.sourcePropertyName.c_str(), c.targetId, c.targetPropertyName.c_str());
            continue;
        }
        // Passes the record's stored position within the target, which the sorts below then put in
        // order.
        c.targetProperty->AddSource(c.sourceProperty, c.sourceIndexInTarget);
        // The target may belong to an operator resolved earlier; keep its order right too.
        if (c.targetOperator != this) c.targetProperty->SortSources();
        resolved.push_back(c);
    }
    connections = std::move(resolved);
    for (Property& in : inputs) in.SortSources();
}

#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/ColorGroup.h"
#include "graph/Connection.h"
#include "graph/Property.h"
#include "graph/PropertyTypes.h"
#include "graph/RenderContext.h"

// A node of a graph. Subclasses declare their inputs and outputs in their constructor; the
// declaration order is the input index their functions use.
class Operator {
public:
    Operator() = default;
    virtual ~Operator();
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    // Deques keep property addresses stable while a constructor declares more of them.
    std::deque<Property> inputs;
    std::deque<Property> outputs;
    std::vector<ColorGroup> colorGroups;
    std::vector<Connection> connections;
    int32_t id = -1;
    uint32_t flags = 0;
    std::string typeName;
    std::string customName;
    float position[2] = {0.0f, 0.0f};
    OperatorCategory category = OperatorCategory::Render;
    uint8_t hidden = 0;
    uint8_t childrenHidden = 0;
    // Digest of the stored record the operator was read from (0 when made in memory): a reload
    // keeps the playing operator, with its device objects and history, while this stays the same.
    uint64_t recordDigest = 0;

    // Exact, case-sensitive; inputs first, then outputs.
    Property* FindProperty(std::string_view name);
    Property* FindInput(std::string_view name);
    Property* FindOutput(std::string_view name);
    bool IsOutput(const Property* property) const;

    // Links an output of one operator to an input at run time; called on the target operator and
    // on the source operator with the same record.
    void AddConnection(const Connection& record);
    void RemoveConnection(const Connection& record);

    // Resolves the stored connection records against the graph's operators. Records naming an
    // operator or property that does not exist are dropped. Then every input's sources are put
    // into ascending ordering index.
    void ResolveConnections(const std::vector<std::unique_ptr<Operator>>& graphOperators);
    // The same with the graph's operators indexed by id (first in list order per id).
    void ResolveConnections(const std::unordered_map<int32_t, Operator*>& operatorsById);

protected:
    Property& AddFloatInput(const char* name, float defaultValue, int32_t flags = 0);
    Property& AddImageInput(const char* name, int32_t flags = 0);
    Property& AddSceneInput(const char* name, int32_t flags = 0);
    Property& AddTextInput(const char* name, const char* defaultValue, int32_t flags = 0);
    Property& AddGenericInput(const char* name, int32_t flags = 0);
    // Appends display texts to the last declared input, in value order.
    void AddChoices(std::initializer_list<const char*> texts);
    // Groups the last n (3 or 4) inputs.
    void AddColorGroup(const char* name, int n);
    // Declares "<name>.R", "<name>.G", "<name>.B" (and "<name>.A") and groups them as the colour
    // "<name>"; returns the first component.
    Property& AddColorInput(const char* name, float r, float g, float b);
    Property& AddColorInput(const char* name, float r, float g, float b, float a);

    Property& AddOutput(PropertyType type, const char* name, std::unique_ptr<Function> function);
    // Makes every input a source of every output; called once after the last output.
    void FinishDeclaration();
    // Gives each output's function its position, for operators with several outputs.
    void NumberOutputs();

private:
    Property& AddColorComponents(const char* name, const float* values, int n);
    Property& AddInput(PropertyType type, const char* name, int32_t flags, std::unique_ptr<IValue> value);
};

// Reads a float input: evaluates it and takes the result register.
inline float EvaluateFloat(Property& input, float time, RenderContext& ctx) {
    input.Evaluate(time, ctx);
    return ctx.resultRegister;
}
// Boolean properties are floats read as true above the threshold.
inline bool AsBool(float value, float threshold = 0.5f) { return value > threshold; }
// Truncation toward zero; NaN and values outside the 32-bit range give INT32_MIN, as the
// hardware conversion does, instead of undefined behaviour.
inline int32_t TruncateToInt32(float value) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return int32_t(value);
}
// Integer properties are floats truncated toward zero.
inline int32_t AsInt(float value) { return TruncateToInt32(value); }

/*
 * Converts a production between its readable JSON source and a Project, in both directions.
 * Reading runs ReadProject, then ReadGraph, then each operator's fields and values, and ReadClip
 * for each clip. Each failing part throws a SourceError carrying its Place, and Problems::Collect
 * turns that into one line so reading goes on with the next part. ReadGraph creates every operator
 * before reading fields and connections, and it resolves connections and rejects cycles only when
 * the graph read without errors. Printing mirrors this, storing only values that differ from a
 * fresh operator, and Format lays the result out, keeping short parts on one line.
 */
#include "document/ProductionSource.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "base/ClosestName.h"
#include "document/CurveFunction.h"
#include "document/GraphCycles.h"
#include "document/Project.h"
#include "graph/OperatorCatalog.h"
#include "graph/OperatorRegistry.h"
#include "graph/Value.h"

using Json = nlohmann::ordered_json;

namespace {

// Indexed by a key's shape number: ReadShape maps these names to 0 to 3, and CurveToJson maps 0 to
// 3 back, writing any other number as it is.
const char* const kShapeNames[] = {"linear", "bezier", "hermite", "step"};

// Thrown only through Place::Fail, and Collect catches this type alone, so exceptions from the
// JSON library pass on up to BuildProjectFromSource.
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where in the source an error lies: "file: graph 3 "intro": operator 7 (Sin)".
struct Place {
    std::string text;
    // Returns a new place and leaves the receiver unchanged, so one graph's Place can prefix each
    // of its operators.
    Place Then(const std::string& more) const { return {text + ": " + more}; }
    // Never returns, so callers such as ReadFloat and ReadInt can end a value-returning function
    // with it.
    [[noreturn]] void Fail(const std::string& message) const { throw SourceError(text + ": " + message); }
};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Empty when ClosestName finds nothing, so the message then ends without a hint.
std::string DidYouMean(const std::string& name, const std::vector<std::string>& candidates) {
    const std::string guess = ClosestName(name, candidates);
    return guess.empty() ? "" : "; did you mean " + Quoted(guess) + "?";
}

// Every problem of a source, so that one build reports them all. Each part that fails (an
// operator, a property, a connection, a clip) adds its error and the reading goes on with the next.
struct Problems {
    std::vector<std::string> lines;

    // Only a SourceError is absorbed. A part stops at its first error, so each part adds one line,
    // although a Collect nested inside read may already have added its own lines.
    template <typename Read>
    void Collect(Read&& read) {
        try {
            read();
        } catch (const SourceError& e) {
            lines.emplace_back(e.what());
        }
    }
};

// A non-object fails before any key is checked, and the first key not in allowed fails, so one
// object reports at most one unknown key; the hint is drawn from the allowed keys.
void CheckKeys(const Json& object, std::initializer_list<const char*> allowed, const Place& at) {
    if (!object.is_object()) at.Fail("expected an object");
    for (const auto& item : object.items()) {
        bool known = false;
        for (const char* key : allowed) known = known || item.key() == key;
        if (!known) at.Fail("unknown key " + Quoted(item.key()) + DidYouMean(item.key(), {allowed.begin(), allowed.end()}));
    }
}

// Numbers are narrowed from double to float. The strings "nan", "inf" and "-inf" are the forms
// FloatToJson writes for values JSON cannot hold, so printed sources read back; any other string
// or type fails.
float ReadFloat(const Json& value, const Place& at, const std::string& what) {
    if (value.is_number()) return float(value.get<double>());
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        if (s == "nan") return std::numeric_limits<float>::quiet_NaN();
        if (s == "inf") return std::numeric_limits<float>::infinity();
        if (s == "-inf") return -std::numeric_limits<float>::infinity();
    }
    at.Fail(what + " must be a number");
}

// Only JSON integers within int32 range pass: 2.0 is parsed as a floating number and fails, and so
// does 3000000000.
int32_t ReadInt(const Json& value, const Place& at, const std::string& what) {
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        if (v >= INT32_MIN && v <= INT32_MAX) return int32_t(v);
    }
    at.Fail(what + " must be a 32-bit integer");
}

std::string ReadString(const Json& value, const Place& at, const std::string& what) {
    if (!value.is_string()) at.Fail(what + " must be a string");
    return value.get<std::string>();
}

// An absent key gives the fallback without error, while a present key must have the right type;
// the same holds for IntField and StringField.
float FloatField(const Json& object, const char* key, const Place& at, float fallback = 0.0f) {
    return object.contains(key) ? ReadFloat(object[key], at, Quoted(key)) : fallback;
}
int32_t IntField(const Json& object, const char* key, const Place& at, int32_t fallback = 0) {
    return object.contains(key) ? ReadInt(object[key], at, Quoted(key)) : fallback;
}
std::string StringField(const Json& object, const char* key, const Place& at) {
    return object.contains(key) ? ReadString(object[key], at, Quoted(key)) : std::string();
}

// Leaves out untouched when the key is absent, so callers keep their defaults; otherwise exactly
// two numbers are required.
void ReadPair(const Json& object, const char* key, float* out, const Place& at) {
    if (!object.contains(key)) return;
    const Json& pair = object[key];
    if (!pair.is_array() || pair.size() != 2) at.Fail(Quoted(key) + " must be [x, y]");
    out[0] = ReadFloat(pair[0], at, Quoted(key));
    out[1] = ReadFloat(pair[1], at, Quoted(key));
}

// Accepts a name or any 32-bit integer, so shapes beyond the four named ones survive a round trip
// through CurveToJson.
int32_t ReadShape(const Json& value, const Place& at) {
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        for (int32_t i = 0; i < 4; ++i)
            if (s == kShapeNames[i]) return i;
        at.Fail("unknown shape " + Quoted(s) + " (linear, bezier, hermite, step or a number)");
    }
    return ReadInt(value, at, "\"shape\"");
}

// Swaps the property's plain value function for a CurveFunction that takes over its current value,
// and only then reads "value", the modes and the keys. As a result, the curve keeps the property's
// value unless "value" overrides it.
void ReadCurve(const Json& source, Property& property, const Place& at) {
    CheckKeys(source, {"value", "before", "after", "keys"}, at);
    auto* plain = dynamic_cast<ValueFunction*>(property.function.get());
    if (!plain || property.function->GetValue()->valueType != PropertyType::Float)
        at.Fail("only float properties can be animated");
    auto curve = std::make_unique<CurveFunction>(plain->TakeValue());
    property.curve = curve.get();
    property.function = std::move(curve);
    CurveFunction& c = *property.curve;
    if (source.contains("value")) static_cast<Float*>(c.GetValue())->value = ReadFloat(source["value"], at, "\"value\"");
    c.before = IntField(source, "before", at, CurveMode::Hold);
    c.after = IntField(source, "after", at, CurveMode::Hold);
    if (!source.contains("keys")) return;
    if (!source["keys"].is_array()) at.Fail("\"keys\" must be an array");
    for (const Json& k : source["keys"]) {
        // The index is the count of keys accepted so far; a failing key throws before it is
        // pushed, so this count is also its position in the array.
        const Place keyAt = at.Then("key " + std::to_string(c.keys.size()));
        CheckKeys(k, {"time", "value", "shape", "cp1", "cp2"}, keyAt);
        CurveKey key;
        key.time = FloatField(k, "time", keyAt);
        key.value = FloatField(k, "value", keyAt);
        if (k.contains("shape")) key.shape = ReadShape(k["shape"], keyAt);
        ReadPair(k, "cp1", key.cp1, keyAt);
        ReadPair(k, "cp2", key.cp2, keyAt);
        // Equal times are allowed. With times 0, 2, 1, the third key fails as key 2.
        if (!c.keys.empty() && key.time < c.keys.back().time) keyAt.Fail("keys must be in ascending time");
        c.keys.push_back(key);
    }
}

// An object means a curve, and anything else means a plain value of the property's own type; only
// float and text values can be set from source.
void ReadValue(const Json& source, Property& property, const Place& at) {
    IValue* value = property.function ? property.function->GetValue() : nullptr;
    if (!value || (value->valueType != PropertyType::Float && value->valueType != PropertyType::Text))
        at.Fail("property " + Quoted(property.name) + " holds no value");
    if (source.is_object()) {
        ReadCurve(source, property, at);
        return;
    }
    if (value->valueType == PropertyType::Text)
        static_cast<Text*>(value)->value = ReadString(source, at, "property " + Quoted(property.name));
    else
        static_cast<Float*>(value)->value = ReadFloat(source, at, "property " + Quoted(property.name));
}

// Name, position and flags fail the whole operator at the first bad one. Each entry of "values" is
// collected on its own, so several bad values each get a line.
void ReadOperatorFields(const Json& source, Operator& op, const Place& at, Problems& problems) {
    op.customName = StringField(source, "name", at);
    ReadPair(source, "pos", op.position, at);
    op.hidden = uint8_t(IntField(source, "hidden", at));
    op.childrenHidden = uint8_t(IntField(source, "childrenHidden", at));
    if (!source.contains("values")) return;
    const Json& values = source["values"];
    if (!values.is_object()) at.Fail("\"values\" must be an object");
    for (const auto& item : values.items()) {
        problems.Collect([&] {
            // FindProperty may return an output as well, but the suggestion offers only input
            // names.
            Property* property = op.FindProperty(item.key());
            if (!property) {
                std::vector<std::string> names;
                for (const Property& input : op.inputs) names.push_back(input.name);
                at.Fail("unknown property " + Quoted(item.key()) + DidYouMean(item.key(), names));
            }
            ReadValue(item.value(), *property, at);
        });
    }
}

// "operator 8 "spin" (Rotate)": the author's id and name; the position in the array only when
// the operator has no id of its own.
Place OperatorPlace(const Place& graphAt, const Json& source, const std::string& id, const std::string& type) {
    std::string text = "operator " + id;
    if (source.is_object() && source.contains("name") && source["name"].is_string())
        text += " " + Quoted(source["name"].get<std::string>());
    if (!type.empty()) text += " (" + type + ")";
    return graphAt.Then(text);
}

// Lists the catalog names the registry can actually create, so a suggestion never names a type
// that would fail again. It creates one operator per catalog entry and runs only when a type is
// unknown.
std::vector<std::string> RegisteredTypeNames() {
    std::vector<std::string> names;
    for (const OperatorTypeInfo& info : OperatorCatalog())
        if (OperatorRegistry::Create(info.name)) names.emplace_back(info.name);
    return names;
}

// Reads in three passes: create every operator and claim its id, read the fields of each created
// operator, then record connections by id and name. A missing or malformed graph id fails the
// whole graph, since every later message is placed by it.
void ReadGraph(const Json& source, Graph& graph, const Place& fileAt, Problems& problems) {
    const Place anyAt = fileAt.Then("graph");
    CheckKeys(source, {"id", "name", "operators", "connections"}, anyAt);
    if (!source.contains("id")) anyAt.Fail("missing \"id\"");
    graph.id = ReadInt(source["id"], anyAt, "\"id\"");
    graph.name = StringField(source, "name", anyAt);
    const Place at = fileAt.Then("graph " + std::to_string(graph.id) + " " + Quoted(graph.name));

    // Operators first, so that connections can name any of them.
    std::set<int32_t> ids = {0, 1};
    // ids starts with the terminals' default ids 0 and 1 so that no other operator may take them;
    // a terminal listed in the source frees its default before claiming its own id.
    bool terminalSeen[2] = {false, false};
    std::vector<std::pair<const Json*, Operator*>> created;
    const Json empty = Json::array();
    const Json& operators = source.contains("operators") ? source["operators"] : empty;
    if (!operators.is_array()) at.Fail("\"operators\" must be an array");
    // Lets the check after the connections consider only this graph's problems.
    const size_t problemsBefore = problems.lines.size();
    std::set<int32_t> unreadIds;  // operators that could not be created: their connections say nothing more
    for (size_t index = 0; index < operators.size(); ++index) {
        const Json& o = operators[index];
        const bool typed = o.is_object() && o.contains("type") && o["type"].is_string();
        const bool hasId = o.is_object() && o.contains("id") && o["id"].is_number_integer();
        // Built outside Collect so the place of a failing operator still names it; the fourth
        // entry without an id reads "#3 (no id)".
        const std::string id = hasId ? std::to_string(o["id"].get<int64_t>()) : "#" + std::to_string(index) + " (no id)";
        const Place opAt = OperatorPlace(at, o, id, typed ? o["type"].get<std::string>() : "");
        problems.Collect([&] {
            // The id is marked unread first and cleared only once creation succeeds, so
            // connections to a failed operator are skipped instead of each reporting a missing
            // operator.
            if (hasId) unreadIds.insert(int32_t(o["id"].get<int64_t>()));
            CheckKeys(o, {"id", "type", "name", "pos", "hidden", "childrenHidden", "values"}, opAt);
            const std::string type = StringField(o, "type", opAt);
            Operator* op = nullptr;
            if (type == FinalOutput::kTypeName || type == FinalInput::kTypeName) {
                const int which = type == FinalOutput::kTypeName ? 0 : 1;
                if (terminalSeen[which]) opAt.Fail("a graph has one " + Quoted(type) + " terminal");
                terminalSeen[which] = true;
                // Reuses the terminal the graph already holds rather than appending a new one.
                op = graph.operators[size_t(which)].get();
                ids.erase(op->id);
            } else {
                // AppendNew gives a provisional id from nextId, and an explicit "id" then replaces
                // it.
                op = graph.AppendNew(type);
                if (!op) opAt.Fail("unknown operator type " + Quoted(type) + DidYouMean(type, RegisteredTypeNames()));
            }
            if (o.contains("id")) op->id = ReadInt(o["id"], opAt, "\"id\"");
            // A second claim on an id fails here, including an operator taking 0 or 1 while that
            // terminal keeps its default. Such an operator is not added to created, so its fields
            // are never read.
            if (!ids.insert(op->id).second) opAt.Fail("operator id " + std::to_string(op->id) + " is used twice");
            unreadIds.erase(op->id);
            created.emplace_back(&o, op);
        });
    }
    // Second pass: opAt is rebuilt from the id actually assigned and the type name the operator
    // was created with.
    for (auto& [o, op] : created) {
        const Place opAt = OperatorPlace(at, *o, std::to_string(op->id), op->typeName);
        problems.Collect([&] { ReadOperatorFields(*o, *op, opAt, problems); });
    }

    const Json& connections = source.contains("connections") ? source["connections"] : empty;
    if (!connections.is_array()) at.Fail("\"connections\" must be an array");
    for (const Json& c : connections) problems.Collect([&] {
        CheckKeys(c, {"source", "output", "target", "input", "order"}, at.Then("connection"));
        Connection record;
        record.sourceId = IntField(c, "source", at.Then("connection"));
        record.targetId = IntField(c, "target", at.Then("connection"));
        record.sourcePropertyName = StringField(c, "output", at.Then("connection"));
        record.targetPropertyName = StringField(c, "input", at.Then("connection"));
        // An absent "order" gives -1.
        record.sourceIndexInTarget = IntField(c, "order", at.Then("connection"), -1);
        const Place linkAt = at.Then("connection " + std::to_string(record.sourceId) + "." + record.sourcePropertyName +
                                     " -> " + std::to_string(record.targetId) + "." + record.targetPropertyName);
        // Returns silently because the operator's own error already explains the problem.
        if (unreadIds.count(record.sourceId) || unreadIds.count(record.targetId)) return;
        Operator* from = graph.FindOperator(record.sourceId);
        Operator* to = graph.FindOperator(record.targetId);
        if (!from) linkAt.Fail("no operator " + std::to_string(record.sourceId));
        if (!to) linkAt.Fail("no operator " + std::to_string(record.targetId));
        Property* output = from->FindOutput(record.sourcePropertyName);
        // A name that is both an output and an input of the source operator is refused as a
        // source.
        if (!output || from->FindInput(record.sourcePropertyName))
            linkAt.Fail("operator " + std::to_string(from->id) + " (" + from->typeName + ") has no output " +
                        Quoted(record.sourcePropertyName));
        Property* input = to->FindInput(record.targetPropertyName);
        if (!input)
            linkAt.Fail("operator " + std::to_string(to->id) + " (" + to->typeName + ") has no input " +
                        Quoted(record.targetPropertyName));
        // Refused because ResolveAll discards the curve of any connected input when a project
        // loads.
        if (input->curve) linkAt.Fail("input " + Quoted(input->name) + " is animated and cannot also be connected");
        // Only ids and names are stored at this point; resolution below turns them into pointers.
        to->connections.push_back(record);
    });
    // Resolving and the cycle check would only repeat what is already wrong.
    if (problems.lines.size() != problemsBefore) return;

    // Built from the final ids. A change in an operator's connection count after
    // ResolveConnections is taken as a failed resolution.
    std::unordered_map<int32_t, Operator*> byId;
    for (const auto& op : graph.operators) byId.emplace(op->id, op.get());
    for (const auto& op : graph.operators) {
        const size_t before = op->connections.size();
        op->ResolveConnections(byId);
        if (op->connections.size() != before) at.Fail("a connection did not resolve");
    }
    // BreakConnectionCycles removes the cyclic connections it finds, so a source with any cycle is
    // rejected rather than loaded with connections dropped.
    if (BreakConnectionCycles(graph) > 0) at.Fail("connections form a cycle");
    // Starting at 1 keeps nextId at 2 or more, past the terminals; ids 0, 1, 5 and 9 give nextId
    // 10.
    int32_t largest = 1;
    for (const auto& op : graph.operators) largest = std::max(largest, op->id);
    graph.nextId = largest + 1;
}

// Every field is optional and falls back to zero or empty; the graph id is not checked against the
// graphs here.
void ReadClip(const Json& source, Clip& clip, const Place& at) {
    CheckKeys(source, {"name", "graph", "start", "end", "timeType", "offsetGlobal", "offsetSpan", "upstreamLinkType"}, at);
    clip.name = StringField(source, "name", at);
    clip.graphId = IntField(source, "graph", at);
    clip.start = FloatField(source, "start", at);
    clip.end = FloatField(source, "end", at);
    clip.timeType = IntField(source, "timeType", at);
    clip.offsetGlobal = FloatField(source, "offsetGlobal", at);
    clip.offsetSpan = FloatField(source, "offsetSpan", at);
    clip.upstreamLinkType = IntField(source, "upstreamLinkType", at);
}

// Unlinks before clearing, so no link still refers to operators of graphs about to be destroyed.
// The fixed tracks stay, but their clips go.
void ReadProject(const Json& source, Project& project, const Place& at, Problems& problems) {
    CheckKeys(source, {"music", "graphs", "tracks"}, at);
    project.Unlink();
    project.graphs.clear();
    for (Track& t : project.tracks) t.clips.clear();
    project.musicPath = StringField(source, "music", at);
    if (source.contains("graphs")) {
        if (!source["graphs"].is_array()) at.Fail("\"graphs\" must be an array");
        std::set<int32_t> graphIds;
        for (const Json& g : source["graphs"]) {
            // Appended before reading, so a graph that fails still takes a slot; any failure
            // clears the whole project later anyway.
            project.graphs.push_back(std::make_unique<Graph>());
            problems.Collect([&] {
                ReadGraph(g, *project.graphs.back(), at, problems);
                // Reached whenever ReadGraph returns, which it also does after collecting problems
                // inside the graph; a graph that threw is not compared.
                if (!graphIds.insert(project.graphs.back()->id).second)
                    at.Fail("graph id " + std::to_string(project.graphs.back()->id) + " is used twice");
            });
        }
    }
    if (!source.contains("tracks")) return;
    const Json& tracks = source["tracks"];
    // Bounding the count keeps project.tracks[t] in range below.
    if (!tracks.is_array() || tracks.size() > size_t(Project::kTrackCount))
        at.Fail("\"tracks\" must be an array of at most 16 tracks");
    for (size_t t = 0; t < tracks.size(); ++t) {
        const Place trackAt = at.Then("track " + std::to_string(t));
        if (!tracks[t].is_array()) trackAt.Fail("a track is an array of clips");
        for (size_t k = 0; k < tracks[t].size(); ++k) {
            // A clip that fails to read is still kept, so clip indices stay aligned with the
            // source.
            auto clip = std::make_unique<Clip>();
            problems.Collect([&] { ReadClip(tracks[t][k], *clip, trackAt.Then("clip " + std::to_string(k))); });
            project.tracks[t].clips.push_back(std::move(clip));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Printing

Json PairToJson(const float* v) { return Json::array({FloatToJson(v[0]), FloatToJson(v[1])}); }

// Compares bits, so -0 differs from 0 and a NaN matches a NaN with the same bits, which == would
// not report.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Writes value, modes and keys in full; a shape is written as a name when it is one of the four
// named ones, and as its number otherwise.
Json CurveToJson(const CurveFunction& curve) {
    Json c = Json::object();
    c["value"] = FloatToJson(static_cast<const Float*>(const_cast<CurveFunction&>(curve).GetValue())->value);
    c["before"] = curve.before;
    c["after"] = curve.after;
    Json keys = Json::array();
    for (const CurveKey& k : curve.keys) {
        Json key = Json::object();
        key["time"] = FloatToJson(k.time);
        key["value"] = FloatToJson(k.value);
        if (k.shape >= 0 && k.shape < 4)
            key["shape"] = kShapeNames[k.shape];
        else
            key["shape"] = k.shape;
        // A control point is written when a coordinate is nonzero or negative zero, so (0, 0) is
        // left out while (-0, 0) is kept; an omitted pair is not read back, so the key keeps
        // CurveKey's own initial values.
        if (k.cp1[0] != 0.0f || k.cp1[1] != 0.0f || std::signbit(k.cp1[0]) || std::signbit(k.cp1[1]))
            key["cp1"] = PairToJson(k.cp1);
        if (k.cp2[0] != 0.0f || k.cp2[1] != 0.0f || std::signbit(k.cp2[0]) || std::signbit(k.cp2[1]))
            key["cp2"] = PairToJson(k.cp2);
        keys.push_back(std::move(key));
    }
    c["keys"] = std::move(keys);
    return c;
}

// Values that differ from a freshly created operator's; connected floats are not stored.
Json ValuesToJson(Operator& op) {
    Json values = Json::object();
    // Supplies the defaults. When the type cannot be created, there are no defaults and every
    // value is written.
    std::unique_ptr<Operator> fresh = OperatorRegistry::Create(op.typeName);
    auto add = [&](Property& p, Property* defaults) {
        // Skips a name already written and any property that FindProperty would not return for its
        // name, since such a property could not be set from source either.
        if (values.contains(p.name) || op.FindProperty(p.name) != &p) return;  // shadowed names are unreachable
        if (p.curve) {
            values[p.name] = CurveToJson(*p.curve);
            return;
        }
        IValue* v = p.function ? p.function->GetValue() : nullptr;
        IValue* d = defaults && defaults->function ? defaults->function->GetValue() : nullptr;
        if (!v) return;
        if (v->valueType == PropertyType::Float) {
            // Connected floats are skipped, since the connection decides their value.
            if (!p.sources.empty()) return;
            const float value = static_cast<Float*>(v)->value;
            if (d && d->valueType == PropertyType::Float && SameBits(static_cast<Float*>(d)->value, value)) return;
            values[p.name] = FloatToJson(value);
        } else if (v->valueType == PropertyType::Text) {
            const std::string& text = static_cast<Text*>(v)->value;
            if (d && d->valueType == PropertyType::Text && static_cast<Text*>(d)->value == text) return;
            values[p.name] = text;
        }
    };
    // Defaults are paired by index with the fresh operator's properties; a property past the fresh
    // operator's count has no default and is always written.
    for (size_t i = 0; i < op.inputs.size(); ++i) add(op.inputs[i], fresh && i < fresh->inputs.size() ? &fresh->inputs[i] : nullptr);
    for (size_t i = 0; i < op.outputs.size(); ++i)
        add(op.outputs[i], fresh && i < fresh->outputs.size() ? &fresh->outputs[i] : nullptr);
    return values;
}

Json OperatorToJson(Operator& op) {
    Json o = Json::object();
    o["id"] = op.id;
    o["type"] = op.typeName;
    if (!op.customName.empty()) o["name"] = op.customName;
    if (op.position[0] != 0.0f || op.position[1] != 0.0f) o["pos"] = PairToJson(op.position);
    if (op.hidden) o["hidden"] = op.hidden;
    if (op.childrenHidden) o["childrenHidden"] = op.childrenHidden;
    Json values = ValuesToJson(op);
    if (!values.empty()) o["values"] = std::move(values);
    return o;
}

// A terminal still carrying its own index as id, with no name, at the origin and not hidden, is
// left out by GraphToJson. Reading then keeps the terminal that a new Graph already holds.
bool IsDefaultTerminal(const Operator& op, int32_t id) {
    return op.id == id && op.customName.empty() && op.position[0] == 0.0f && op.position[1] == 0.0f && !op.hidden &&
           !op.childrenHidden;
}

Json GraphToJson(const Graph& graph) {
    Json g = Json::object();
    g["id"] = graph.id;
    g["name"] = graph.name;
    Json operators = Json::array();
    for (size_t i = 0; i < graph.operators.size(); ++i) {
        Operator& op = *graph.operators[i];
        if (i < 2 && IsDefaultTerminal(op, int32_t(i))) continue;
        operators.push_back(OperatorToJson(op));
    }
    g["operators"] = std::move(operators);
    Json connections = Json::array();
    // A connection with the same ends as one already printed is skipped, so each link appears once
    // even if several operators' lists hold it.
    std::vector<const Connection*> seen;
    for (const auto& op : graph.operators) {
        for (const Connection& c : op->connections) {
            // Unresolved connections have no property pointers and are not printed.
            if (!c.sourceProperty || !c.targetProperty) continue;
            bool duplicate = false;
            for (const Connection* s : seen) duplicate = duplicate || s->SameEnds(c);
            if (duplicate) continue;
            seen.push_back(&c);
            Json j = Json::object();
            j["source"] = c.sourceOperator->id;
            j["output"] = c.sourceProperty->name;
            j["target"] = c.targetOperator->id;
            j["input"] = c.targetProperty->name;
            const auto& sources = c.targetProperty->sources;
            // Written only for inputs with several sources, as the source's position in the
            // input's list: 1 for the second of three.
            if (sources.size() > 1)
                j["order"] = int32_t(std::find(sources.begin(), sources.end(), c.sourceProperty) - sources.begin());
            connections.push_back(std::move(j));
        }
    }
    g["connections"] = std::move(connections);
    return g;
}

}  // namespace

namespace {

// Dumps each value compactly first. A scalar, an empty value, or a value whose text fits in 100
// columns counting the indent is used as it stands; otherwise the members go one per line, two
// spaces deeper, each formatted the same way. A two-number array at indent 4 stays "[1,2]".
void Format(const Json& json, int indent, std::string& out) {
    const std::string compact = json.dump();
    if (!json.is_structured() || json.empty() || compact.size() + size_t(indent) <= 100) {
        out += compact;
        return;
    }
    const std::string inner(size_t(indent + 2), ' ');
    out += json.is_object() ? "{\n" : "[\n";
    bool first = true;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out += inner;
        // Keys are dumped through Json, so their quotes and escapes match dump's.
        if (json.is_object()) out += Json(it.key()).dump() + ": ";
        Format(*it, indent + 2, out);
    }
    out += "\n" + std::string(size_t(indent), ' ') + (json.is_object() ? "}" : "]");
}

}  // namespace

std::string FormatSource(const Json& json) {
    std::string out;
    Format(json, 0, out);
    return out;
}

// to_chars on a float gives the shortest digits that read back to that float, so 0.1f gives "0.1".
// strtod turns that into the double nearest 0.1, which prints as 0.1, whereas double(0.1f) itself
// would print as 0.10000000149011612.
Json FloatToJson(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    *result.ptr = '\0';
    return std::strtod(buffer, nullptr);
}

// A parse error stops at once with a single line, while reading errors are gathered. A JSON
// library exception escaping ReadProject adds one more line. On any problem, graphs and clips are
// cleared so that no partial build remains.
bool BuildProjectFromSource(const std::string& text, const std::string& fileName, Project& project, std::string& error) {
    Json source;
    try {
        source = Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        error = fileName + ": not valid JSON: " + e.what();
        return false;
    }
    Problems problems;
    try {
        problems.Collect([&] { ReadProject(source, project, Place{fileName}, problems); });
    } catch (const nlohmann::json::exception& e) {
        problems.lines.push_back(fileName + ": " + e.what());
    }
    if (problems.lines.empty()) return true;
    error.clear();
    for (const std::string& line : problems.lines) error += (error.empty() ? "" : "\n") + line;
    project.graphs.clear();
    for (Track& t : project.tracks) t.clips.clear();
    return false;
}

// Every track is written, empty ones as empty arrays, so track indices survive; clip fields are
// always written in full, unlike operator fields.
Json ProjectToSource(const Project& project) {
    Json p = Json::object();
    p["music"] = project.musicPath;
    Json graphs = Json::array();
    for (const auto& g : project.graphs) graphs.push_back(GraphToJson(*g));
    p["graphs"] = std::move(graphs);
    Json tracks = Json::array();
    for (const Track& t : project.tracks) {
        Json clips = Json::array();
        for (const auto& c : t.clips) {
            Json clip = Json::object();
            clip["name"] = c->name;
            clip["graph"] = c->graphId;
            clip["start"] = FloatToJson(c->start);
            clip["end"] = FloatToJson(c->end);
            clip["timeType"] = c->timeType;
            clip["offsetGlobal"] = FloatToJson(c->offsetGlobal);
            clip["offsetSpan"] = FloatToJson(c->offsetSpan);
            clip["upstreamLinkType"] = c->upstreamLinkType;
            clips.push_back(std::move(clip));
        }
        tracks.push_back(std::move(clips));
    }
    p["tracks"] = std::move(tracks);
    return p;
}

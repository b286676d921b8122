/*
 * Holds the graph and project model: graphs of operators, tracks of clips, the archive exchange
 * that loads and stores them, and a process-wide current-project pointer. Loading a graph resets
 * it to its two terminals, creates one operator per archived node, then reads each operator's
 * fields, properties and connections. ResolveAll then turns ids into pointers, drops curves on
 * connected inputs, breaks cycles, limits pull depth and sets nextId. Writing runs the same
 * Exchange methods with a writing cursor, so field names stay in step between the two directions.
 */
#include "document/Project.h"

#include <algorithm>
#include <ctime>
#include <random>

#include "document/ArchiveCursor.h"
#include "document/CurveFunction.h"
#include "document/GraphCycles.h"
#include "graph/OperatorRegistry.h"
#include "graph/ValueFunction.h"

namespace {

// Cleared by the destructor of the project it points to, so it is not left pointing at that
// destroyed project.
Project* g_currentProject = nullptr;

// Properties without a value get no archive node. The running child index in ExchangeOperator
// counts only properties that have one, so reading and writing must skip the same ones.
bool HasValue(const Property& p) { return p.function && p.function->GetValue(); }

}  // namespace

Project* CurrentProject() { return g_currentProject; }
void SetCurrentProject(Project* project) { g_currentProject = project; }

// ---------------------------------------------------------------------------------------------
// Graph

Graph::Graph() { ResetToTerminals(); }

// Operators 0 and 1 are FinalOutput and FinalInput with ids 0 and 1, which ReadGraph and
// GraphToJson index directly.
void Graph::ResetToTerminals() {
    operators.clear();
    operators.push_back(std::make_unique<FinalOutput>());
    operators.push_back(std::make_unique<FinalInput>());
    operators[0]->id = 0;
    operators[1]->id = 1;
    nextId = 2;
}

Operator* Graph::FindOperator(int32_t operatorId) const {
    for (const auto& op : operators)
        if (op->id == operatorId) return op.get();
    return nullptr;
}

// Overwrites any id the operator had with nextId and advances it, so callers needing a particular
// id set it afterwards.
Operator& Graph::Append(std::unique_ptr<Operator> op) {
    op->id = nextId++;
    operators.push_back(std::move(op));
    return *operators.back();
}

Operator* Graph::AppendNew(const std::string& typeName) {
    std::unique_ptr<Operator> op = OperatorRegistry::Create(typeName);
    if (!op) return nullptr;
    op->typeName = typeName;
    return &Append(std::move(op));
}

void Graph::Exchange(const ArchiveCursor& cursor) {
    cursor.ExchangeInt32("id", id);
    cursor.ExchangeString("name", name);
    if (!cursor.IsWriting()) {
        ResetToTerminals();
        // Each operator reads the node it was created from. Nodes 0 and 1 belong to the
        // terminals when they carry the terminals' type names.
        std::vector<int32_t> nodeOf = {-1, -1};
        const int32_t count = cursor.CountIndexed("operator");
        for (int32_t k = 0; k < count; ++k) {
            std::string type;
            cursor.Child("operator", k).ExchangeString("type", type);
            // Only nodes 0 and 1 can be terminals. A node whose type cannot be created yields no
            // operator, so later operators shift down, but each still reads its own node.
            if (k < 2 && type == (k == 0 ? FinalOutput::kTypeName : FinalInput::kTypeName)) {
                nodeOf[size_t(k)] = k;
                continue;
            }
            if (AppendNew(type)) nodeOf.push_back(k);
        }
        for (size_t i = 0; i < operators.size(); ++i) {
            if (nodeOf[i] < 0) continue;
            const ArchiveCursor record = cursor.Child("operator", nodeOf[i]);
            ExchangeOperator(*operators[i], record);
            if (record.Node()) operators[i]->recordDigest = DigestSubtree(*record.Node());
        }
        ResolveAll();
        return;
    }
    // The input terminal is reset to the origin before writing, so it is stored at (0, 0).
    Input().position[0] = Input().position[1] = 0.0f;
    for (size_t k = 0; k < operators.size(); ++k) ExchangeOperator(*operators[k], cursor.Child("operator", int32_t(k)));
}

void Graph::ResolveAll() {
    std::unordered_map<int32_t, Operator*> byId;
    byId.reserve(operators.size());
    for (const auto& op : operators) byId.emplace(op->id, op.get());
    for (const auto& op : operators) op->ResolveConnections(byId);
    // A connected input follows its connection; an animation stored with it is not used.
    for (const auto& op : operators) {
        for (Property& in : op->inputs) {
            if (!in.curve || in.sources.empty()) continue;
            // The curve gives back the value it wraps, so the input keeps the curve's current
            // value as a plain one.
            std::unique_ptr<IValue> value = in.curve->TakeValue();
            in.curve = nullptr;
            in.function = std::make_unique<ValueFunction>(std::move(value));
        }
    }
    // Cycles are broken before the depth limit, which expects an acyclic graph.
    BreakConnectionCycles(*this);
    LimitPullDepth(*this);
    int32_t largest = -1;
    for (const auto& op : operators) largest = std::max(largest, op->id);
    // Starting at -1 lets ids 0, 1 and 7 give nextId 8; at INT32_MAX nextId stays there instead of
    // wrapping.
    nextId = largest == INT32_MAX ? largest : largest + 1;
}

void Graph::ExchangeOperator(Operator& op, const ArchiveCursor& cursor) {
    cursor.ExchangeInt32("id", op.id);
    // The type an operator was created as is what it is; the stored name only identifies it.
    std::string type = op.typeName;
    cursor.ExchangeString("type", type);
    cursor.ExchangeVec2("pos", op.position);
    cursor.ExchangeUInt8("hidden", op.hidden);
    cursor.ExchangeUInt8("childrenHidden", op.childrenHidden);
    cursor.ExchangeString("customName", op.customName);
    // Advances only for properties with a value, matching the indices assigned when writing.
    int32_t j = 0;
    for (Property& p : op.inputs)
        if (HasValue(p)) ExchangeProperty(p, cursor.Child("input", j++));
    j = 0;
    for (Property& p : op.outputs)
        if (HasValue(p)) ExchangeProperty(p, cursor.Child("output", j++));

    if (cursor.IsWriting()) {
        for (size_t c = 0; c < op.connections.size(); ++c)
            ExchangeConnection(op.connections[c], cursor.Child("connection", int32_t(c)));
        return;
    }
    // Reading replaces the connections; an operator whose archive has no connection 0 is left with
    // none.
    op.connections.clear();
    if (!cursor.Find("connection", 0)) return;
    op.connections.resize(size_t(cursor.CountIndexed("connection")));
    for (size_t c = 0; c < op.connections.size(); ++c)
        ExchangeConnection(op.connections[c], cursor.Child("connection", int32_t(c)));
}

// When reading, a "track" child marks an animated value: a plain float that is neither connected
// nor animated becomes a curve before the function reads itself, so the curve reads that track.
// When writing, a connected float is set to 0 in memory and in the archive.
void Graph::ExchangeProperty(Property& property, const ArchiveCursor& cursor) {
    IValue* value = property.function->GetValue();
    if (!cursor.IsWriting()) {
        auto* plain = dynamic_cast<ValueFunction*>(property.function.get());
        // Only float values are animated.
        if (cursor.Find("track", 0) && property.sources.empty() && !property.curve && plain &&
            value->valueType == PropertyType::Float) {
            auto curve = std::make_unique<CurveFunction>(plain->TakeValue());
            property.curve = curve.get();
            property.function = std::move(curve);
        }
    } else if (!property.sources.empty() && value->valueType == PropertyType::Float) {
        static_cast<Float*>(value)->value = 0.0f;
    }
    property.function->Exchange(property.name.c_str(), cursor);
}

// When writing, refreshes the stored ids, names and source index from the live pointers so the
// archive matches the current ids; a source missing from the target's list is stored as -1.
void Graph::ExchangeConnection(Connection& c, const ArchiveCursor& cursor) {
    if (cursor.IsWriting()) {
        if (c.sourceOperator) c.sourceId = c.sourceOperator->id;
        if (c.targetOperator) c.targetId = c.targetOperator->id;
        if (c.sourceProperty) c.sourcePropertyName = c.sourceProperty->name;
        if (c.targetProperty) c.targetPropertyName = c.targetProperty->name;
        if (c.targetProperty) {
            const auto& sources = c.targetProperty->sources;
            auto it = std::find(sources.begin(), sources.end(), c.sourceProperty);
            c.sourceIndexInTarget = it == sources.end() ? -1 : int32_t(it - sources.begin());
        }
    }
    cursor.ExchangeInt32("source", c.sourceId);
    cursor.ExchangeString("sourceProp", c.sourcePropertyName);
    cursor.ExchangeInt32("target", c.targetId);
    cursor.ExchangeString("targetProp", c.targetPropertyName);
    cursor.ExchangeInt32("sourceIndexInTarget", c.sourceIndexInTarget);
}

// ---------------------------------------------------------------------------------------------
// Project

Project::~Project() {
    if (g_currentProject == this) g_currentProject = nullptr;
    Unlink();
}

// Adds a random offset from 0 to 254 to the current time folded to 32 bits, wrapping in unsigned
// arithmetic before conversion; nothing here compares the result with existing graph ids.
int32_t Project::NewGraphId() {
    static std::minstd_rand generator(std::random_device{}());
    const uint64_t now = uint64_t(std::time(nullptr));
    const uint32_t folded = uint32_t(now) ^ uint32_t(now >> 32);
    return int32_t(uint32_t(generator() % 255u) + folded);
}

// Leaves one graph named default and, on track 0, one clip from 0 to 60 that refers to it by the
// new graph's id.
void Project::Initialise() {
    Unlink();
    graphs.clear();
    for (Track& track : tracks) track.clips.clear();
    auto graph = std::make_unique<Graph>();
    graph->name = "default";
    graph->id = NewGraphId();
    auto clip = std::make_unique<Clip>();
    clip->name = "main";
    clip->start = 0.0f;
    clip->end = 60.0f;
    clip->graphId = graph->id;
    clip->upstreamLinkType = 2;
    clip->timeType = 0;
    tracks[0].clips.push_back(std::move(clip));
    graphs.push_back(std::move(graph));
}

// Unlinks first, since the graphs may be replaced. On read, each graph gets a provisional id
// before Graph::Exchange exchanges its archived one, and all kTrackCount tracks are exchanged
// whether or not they hold clips.
void Project::Exchange(const ArchiveCursor& cursor) {
    Unlink();
    if (!cursor.IsWriting()) {
        graphs.clear();
        for (Track& track : tracks) track.clips.clear();
        const int32_t count = cursor.CountIndexed("graph");
        for (int32_t g = 0; g < count; ++g) {
            graphs.push_back(std::make_unique<Graph>());
            graphs.back()->id = NewGraphId();
        }
    }
    for (size_t g = 0; g < graphs.size(); ++g) graphs[g]->Exchange(cursor.Child("graph", int32_t(g)));
    for (int t = 0; t < kTrackCount; ++t) tracks[size_t(t)].Exchange(cursor.Child("track", t));
    cursor.ExchangeString("MusicPath", musicPath);
}

Graph* Project::FindGraph(int32_t graphId) const {
    for (const auto& g : graphs)
        if (g->id == graphId) return g.get();
    return nullptr;
}

// Removes each link from both its target and its source operator, then forgets the links; it runs
// before graphs are cleared, re-read or destroyed.
void Project::Unlink() {
    for (const Connection& link : links) {
        if (link.targetOperator) link.targetOperator->RemoveConnection(link);
        if (link.sourceOperator) link.sourceOperator->RemoveConnection(link);
    }
    links.clear();
}

int32_t Project::OperatorCount() const {
    int32_t count = 0;
    for (const auto& g : graphs) count += int32_t(g->operators.size());
    return count;
}

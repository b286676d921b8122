/*
 * Checks that Project::Exchange rebuilds graphs, operators, connections, animation curves, clips
 * and the music path from an archive. It also checks that writing a loaded project again gives the
 * same bytes. The helpers write nodes in the layout the project writer uses. Op fills an operator
 * node with its registered defaults before setting type and id, and Connect adds one connection
 * record under a target operator. Load always turns the hand-built tree into bytes and reads them
 * back before exchanging, so every case also goes through the binary reader. Pull evaluates one
 * output in a fresh RenderContext and returns the result register.
 */
#include <gtest/gtest.h>

#include "document/ArchiveCursor.h"
#include "document/CurveFunction.h"
#include "document/Project.h"
#include "document/PropertyArchive.h"
#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "graph/ValueFunction.h"

namespace {

void SetInt(const ArchiveCursor& c, const char* name, int32_t v) { c.ExchangeInt32(name, v); }
// ExchangeFloat takes a pointer, so the by-value parameter is the storage it writes from; the
// caller's value is left untouched.
void SetFloat(const ArchiveCursor& c, const char* name, float v) { c.ExchangeFloat(name, &v); }
void SetString(const ArchiveCursor& c, const char* name, std::string v) { c.ExchangeString(name, v); }

// An operator node as the writer stores it, with every value at its default.
ArchiveCursor Op(const ArchiveCursor& graph, int k, const char* type, int32_t id) {
    // Nodes are keyed by name plus index, so k sets the operator's slot. The tests then expect
    // operators in that slot order, with slots 0 and 1 holding the terminals.
    ArchiveCursor op = graph.Child("operator", k);
    // A type the registry does not know gives nothing here, so such a node carries only its type
    // and id fields.
    if (auto created = OperatorRegistry::Create(type)) {
        created->typeName = type;
        // Exchanging a freshly created operator in write mode stores every property at its
        // default, so later calls can overwrite single inputs through Child("input", i).
        Graph::ExchangeOperator(*created, op);
    }
    // Type and id are written after the defaults, so a repeated key replaces whatever the exchange
    // stored under that name.
    SetString(op, "type", type);
    SetInt(op, "id", id);
    return op;
}

void Connect(const ArchiveCursor& op, int c, int32_t source, const char* sourceProp, int32_t target,
             const char* targetProp, int32_t index) {
    // Connection records sit under the operator passed in, at slot c. sourceIndexInTarget sets
    // where the source goes on the target input, and the tests pass -1 where the order does not
    // matter.
    ArchiveCursor n = op.Child("connection", c);
    SetInt(n, "source", source);
    SetString(n, "sourceProp", sourceProp);
    SetInt(n, "target", target);
    SetString(n, "targetProp", targetProp);
    SetInt(n, "sourceIndexInTarget", index);
}

// Loads through the binary form, as the player does.
void Load(Project& project, PropertyArchive& archive) {
    // Writing bytes first means the binary reader feeds the loader, not the in-memory tree. A
    // failed read records a fatal failure with LastError and returns before Exchange runs.
    auto bytes = archive.WriteToBytes();
    PropertyArchive read;
    ASSERT_TRUE(read.Read(bytes.data(), bytes.size())) << read.LastError();
    // The read-mode cursor makes Exchange replace the project's contents, as the empty-archive
    // case shows.
    project.Exchange(ArchiveCursor(&read.Root(), false));
}

float Pull(Operator& op, float t = 0.0f, size_t output = 0) {
    // A new context per call means no register or state carries over from an earlier pull.
    RenderContext ctx;
    op.outputs[output].Evaluate(t, ctx);
    return ctx.resultRegister;
}

}  // namespace

// Initialise builds one graph named "default" with Output as id 0, Input as id 1 and nextId 2,
// plus a "main" clip on track 0 ending at 60. Loading an archive afterwards replaces this rather
// than merging with it.
TEST(ProjectLoader, FreshProjectThenEmptyArchive) {
    Project project;
    project.Initialise();
    ASSERT_EQ(project.graphs.size(), 1u);
    const Graph& g = *project.graphs[0];
    EXPECT_EQ(g.name, "default");
    ASSERT_EQ(g.operators.size(), 2u);
    EXPECT_EQ(g.Output().id, 0);
    EXPECT_EQ(g.Input().id, 1);
    EXPECT_EQ(g.Output().typeName, "Output");
    EXPECT_EQ(g.Input().typeName, "Input");
    EXPECT_EQ(g.nextId, 2);
    ASSERT_EQ(project.tracks[0].clips.size(), 1u);
    const Clip& main = *project.tracks[0].clips[0];
    EXPECT_EQ(main.name, "main");
    EXPECT_EQ(main.end, 60.0f);
    EXPECT_EQ(main.graphId, g.id);
    EXPECT_EQ(main.upstreamLinkType, 2);

    // An archive with no nodes at all still clears the graphs, every track's clips and the music
    // path.
    PropertyArchive empty;
    Load(project, empty);
    EXPECT_TRUE(project.graphs.empty());
    for (const Track& t : project.tracks) EXPECT_TRUE(t.clips.empty());
    EXPECT_TRUE(project.musicPath.empty());
}

// Stored ids are kept instead of being renumbered, and nextId becomes one past the largest id
// read: 42 + 1 = 43.
TEST(ProjectLoader, TerminalsAndOperatorsTakeStoredIds) {
    PropertyArchive archive;
    ArchiveCursor root(&archive.Root(), true);
    ArchiveCursor graph = root.Child("graph", 0);
    SetInt(graph, "id", 77);
    SetString(graph, "name", "intro");
    Op(graph, 0, "Output", 10);
    Op(graph, 1, "Input", 11);
    ArchiveCursor sin = Op(graph, 2, "Sin", 42);
    SetString(sin, "customName", "wobble");
    // 1.5707964 is pi/2 as a float, so with its other inputs at their defaults the Sin pulls
    // exactly 1 at t = 0.
    SetFloat(sin.Child("input", 0), "Value", 1.5707964f);
    SetString(root, "MusicPath", "music.ogg");

    Project project;
    project.Initialise();
    Load(project, archive);
    ASSERT_EQ(project.graphs.size(), 1u);
    const Graph& g = *project.graphs[0];
    EXPECT_EQ(g.id, 77);
    EXPECT_EQ(g.name, "intro");
    ASSERT_EQ(g.operators.size(), 3u);
    EXPECT_EQ(g.operators[0]->id, 10);
    EXPECT_EQ(g.operators[1]->id, 11);
    EXPECT_EQ(g.operators[2]->id, 42);
    EXPECT_EQ(g.operators[2]->typeName, "Sin");
    EXPECT_EQ(g.operators[2]->customName, "wobble");
    EXPECT_EQ(g.nextId, 43);
    EXPECT_EQ(Pull(*g.operators[2]), 1.0f);
    EXPECT_EQ(project.musicPath, "music.ogg");
    // FindGraph looks graphs up by their stored id, here 77.
    EXPECT_EQ(project.FindGraph(77), &g);
}

// Only known types at valid places are created. The graph ends with Output, Input and the Sin with
// id 6. nextId is 7 because the skipped ids 5, 7 and 8 are not counted.
TEST(ProjectLoader, UnknownTypesCreateNothingAndDoNotShiftLaterOperators) {
    PropertyArchive archive;
    // The graph node is created through ArchiveNode::Child with the create flag, and no graph id
    // is written.
    ArchiveCursor graph(archive.Root().Child("graph", 0, true), true);
    Op(graph, 0, "Output", 0);
    Op(graph, 1, "Input", 1);
    ArchiveCursor unknown = Op(graph, 2, "NotAnOperator", 5);
    SetFloat(unknown.Child("input", 0), "Value", 99.0f);
    ArchiveCursor sin = Op(graph, 3, "Sin", 6);
    SetFloat(sin.Child("input", 0), "Value", 1.5707964f);
    // Offset 2 plus sin(pi/2) = 1 gives the 3 pulled below. This shows the values reached the Sin
    // and were not shifted onto it from the unknown node before it.
    SetFloat(sin.Child("input", 4), "Offset", 2.0f);
    Op(graph, 4, "sin", 7);  // names are case-sensitive
    // A terminal type name away from the first two nodes creates nothing either.
    Op(graph, 5, "Output", 8);

    Project project;
    Load(project, archive);
    const Graph& g = *project.graphs[0];
    ASSERT_EQ(g.operators.size(), 3u);
    EXPECT_EQ(g.operators[2]->id, 6);
    EXPECT_EQ(g.operators[2]->typeName, "Sin");
    EXPECT_EQ(Pull(*g.operators[2]), 3.0f);
    EXPECT_EQ(g.nextId, 7);
}

// Connections are applied in stored order, with sourceIndexInTarget placing each source. Indices 1
// then 0 leave Value 1's sources as [operator 2, operator 3]. The five faulty records are dropped,
// leaving two connections on the Add.
TEST(ProjectLoader, ConnectionsResolveInStoredOrderAndBadOnesAreDropped) {
    PropertyArchive archive;
    ArchiveCursor graph(archive.Root().Child("graph", 0, true), true);
    Op(graph, 0, "Output", 0);
    Op(graph, 1, "Input", 1);
    ArchiveCursor a = Op(graph, 2, "Sin", 2);
    SetFloat(a.Child("input", 4), "Offset", 1.0f);
    ArchiveCursor b = Op(graph, 3, "Sin", 3);
    SetFloat(b.Child("input", 4), "Offset", 2.0f);
    ArchiveCursor add = Op(graph, 4, "Add", 4);
    // Stored in file order with indices 1 then 0.
    Connect(add, 0, 3, "FloatOut", 4, "Value 1", 1);
    Connect(add, 1, 2, "FloatOut", 4, "Value 1", 0);
    Connect(add, 2, 9, "FloatOut", 4, "Value 2", -1);         // no operator 9
    Connect(add, 3, 2, "FloatOt", 4, "Value 2", -1);          // no such output
    Connect(add, 4, 2, "FloatOut", 4, "Value 3", -1);         // no such input
    Connect(add, 5, 2, "Offset", 4, "Value 2", -1);           // from an input
    Connect(add, 6, 2, "FloatOut", 3, "FloatOut", -1);        // into an output

    Project project;
    Load(project, archive);
    Graph& g = *project.graphs[0];
    Operator& sum = *g.operators[4];
    EXPECT_EQ(sum.connections.size(), 2u);
    const Property& value1 = sum.inputs[0];
    ASSERT_EQ(value1.sources.size(), 2u);
    EXPECT_EQ(value1.sources[0], &g.operators[2]->outputs[0]);
    EXPECT_EQ(value1.sources[1], &g.operators[3]->outputs[0]);
    EXPECT_TRUE(sum.inputs[1].sources.empty());
    EXPECT_EQ(g.operators[3]->outputs[0].sources.size(), 5u);
    // A float input evaluates its first source only.
    EXPECT_EQ(Pull(sum), 1.0f);
}

// An input with a track node gets a CurveFunction in place of its constant. If a connection
// targets that input, the constant is kept and the track is ignored.
TEST(ProjectLoader, TracksBecomeCurvesUnlessTheInputIsConnected) {
    PropertyArchive archive;
    ArchiveCursor graph(archive.Root().Child("graph", 0, true), true);
    Op(graph, 0, "Output", 0);
    Op(graph, 1, "Input", 1);
    ArchiveCursor add = Op(graph, 2, "Add", 2);
    // "Value 1": animated from 0 to 10 over two seconds.
    ArchiveCursor v1 = add.Child("input", 0);
    SetFloat(v1, "Value 1", 3.0f);
    ArchiveCursor track = v1.Child("track", 0);
    SetInt(track, "before", 1);
    SetInt(track, "after", 2);
    // Key 0 never gets a value field, so its value reads back as 0; key 1 is at time 2 with value
    // 10.
    SetFloat(track.Child("key", 0), "time", 0.0f);
    SetFloat(track.Child("key", 1), "time", 2.0f);
    SetFloat(track.Child("key", 1), "value", 10.0f);
    // "Value 2": animated as well, but connected, so its constant is kept.
    ArchiveCursor v2 = add.Child("input", 1);
    SetFloat(v2, "Value 2", 4.0f);
    SetFloat(v2.Child("track", 0).Child("key", 0), "value", 50.0f);
    ArchiveCursor time = Op(graph, 3, "Time", 3);
    // Time (id 3) feeds Value 2. Being connected, Value 2 keeps its constant 4 rather than the
    // keyed 50, and it adds the current time to the curve.
    Connect(time, 0, 3, "FloatOut", 2, "Value 2", 0);

    Project project;
    Load(project, archive);
    Operator& sum = *project.graphs[0]->operators[2];
    ASSERT_NE(sum.inputs[0].curve, nullptr);
    EXPECT_EQ(sum.inputs[0].curve, dynamic_cast<CurveFunction*>(sum.inputs[0].function.get()));
    EXPECT_EQ(sum.inputs[0].curve->after, 2);
    EXPECT_EQ(sum.inputs[1].curve, nullptr);
    EXPECT_EQ(dynamic_cast<CurveFunction*>(sum.inputs[1].function.get()), nullptr);
    // 4 is the constant written before the track, not the key's 50.
    EXPECT_EQ(static_cast<Float*>(sum.inputs[1].function->GetValue())->value, 4.0f);
    // Curve at 1 s (5) plus the connected time (1 s).
    EXPECT_EQ(Pull(sum, 1.0f), 6.0f);
    EXPECT_EQ(Pull(sum, 3.0f), 8.0f);  // repeats after the last key: 5 + 3
}

// A project built in memory is written, loaded and checked field by field, then written again and
// compared byte for byte.
TEST(ProjectLoader, WriteModeRoundTripsTheWholeProject) {
    Project source;
    source.Initialise();
    Graph& g = *source.graphs[0];
    g.id = 1234;
    g.name = "scene";
    Operator& sin = *g.AppendNew("Sin");
    sin.customName = "wave";
    sin.position[0] = 3.5f;
    sin.hidden = 1;
    // inputs[1] of Sin holds a ValueFunction, and its Float value is changed in place.
    static_cast<Float*>(sin.inputs[1].function->GetValue())->value = 2.0f;
    {
        // TakeValue moves the plain value out to seed the curve. The raw pointer goes into curve
        // before the unique_ptr is moved, because after the move the local is empty, and curve and
        // function must name the same object.
        auto curve = std::make_unique<CurveFunction>(static_cast<ValueFunction&>(*sin.inputs[4].function).TakeValue());
        // The checks below read shape, cp1 and cp2 back from these two keys.
        curve->keys = {CurveKey{0, 1, 0, {0, 0}, {0.5f, 0}}, CurveKey{4, 5, 1, {-1, 2}, {0, 0}}};
        curve->after = 3;
        sin.inputs[4].curve = curve.get();
        sin.inputs[4].function = std::move(curve);
    }
    Operator& mul = *g.AppendNew("Mul");
    Connection c;
    c.sourceOperator = &sin;
    c.sourceProperty = &sin.outputs[0];
    c.targetOperator = &mul;
    c.targetProperty = &mul.inputs[0];
    // The connection is added on its target operator, which is where Connect places connection
    // records in the archive.
    mul.AddConnection(c);
    Connection toOutput;
    toOutput.sourceOperator = &mul;
    toOutput.sourceProperty = &mul.outputs[0];
    toOutput.targetOperator = &g.Output();
    toOutput.targetProperty = &g.Output().inputs[0];
    g.Output().AddConnection(toOutput);
    source.musicPath = "data/music.ogg";
    // The aggregate's fields are positional. The checks below read back timeType 1, offsetGlobal
    // -5, offsetSpan 2, graph 1234 and name "late".
    source.tracks[3].clips.push_back(std::make_unique<Clip>(Clip{1, 2, 1234, 0, 1, -5, 2, "late"}));

    PropertyArchive archive;
    source.Exchange(ArchiveCursor(&archive.Root(), true));
    Project loaded;
    Load(loaded, archive);

    ASSERT_EQ(loaded.graphs.size(), 1u);
    Graph& l = *loaded.graphs[0];
    EXPECT_EQ(l.id, 1234);
    EXPECT_EQ(l.name, "scene");
    ASSERT_EQ(l.operators.size(), 4u);
    Operator& lsin = *l.operators[2];
    EXPECT_EQ(lsin.id, sin.id);
    EXPECT_EQ(lsin.customName, "wave");
    EXPECT_EQ(lsin.position[0], 3.5f);
    EXPECT_EQ(lsin.hidden, 1);
    ASSERT_NE(lsin.inputs[4].curve, nullptr);
    EXPECT_EQ(lsin.inputs[4].curve->after, 3);
    ASSERT_EQ(lsin.inputs[4].curve->keys.size(), 2u);
    EXPECT_EQ(lsin.inputs[4].curve->keys[1].shape, 1);
    EXPECT_EQ(lsin.inputs[4].curve->keys[1].cp1[1], 2.0f);
    EXPECT_EQ(lsin.inputs[4].curve->keys[0].cp2[0], 0.5f);
    Operator& lmul = *l.operators[3];
    ASSERT_EQ(lmul.inputs[0].sources.size(), 1u);
    EXPECT_EQ(lmul.inputs[0].sources[0], &lsin.outputs[0]);
    // The connected input was stored as 0.
    EXPECT_EQ(static_cast<Float*>(lmul.inputs[0].function->GetValue())->value, 0.0f);
    ASSERT_EQ(l.Output().inputs[0].sources.size(), 1u);
    // The four operators hold ids 0 to 3, so one past the largest is 4.
    EXPECT_EQ(l.nextId, 4);
    EXPECT_EQ(loaded.musicPath, "data/music.ogg");
    ASSERT_EQ(loaded.tracks[3].clips.size(), 1u);
    const Clip& late = *loaded.tracks[3].clips[0];
    EXPECT_EQ(late.name, "late");
    EXPECT_EQ(late.timeType, 1);
    EXPECT_EQ(late.offsetGlobal, -5.0f);
    EXPECT_EQ(late.offsetSpan, 2.0f);
    EXPECT_EQ(late.graphId, 1234);
    // The "main" clip that Initialise put on track 0 survives beside the new clip on track 3.
    EXPECT_TRUE(loaded.tracks[0].clips.size() == 1u && loaded.tracks[0].clips[0]->name == "main");

    // Writing the loaded project again gives the same bytes.
    PropertyArchive again;
    loaded.Exchange(ArchiveCursor(&again.Root(), true));
    // Identical bytes show that nothing was lost or reordered on the way through the loader.
    EXPECT_EQ(again.WriteToBytes(), archive.WriteToBytes());
}

// Loading cuts the links that close a cycle: a and b feed each other, and c feeds itself. Time
// into a and a into c's Amplitude stay. All cycles together produce one message.
TEST(ProjectLoader, CyclesAreCutWithOneMessageAndEvaluationEnds) {
    PropertyArchive archive;
    ArchiveCursor graph(archive.Root().Child("graph", 0, true), true);
    SetInt(graph, "id", 5);
    Op(graph, 0, "Output", 0);
    Op(graph, 1, "Input", 1);
    ArchiveCursor a = Op(graph, 2, "Add", 2);
    ArchiveCursor b = Op(graph, 3, "Var", 3);
    ArchiveCursor c = Op(graph, 4, "Sin", 4);
    Op(graph, 5, "Time", 5);
    Connect(a, 0, 3, "FloatOut", 2, "Value 1", -1);  // a <- b
    Connect(b, 0, 2, "FloatOut", 3, "Value", -1);    // b <- a: cycle
    Connect(c, 0, 4, "FloatOut", 4, "Value", -1);    // c <- c: cycle of one
    Connect(a, 1, 5, "FloatOut", 2, "Value 2", -1);  // a <- time: kept
    Connect(c, 1, 2, "FloatOut", 4, "Amplitude", -1);  // c <- a: kept, leads into nothing cyclic

    Project project;
    // The loader's messages go to standard error, so it is captured to inspect the cycle report.
    testing::internal::CaptureStderr();
    Load(project, archive);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("form a cycle"), std::string::npos) << log;
    // First and last matches coincide only when the phrase appears exactly once.
    EXPECT_EQ(log.find("form a cycle"), log.rfind("form a cycle"));

    Graph& g = *project.graphs[0];
    Operator& add = *g.operators[2];
    EXPECT_TRUE(add.inputs[0].sources.empty());
    EXPECT_EQ(add.inputs[1].sources.size(), 1u);
    EXPECT_TRUE(g.operators[3]->inputs[0].sources.empty());
    EXPECT_TRUE(g.operators[4]->inputs[0].sources.empty());
    EXPECT_EQ(g.operators[4]->inputs[1].sources.size(), 1u);
    // Value 1 has lost its source and reads its stored default 0, so add gives 0 + time 2 = 2.
    EXPECT_EQ(Pull(add, 2.0f), 2.0f);
    // c's Value input has lost its self link, and the result is 0 even though Amplitude is still
    // fed by a.
    EXPECT_EQ(Pull(*g.operators[4], 2.0f), 0.0f);
}

TEST(ProjectLoader, DamagedStructureLoadsWithDefaults) {
    PropertyArchive archive;
    ArchiveCursor root(&archive.Root(), true);
    // Graph 1 missing (indices 0 and 2): only graph 0 counts. A bare operator node where the
    // input terminal belongs, a connection list with a gap, a clip without fields.
    ArchiveCursor graph = root.Child("graph", 0);
    SetString(graph.Child("operator", 0), "type", "Output");
    // This node exists only to show that a later index after a gap is not loaded.
    root.Child("graph", 2);
    ArchiveCursor op = graph.Child("operator", 1);
    SetString(op, "type", "Mul");
    SetInt(op, "id", 1);
    op.Child("connection", 1);
    root.Child("track", 0).Child("trackSpan", 0);
    root.Child("track", 20).Child("trackSpan", 0);

    Project project;
    Load(project, archive);
    ASSERT_EQ(project.graphs.size(), 1u);
    const Graph& g = *project.graphs[0];
    // Three operators come back: Output, an Input with id 1 and the Mul in third place, even
    // though the Mul node sat where the Input terminal belongs.
    ASSERT_EQ(g.operators.size(), 3u);
    EXPECT_EQ(g.Input().id, 1);
    EXPECT_EQ(g.operators[2]->typeName, "Mul");
    // The connection slot 0 is absent, so the record at slot 1 is never reached.
    EXPECT_TRUE(g.operators[2]->connections.empty());
    EXPECT_EQ(Pull(*g.operators[2]), 0.0f);  // missing values read as 0
    ASSERT_EQ(project.tracks[0].clips.size(), 1u);
    // With all its fields read as 0, the clip is not active at time 0.
    EXPECT_FALSE(project.tracks[0].clips[0]->IsActive(0.0f));
}

TEST(ProjectLoader, OverlyDeepChainsAreCutSoPullsCannotExhaustTheStack) {
    // 20,000 pass-through operators in a chain: 40,000 properties deep.
    constexpr int kChain = 20000;
    Project source;
    source.Initialise();
    Graph& g = *source.graphs[0];
    Operator* previous = g.AppendNew("Time");
    for (int i = 0; i < kChain; ++i) {
        Operator* var = g.AppendNew("Var");
        Connection c;
        c.sourceOperator = previous;
        c.sourceProperty = &previous->outputs[0];
        c.targetOperator = var;
        c.targetProperty = &var->inputs[0];
        var->AddConnection(c);
        previous = var;
    }
    PropertyArchive archive;
    source.Exchange(ArchiveCursor(&archive.Root(), true));
    Project loaded;
    testing::internal::CaptureStderr();
    Load(loaded, archive);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("deeper than 30000"), std::string::npos) << log;
    Graph& l = *loaded.graphs[0];
    // kChain + 3 counts the Output and Input terminals, the Time operator and the chain.
    ASSERT_EQ(l.operators.size(), size_t(kChain + 3));
    // The far end still evaluates; the cut input yields its stored value.
    EXPECT_EQ(Pull(*l.operators.back(), 5.0f), 0.0f);
    // The near end still pulls time through the chain.
    EXPECT_EQ(Pull(*l.operators[1000], 5.0f), 5.0f);
}

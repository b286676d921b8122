/*
 * Checks how operator outputs are evaluated over time. ProbeOp records every time its output is
 * pulled at, so each test wires probes behind built-in operators and reads back the times they
 * saw. Link writes both halves of a connection, the operator's Connection record and the target
 * property's source list. Beyond the pulls, the tests cover chain steps run in stage order and a
 * warm-up pass over whole projects.
 */
#include <gtest/gtest.h>

#include <bit>

#include "document/Project.h"
#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "graph/Value.h"
#include "graph/WarmUp.h"

namespace {

// Records the times its output is evaluated at.
class ProbeOp : public Operator {
public:
    struct Record : Function {
        std::vector<float>* times;
        void Evaluate(float t, const SourceList&, RenderContext& ctx) override {
            times->push_back(t);
            // Leaving t in the result register lets a test see whether anything was pulled at all.
            ctx.resultRegister = t;
        }
    };
    std::vector<float> times;
    explicit ProbeOp(PropertyType type = PropertyType::Image) {
        auto f = std::make_unique<Record>();
        f->times = &times;
        AddOutput(type, "Out", std::move(f));
        FinishDeclaration();
    }
};

// Evaluation follows the property's sorted source list, so sorting after each added source keeps
// the order by index. An index of -1 is the default.
void Link(Operator& source, Property& sourceProperty, Operator& target, Property& targetProperty, int index = -1) {
    Connection c;
    c.sourceOperator = &source;
    c.sourceProperty = &sourceProperty;
    c.targetOperator = &target;
    c.targetProperty = &targetProperty;
    c.sourceIndexInTarget = index;
    target.AddConnection(c);
    targetProperty.AddSource(&sourceProperty, index);
    targetProperty.SortSources();
}

// Assumes the named input exists and holds a Float value, and writes into it directly.
void Set(Operator& op, const char* input, float value) {
    static_cast<Float*>(op.FindInput(input)->function->GetValue())->value = value;
}

// One static context is reused by every warm-up call in this file.
RenderContext& CurrentRenderContextForTest() {
    static RenderContext ctx;
    return ctx;
}

ProbeOp& AddProbe(Graph& g, PropertyType type = PropertyType::Image) {
    return static_cast<ProbeOp&>(g.Append(std::make_unique<ProbeOp>(type)));
}

}  // namespace

TEST(Evaluation, TimeOffsetShiftsItsImageInput) {
    Graph g;
    Operator& offset = *g.AppendNew("TimeOffset");
    ProbeOp& probe = AddProbe(g);
    Link(probe, probe.outputs[0], offset, *offset.FindInput("InImage"));
    Set(offset, "Offset", 2.5f);
    RenderContext ctx;
    offset.outputs[0].Evaluate(10.0f, ctx);
    // The probe sees 10 + 2.5 = 12.5, so the offset is added to the time passed downstream.
    EXPECT_EQ(probe.times, std::vector<float>{12.5f});
}

TEST(Evaluation, EvalWindowIsInclusive) {
    Graph g;
    Operator& eval = *g.AppendNew("Eval");
    ProbeOp& probe = AddProbe(g, PropertyType::Scene);
    Link(probe, probe.outputs[0], eval, *eval.FindInput("SCeneIn"));
    RenderContext ctx;
    for (float t : {-0.001f, 0.0f, 1000.0f, 1000.001f}) eval.outputs[0].Evaluate(t, ctx);
    // With the default window, -0.001 and 1000.001 fall outside while both bounds 0 and 1000 pass.
    EXPECT_EQ(probe.times, (std::vector<float>{0.0f, 1000.0f}));
    probe.times.clear();
    Set(eval, "Start", 5.0f);
    Set(eval, "End", 8.0f);
    for (float t : {4.999f, 5.0f, 6.0f, 8.0f, 8.001f}) eval.outputs[0].Evaluate(t, ctx);
    EXPECT_EQ(probe.times, (std::vector<float>{5.0f, 6.0f, 8.0f}));
}

TEST(Evaluation, OutputTerminalPullsOnlyItsFirstConnectionAndInputKeepsTime) {
    Graph g;
    RenderContext ctx;
    ctx.resultRegister = 42.0f;
    g.Output().outputs[0].Evaluate(3.0f, ctx);
    EXPECT_EQ(ctx.resultRegister, 42.0f);  // unconnected: nothing happens

    ProbeOp& a = AddProbe(g);
    ProbeOp& b = AddProbe(g);
    Link(b, b.outputs[0], g.Output(), g.Output().inputs[0], 1);
    // a is added with index 0 and only as a property source, with no Connection record. After
    // sorting it comes before b (index 1), and only a is pulled.
    g.Output().inputs[0].AddSource(&a.outputs[0], 0);
    g.Output().inputs[0].SortSources();
    g.Output().outputs[0].Evaluate(3.0f, ctx);
    EXPECT_EQ(a.times, std::vector<float>{3.0f});
    EXPECT_TRUE(b.times.empty());

    // Through the input terminal, another graph is evaluated at the same time.
    Graph other;
    ProbeOp& upstream = AddProbe(other);
    Link(upstream, upstream.outputs[0], other.Output(), other.Output().inputs[0]);
    Link(other.Output(), other.Output().outputs[0], g.Input(), g.Input().inputs[0]);
    // The input terminal passes the time through unchanged, so the other graph's probe sees 7.
    g.Input().outputs[0].Evaluate(7.0f, ctx);
    EXPECT_EQ(upstream.times, std::vector<float>{7.0f});
}

TEST(Evaluation, GraphOperatorSelectsByRawIdBits) {
    Project project;
    project.Initialise();
    Graph& host = *project.graphs[0];
    auto nested = std::make_unique<Graph>();
    // This id holds the bit pattern of 3.0f, while the next graph's id is the integer 3.
    nested->id = std::bit_cast<int32_t>(3.0f);
    ProbeOp& probe = AddProbe(*nested);
    Link(probe, probe.outputs[0], nested->Output(), nested->Output().inputs[0]);
    auto numeric = std::make_unique<Graph>();
    numeric->id = 3;
    ProbeOp& numericProbe = AddProbe(*numeric);
    Link(numericProbe, numericProbe.outputs[0], numeric->Output(), numeric->Output().inputs[0]);
    project.graphs.push_back(std::move(nested));
    project.graphs.push_back(std::move(numeric));
    SetCurrentProject(&project);

    Operator& graphOp = *host.AppendNew("Graph");
    EXPECT_EQ(graphOp.inputs[0].flags, PropertyFlags::Choice);
    const auto choices = graphOp.inputs[0].enumProvider->GetChoices();
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].text, "default");
    EXPECT_EQ(choices[2].value, 3);

    RenderContext ctx;
    graphOp.outputs[0].Evaluate(1.0f, ctx);  // default -1: nothing
    EXPECT_TRUE(probe.times.empty());
    EXPECT_TRUE(numericProbe.times.empty());
    // Setting the float 3.0 selects the graph whose id has 3.0f's bits, not the one with id 3. The
    // offset of 0.5 then gives 1.0 + 0.5 = 1.5.
    Set(graphOp, "Graph ID", 3.0f);
    Set(graphOp, "Time Offset", 0.5f);
    graphOp.outputs[0].Evaluate(1.0f, ctx);
    EXPECT_EQ(probe.times, std::vector<float>{1.5f});
    EXPECT_TRUE(numericProbe.times.empty());
    // No graph has this bit pattern as its id, so the probe's count stays at 1.
    Set(graphOp, "Graph ID", std::bit_cast<float>(int32_t(12345)));
    graphOp.outputs[0].Evaluate(1.0f, ctx);  // no such graph
    EXPECT_EQ(probe.times.size(), 1u);
    SetCurrentProject(nullptr);
}

TEST(Evaluation, GraphThatReachesItselfStopsWithOneMessage) {
    Project project;
    project.Initialise();
    Graph& g = *project.graphs[0];
    // Giving the graph the bits of 1.0f makes a Graph ID of 1.0 name this same graph.
    g.id = std::bit_cast<int32_t>(1.0f);
    Operator& self = *g.AppendNew("Graph");
    Set(self, "Graph ID", 1.0f);
    ProbeOp& probe = AddProbe(g);
    Link(self, self.outputs[0], g.Output(), g.Output().inputs[0]);
    // The probe is a later source, so the output terminal's single pull goes to the
    // self-referencing Graph operator.
    g.Output().inputs[0].AddSource(&probe.outputs[0], 5);
    SetCurrentProject(&project);
    RenderContext ctx;
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame) g.Output().outputs[0].Evaluate(2.0f, ctx);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("reaches itself"), std::string::npos);
    // Across three frames, find equal to rfind means the message was printed exactly once.
    EXPECT_EQ(log.find("reaches itself"), log.rfind("reaches itself"));
    SetCurrentProject(nullptr);
}

namespace {
std::vector<int> g_chainOrder;
// Records 1 when called with resetPools set and -1 otherwise, so each test can tell which flag it
// got.
void FirstPoolStep(RenderContext&, const ChainParameters& p) { g_chainOrder.push_back(p.resetPools ? 1 : -1); }
void MaterialStep(RenderContext&, const ChainParameters&) { g_chainOrder.push_back(7); }
}  // namespace

TEST(Evaluation, BeginChainResetsTransformsAndRunsStepsInStageOrder) {
    // The registry is global, so a repeated run must not register the steps a second time.
    static bool registered = false;
    if (!registered) {
        RegisterChainStep(ChainStage::Material, &MaterialStep);
        RegisterChainStep(ChainStage::ReleasePools, &FirstPoolStep);
        registered = true;
    }
    RenderContext ctx;
    ctx.worldTransform.m[3][0] = 5.0f;
    ctx.previousWorldTransform.m[0][0] = 2.0f;
    ctx.camera.fieldOfView = 90.0f;
    ctx.camera.farDistance = 10.0f;
    g_chainOrder.clear();
    BeginChain(ctx, {64, 32, false, true});
    EXPECT_EQ(ctx.worldTransform, Matrix4::Identity());
    EXPECT_EQ(ctx.previousWorldTransform, Matrix4::Identity());
    EXPECT_EQ(ctx.camera.fieldOfView, 45.0f);
    EXPECT_EQ(ctx.camera.farDistance, 1000.0f);
    EXPECT_EQ(ctx.camera.nearDistance, 0.1f);
    // The ReleasePools step runs before Material even though it was registered after it.
    EXPECT_EQ(g_chainOrder, (std::vector<int>{1, 7}));
    g_chainOrder.clear();
    BeginChain(ctx, {64, 32, false, false});  // no pool reset: pool steps are skipped
    EXPECT_EQ(g_chainOrder, std::vector<int>{7});
    g_chainOrder.clear();
    ReleasePools(ctx);
    // ReleasePools on its own runs just the pool steps, and still with resetPools set.
    EXPECT_EQ(g_chainOrder, std::vector<int>{1});
}

TEST(Evaluation, WarmUpEvaluatesEveryOperatorOnceAtMinusTen) {
    Project project;
    project.Initialise();
    Graph& first = *project.graphs[0];
    ProbeOp& a = AddProbe(first);
    struct NoOutputs : Operator {};
    first.Append(std::make_unique<NoOutputs>());
    auto second = std::make_unique<Graph>();
    ProbeOp& b = AddProbe(*second);
    // b also feeds the output terminal: evaluating the terminal pulls it once more.
    Link(b, b.outputs[0], second->Output(), second->Output().inputs[0]);
    project.graphs.push_back(std::move(second));

    std::vector<float> fractions;
    int prepared = 0;
    const int evaluated =
        WarmUpProject(project, CurrentRenderContextForTest(), [&](float f) { fractions.push_back(f); },
                      [&](RenderContext&) { ++prepared; });
    // Seven operators in all: both graphs' terminals, a, NoOutputs and b.
    EXPECT_EQ(evaluated, 6);  // 7 operators, the one without outputs skipped
    EXPECT_EQ(prepared, 7);
    EXPECT_EQ(a.times, std::vector<float>{-10.0f});
    // b runs once itself and once more when its graph's output terminal pulls it.
    EXPECT_EQ(b.times, (std::vector<float>{-10.0f, -10.0f}));
    ASSERT_EQ(fractions.size(), 7u);
    // Progress is reported once per operator as a fraction of the total, so the first report is
    // 1/7.
    EXPECT_EQ(fractions[0], 1.0f / 7.0f);
    EXPECT_FLOAT_EQ(fractions.back(), 1.0f);

    // A stop asked for after two operators ends the warm-up before the third.
    fractions.clear();
    a.times.clear();
    b.times.clear();
    EXPECT_EQ(WarmUpProject(project, CurrentRenderContextForTest(), [&](float f) { fractions.push_back(f); }, {},
                            [&] { return fractions.size() == 2; }),
              2);
    EXPECT_EQ(fractions.size(), 2u);
    // Stopping after two operators never reaches b in the second graph.
    EXPECT_TRUE(b.times.empty());

    Project empty;
    fractions.clear();
    // An uninitialised project has no graphs: nothing is evaluated and no progress is reported.
    EXPECT_EQ(WarmUpProject(empty, CurrentRenderContextForTest(), [&](float f) { fractions.push_back(f); }), 0);
    EXPECT_TRUE(fractions.empty());
}
